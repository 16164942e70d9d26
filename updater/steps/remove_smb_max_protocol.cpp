// Drops "max protocol" from [global] of an smb.conf file, as the file server reads it: the
// name in any letter case and spacing, a value continued on further lines, every [global]
// section and the lines before the first section. Every other byte of the file stays.
#include <vector>

#include "step_lock.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/smbconf.hpp"

namespace {

const char kKey[] = "max protocol";

}  // namespace

int RemoveSmbMaxProtocol(const char *szPath)
{
    steps::WritersLock lock(steps::kLockSmb);
    if (!lock.Held())
        return -1;
    std::vector<vlib::SmbSetting> settings;
    if (vlib::SmbSectionRead(szPath, "global", settings) != 1 || settings.empty()) {
        STEP_ERR("VLIBCFileGetSection(%s, %s) fail (%m)[0x%04X %s:%d]", szPath, "global",
                 STEP_ERR_ARGS);
        return -1;
    }
    if (!vlib::SmbSettingFind(settings, kKey))
        return 0;
    if (vlib::SmbSectionEdit(szPath, "global", {{kKey, "", true}}) != 1) {
        STEP_ERR("Fail to VLIBCFileSetSection(%s, %s) for adding 'admin users'[0x%04X %s:%d]",
                 szPath, "global", STEP_ERR_ARGS);
        return -1;
    }
    return 0;
}
