#include "snap_origin_int.hpp"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace {

bool SaysYes(const char *szFile, const char *szKey)
{
    return VLIBCFileCheckKeyValue(vlib::rooted(szFile).c_str(), szKey, "yes", 0) == 1;
}

}  // namespace

/* The model must take snapshots and the switch must be on. */
int SnapshotOrg_IsSupport(void)
{
    return SaysYes(VLIB_VELMINFO_DEFAULTS, "supportsnapshot") && SaysYes(VLIB_VELMINFO_CONF, "enable_snapshot_origin");
}
