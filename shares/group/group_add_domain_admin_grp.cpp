// "admin users" of the file service's [global]: the domain's administrator groups.
#include <string.h>

#include <string>

#include "user/user_int.hpp"
#include "velm/group.h"
#include "velm/wins.h"
#include "vlib/fileutil.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"

namespace {

/* lock_smb, exclusive and non-blocking, as every rewrite of [global] by the domain code. */
constexpr unsigned kLockSmb = 0x40;
constexpr unsigned kLockSmbExclusive = kLockSmb | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB;
constexpr size_t kAdminListMax = 1030;

const char *ErrSite()
{
    const char *site = VLIBCErrFileGet();
    return site ? site : "";
}

bool HasControlChar(const std::string &text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

/* "@" and the group name of the domain's SID joined to a relative id; "" when the name
 * cannot be resolved. False when the controller's answer holds a control character. */
bool GroupOfRid(const char *szSid, const char *szRid, std::string &part)
{
    part.clear();
    std::string sid = std::string(szSid) + "-" + szRid;
    char szName[515] = "";
    if (VELMDomainNameGetBySid(sid.c_str(), szName, sizeof(szName)) != 0) {
        VLOG(LOG_DEBUG, "VELMDomainNameGetBySid(%s) fail", sid.c_str());
        return true;
    }
    if (HasControlChar(szName)) {
        VLOG_ERR("the group name of [%s] holds a control character", sid.c_str());
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return false;
    }
    part = std::string("@") + szName;
    return true;
}

int DefaultDomainAdminGroups(const char *szWorkgroup, std::string &list)
{
    if (!VLIBCFileExist(vlib::rooted("/var/run/winbindd.pid").c_str())) {
        if (2 * strlen(szWorkgroup) + 36 > kAdminListMax) {
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            return -1;
        }
        list = std::string("@") + szWorkgroup + "\\Enterprise Admins,@" + szWorkgroup +
               "\\Domain Admins";
        return 0;
    }
    char szSid[1024] = "";
    if (VELMWinDomSidGet(szSid, sizeof(szSid)) != 1) {
        VLOG(LOG_DEBUG, "Fail to get domain sid[0x%04X %s:%d]", VLIBCErrGet(), ErrSite(),
             VLIBCErrLineGet());
        return -1;
    }
    std::string admins, enterprise;
    if (!GroupOfRid(szSid, "512", admins) || !GroupOfRid(szSid, "519", enterprise))
        return -1;
    if (!enterprise.empty() && !admins.empty())
        enterprise = "," + enterprise;
    list = admins + enterprise;
    if (list.size() > kAdminListMax - 1) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    return 0;
}

int SetAdminUsers(const std::string &smbConf, PVLIB_SZHASH *ppHash)
{
    if (VLIBCFileGetSection(smbConf.c_str(), "global", ppHash) <= 0) {
        VLOG_ERR("VLIBCFileGetSection(%s, %s) fail (%m)[0x%04X %s:%d]", smbConf.c_str(), "global",
                 VLIBCErrGet(), ErrSite(), VLIBCErrLineGet());
        return -1;
    }
    const char *szSecurity = VLIBCSzHashGetValue(*ppHash, "security");
    if (!szSecurity) {
        VLOG_ERR("VLIBCSzHashGetValue(security) fail[0x%04X %s:%d]", VLIBCErrGet(), ErrSite(),
                 VLIBCErrLineGet());
        return -1;
    }
    std::string value;
    if (strcmp(szSecurity, "ads") == 0 || strcmp(szSecurity, "domain") == 0) {
        const char *szWorkgroup = VLIBCSzHashGetValue(*ppHash, "workgroup");
        if (!szWorkgroup) {
            VLOG_ERR("VLIBCSzHashGetValue(workgroup) fail[0x%04X %s:%d]", VLIBCErrGet(),
                     ErrSite(), VLIBCErrLineGet());
            return -1;
        }
        if (DefaultDomainAdminGroups(szWorkgroup, value) != 0) {
            VLOG_ERR("VELMGroupGetDefaultDomainAdminGroup fail[0x%04X %s:%d]", VLIBCErrGet(),
                     ErrSite(), VLIBCErrLineGet());
            return -1;
        }
    }
    if (VLIBCSzHashSetValue(ppHash, "admin users", value.c_str()) < 0) {
        VLOG_ERR("Fail to VLIBCSzHashSetValue(%s) for %s section in %s[0x%04X %s:%d]",
                 "admin users", "global", smbConf.c_str(), VLIBCErrGet(), ErrSite(),
                 VLIBCErrLineGet());
        return -1;
    }
    if (VLIBCFileSetSection(smbConf.c_str(), "global", nullptr, *ppHash, "\t%s=%s\n") != 1) {
        VLOG_ERR("Fail to VLIBCFileSetSection(%s, %s) for adding 'admin users'[0x%04X %s:%d]",
                 smbConf.c_str(), "global", VLIBCErrGet(), ErrSite(), VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

}  // namespace

int VELMGroupAddDomainAdminGrp(void)
{
    return velm::NoThrow([] {
        PVLIB_SZHASH pHash = VLIBCSzHashAlloc(1024);
        if (!pHash) {
            VLOG_ERR("Failed to alloc hash, (%m)[0x%04X %s:%d]", VLIBCErrGet(), ErrSite(),
                     VLIBCErrLineGet());
            return -1;
        }
        int ret = -1;
        if (VLIBCFileLock(kLockSmbExclusive, 10) == 0) {
            ret = SetAdminUsers(vlib::rooted(VELM_WIN_SMB_CONF), &pHash);
            if (VLIBCFileUnlock(kLockSmb) != 0)
                ret = -1;
        }
        VLIBCSzHashFree(pHash);
        return ret;
    });
}
