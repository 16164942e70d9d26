#include <string.h>

#include <string>
#include <new>
#include <string_view>

#include "velm/lvm.h"
#include "velm/space_meta.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

constexpr int kLockTimeout = 10;

/* "/dev/<group>" with one plain component: anything else would point lvremove and the
 * metadata store at other paths. */
bool GroupPathValid(std::string_view vg)
{
    constexpr std::string_view kDev = "/dev/";
    if (vg.substr(0, kDev.size()) != kDev)
        return false;
    std::string_view group = vg.substr(kDev.size());
    return !group.empty() && group != "." && group != ".." && group.find('/') == std::string_view::npos;
}

bool NameValid(std::string_view name)
{
    return !name.empty() && name != "." && name != "..";
}

// A volume that lvremove did not remove is still there: its device and its record stay (the
// record of an iSCSI volume holds its target name). The record goes only with the volume; one
// that cannot be deleted then is logged, since the caller must go on to rewrite the map.
int LvDelete(const std::string &vg, const std::string &name)
{
    if (VELMLvmLVRemove(vg.c_str(), name.c_str()) != 0) {
        VLOG_ERR("failed to remove lv '%s' of space: %s", name.c_str(), vg.c_str());
        return -1;
    }
    int code = VLIBCErrGet();
    if (VELMSpacePoolMetaDelete(vg.c_str(), name.c_str()) != 0) {
        VLOG_ERR("failed to delete meta of lv '%s' of space: %s", name.c_str(), vg.c_str());
        VLIBCErrSet(code);
    }
    return 0;
}

}  // namespace

int VELMSpacePoolLvDelete(const char *vgPath, const char *lvPath)
{
    if (!vgPath || !lvPath) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    const char *slash = strrchr(lvPath, '/');
    std::string name = slash ? slash + 1 : lvPath;
    if (!GroupPathValid(vgPath) || !NameValid(name)) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int lock = VELMSpaceLock(SPACE_LOCK_LVM_VG, kLockTimeout);
    if (lock < 0) {
        VLOG_ERR("lock 'storage manager failed, velmerr=[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    int rc = -1;
    try {
        rc = LvDelete(vgPath, name);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    VELMSpaceUnlock(lock);
    return rc;
}
