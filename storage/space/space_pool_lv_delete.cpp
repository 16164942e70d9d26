#include <string.h>
#include <unistd.h>

#include <string>
#include <new>
#include <string_view>

#include "storage_int.hpp"
#include "velm/lvm.h"
#include "velm/space_meta.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

constexpr int kLockTimeout = 10;

/* "/dev/<group>" with one plain component: anything else would point the forced clean-up
 * at other paths. */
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

/* The removal failed: take away what it may have left (device node, mapper device). */
void ForceCleanUp(const std::string &vg, const std::string &name)
{
    velm::RunStatus({vlib::rooted("/bin/rm"), "-rf", vlib::HostPath(vg + "/" + name)});
    std::string mapper = "/dev/mapper/" + vg.substr(strlen("/dev/")) + "-" + name;
    int fdLog = velm::OpenProgramLog("/var/log/dmsetup_remove_log", false);
    velm::RunStatus({vlib::rooted("/sbin/dmsetup"), "remove", vlib::HostPath(mapper)}, fdLog);
    if (fdLog >= 0)
        close(fdLog);
}

// The result says whether the volume is gone: a record left in the metadata store only
// keeps a description, and the caller must go on to rewrite the map either way.
int LvDelete(const std::string &vg, const std::string &name)
{
    int rc = 0;
    if (VELMLvmLVRemove(vg.c_str(), name.c_str()) != 0) {
        VLOG_ERR("failed to remove lv '%s' of space: %s", name.c_str(), vg.c_str());
        ForceCleanUp(vg, name);
        rc = -1;
    }
    int code = VLIBCErrGet();
    if (VELMSpacePoolMetaDelete(vg.c_str(), name.c_str()) != 0) {
        VLOG_ERR("failed to delete meta of lv '%s' of space: %s", name.c_str(), vg.c_str());
        VLIBCErrSet(code);
    }
    return rc;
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
