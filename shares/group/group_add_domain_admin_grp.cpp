// "admin users" of the file service's [global]: the domain's administrator groups, read
// and written as the file server reads them.
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "user/user_int.hpp"
#include "velm/group.h"
#include "velm/wins.h"
#include "vlib/fileutil.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/smbconf.hpp"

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

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

/* A name the file server reads back whole as one quoted item of a list: it has no quote
 * to escape one, expands '%' macros, splits at a comma even so, reads no line end, and
 * folds a run of blanks or trims them at the ends. */
bool ItemWritable(const std::string &item)
{
    if (item.empty() || item.find_first_of("\"%,") != std::string::npos || IsBlank(item.front()) ||
        IsBlank(item.back()))
        return false;
    for (size_t i = 0; i < item.size(); i++) {
        unsigned char c = (unsigned char)item[i];
        if (c < 0x20 || c == 0x7F || (i > 0 && IsBlank(item[i]) && IsBlank(item[i - 1])))
            return false;
    }
    return true;
}

/* The group name of the domain's SID joined to a relative id; "" when the name cannot be
 * resolved. */
void GroupOfRid(const char *szSid, const char *szRid, std::string &name)
{
    name.clear();
    std::string sid = std::string(szSid) + "-" + szRid;
    char szName[515] = "";
    if (VELMDomainNameGetBySid(sid.c_str(), szName, sizeof(szName)) != 0) {
        VLOG(LOG_DEBUG, "VELMDomainNameGetBySid(%s) fail", sid.c_str());
        return;
    }
    name = szName;
}

/* The administrator groups, each "@" and its name. */
int DefaultDomainAdminGroups(const char *szWorkgroup, std::vector<std::string> &groups)
{
    if (!VLIBCFileExist(vlib::rooted("/var/run/winbindd.pid").c_str())) {
        if (2 * strlen(szWorkgroup) + 36 > kAdminListMax) {
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            return -1;
        }
        groups = {std::string(szWorkgroup) + "\\Enterprise Admins",
                  std::string(szWorkgroup) + "\\Domain Admins"};
    } else {
        char szSid[1024] = "";
        if (VELMWinDomSidGet(szSid, sizeof(szSid)) != 1) {
            VLOG(LOG_DEBUG, "Fail to get domain sid[0x%04X %s:%d]", VLIBCErrGet(), ErrSite(),
                 VLIBCErrLineGet());
            return -1;
        }
        groups.clear();
        for (const char *rid : {"512", "519"}) {
            std::string name;
            GroupOfRid(szSid, rid, name);
            if (!name.empty())
                groups.push_back(name);
        }
        /* A domain without one of the groups is known; winbind that answers for neither
         * is a failed look-up, not a domain without administrators, and must not take
         * the groups the file holds away. */
        if (groups.empty()) {
            VLOG_ERR("no administrator group of the domain resolves");
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
            return -1;
        }
    }
    size_t length = 0;
    for (std::string &group : groups) {
        if (!ItemWritable(group)) {
            VLOG_ERR("the administrator group [%s] cannot stand in a list of the file server",
                     group.c_str());
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        }
        group = "@" + group;
        length += group.size() + (length ? 1 : 0);
    }
    if (length > kAdminListMax - 1) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    return 0;
}

/* Each item between double quotes: a group name holds a blank, at which the file server
 * would split it ("Domain Admins" would name a user "Admins"). */
std::string QuotedList(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &item : items)
        out += (out.empty() ? "\"" : ",\"") + item + "\"";
    return out;
}

int SetAdminUsers(const std::string &smbConf)
{
    std::vector<vlib::SmbSetting> global;
    if (vlib::SmbSectionRead(smbConf.c_str(), "global", global) <= 0 || global.empty()) {
        if (VLIBCErrGet() == VLIB_ERR_NOT_FOUND)
            VLIB_ERR(VLIB_ERR_SECTION_EMPTY);
        VLOG_ERR("VLIBCFileGetSection(%s, %s) fail (%m)[0x%04X %s:%d]", smbConf.c_str(), "global",
                 VLIBCErrGet(), ErrSite(), VLIBCErrLineGet());
        return -1;
    }
    const vlib::SmbSetting *security = vlib::SmbSettingFind(global, "security");
    if (!security) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        VLOG_ERR("VLIBCSzHashGetValue(security) fail[0x%04X %s:%d]", VLIBCErrGet(), ErrSite(),
                 VLIBCErrLineGet());
        return -1;
    }
    std::vector<std::string> groups;
    /* The file server reads the mode in any letter case. */
    if (strcasecmp(security->value.c_str(), "ads") == 0 ||
        strcasecmp(security->value.c_str(), "domain") == 0) {
        const vlib::SmbSetting *workgroup = vlib::SmbSettingFind(global, "workgroup");
        if (!workgroup) {
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
            VLOG_ERR("VLIBCSzHashGetValue(workgroup) fail[0x%04X %s:%d]", VLIBCErrGet(),
                     ErrSite(), VLIBCErrLineGet());
            return -1;
        }
        if (DefaultDomainAdminGroups(workgroup->value.c_str(), groups) != 0) {
            VLOG_ERR("VELMGroupGetDefaultDomainAdminGroup fail[0x%04X %s:%d]", VLIBCErrGet(),
                     ErrSite(), VLIBCErrLineGet());
            return -1;
        }
    }
    if (vlib::SmbSectionEdit(smbConf.c_str(), "global", {{"admin users", QuotedList(groups)}}) != 1) {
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
        if (VLIBCFileLock(kLockSmbExclusive, 10) != 0)
            return -1;
        int ret = SetAdminUsers(vlib::rooted(VELM_WIN_SMB_CONF));
        if (VLIBCFileUnlock(kLockSmb) != 0)
            ret = -1;
        return ret;
    });
}
