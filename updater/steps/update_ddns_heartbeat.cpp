// The maker's own DDNS service sends its heartbeat. A file that cannot be read or written
// fails the step; a missing file or section has nothing to change.
#include "step_lock.hpp"
#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/sectfile.h"

int UpdateDDNSHeartbeat(void)
{
    steps::DdnsLock lock;
    if (!lock.Held())
        return -1;
    PVLIB_SZHASH pHash = VLIBCSzHashAlloc(VLIB_SZHASH_MIN_STRINGS);
    if (!pHash) {
        STEP_ERR("Out of memory");
        return 0;
    }
    std::string conf = vlib::rooted(steps::kDdnsConf);
    int ret = 0;
    int got = steps::files::Unreadable(steps::kDdnsConf)
                  ? -1
                  : steps::files::Exists(steps::kDdnsConf)
                        ? VLIBCFileGetSection(conf.c_str(), "Velmaris", &pHash)
                        : 0;
    if (got < 0) {
        STEP_ERR("Failed to read [Velmaris] of %s[0x%04X %s:%d]", steps::kDdnsConf, STEP_ERR_ARGS);
        ret = -1;
    } else if (got > 0 && VLIBCFileSetSectionValue(conf.c_str(), "Velmaris", "enable_heartbeat",
                                                   "yes", steps::kDdnsForm) < 0) {
        STEP_ERR("Failed to set enable_heartbeat of [Velmaris] in %s[0x%04X %s:%d]",
                 conf.c_str(), STEP_ERR_ARGS);
        ret = -1;
    }
    VLIBCSzHashFree(pHash);
    return ret;
}
