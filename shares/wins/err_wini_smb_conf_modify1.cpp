// The [global] keys of the file service that carry the membership, changed under lock_smb
// as the file server reads them: each key's setting (continued lines, any spelling of its
// name) replaced once, every other line kept. The rewrite changes the file's time, so the
// share database is rebuilt on its next opening.
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "join_int.hpp"
#include "vlib/changeset_smb.hpp"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/smbconf.hpp"

namespace {

const char kFunc[] = "ErrWINISmbConfModify1";
constexpr unsigned kSmbRequest = velm::kLockSmbSettings | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB;
constexpr int kSmbTimeout = velm::kLockDirectoryTimeout;

/* The workgroup the section gets; false when none can be had. */
bool ChosenWorkgroup(const VELMWINJOIN &join, std::string &workgroup)
{
    if (join.szNetbiosName[0]) {
        workgroup = join.szNetbiosName;
    } else if (!join.join) {
        workgroup = join.szDomain ? join.szDomain : "";
    } else {
        char stored[128] = "";
        if (WINIReadADSWorkgroup(stored, sizeof(stored)) != 0)
            return false;
        workgroup = stored;
    }
    if (!velm::JoinNetbiosNameValid(workgroup.c_str())) {
        VLIBCLog(LOG_ERR, "%s(%d) bad workgroup name", kFunc, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    return true;
}

void Set(std::vector<vlib::SmbChange> &changes, const char *szKey, const std::string &value)
{
    changes.push_back({szKey, value, false});
}

void Remove(std::vector<vlib::SmbChange> &changes, const char *szKey)
{
    changes.push_back({szKey, "", true});
}

/* The keys that carry the membership, for a join or for a leave from a member. */
void MembershipKeys(const VELMWINJOIN &join, int ads, bool wasMember, const std::vector<vlib::SmbSetting> &global,
                    std::vector<vlib::SmbChange> &changes)
{
    const vlib::SmbSetting *security = vlib::SmbSettingFind(global, "security");
    const bool wasAds = security && strcasecmp(security->value.c_str(), "ads") == 0;
    if (join.join) {
        Set(changes, "realm", ads ? join.szRealm : "*");
        Set(changes, "security", ads ? "ads" : "domain");
        if (ads)
            Remove(changes, "client NTLMv2 auth");
        else
            Set(changes, "client NTLMv2 auth", "no");
    } else if (wasMember) {
        if (wasAds)
            Set(changes, "realm", "*");
        Set(changes, "security", "user");
        Remove(changes, "client NTLMv2 auth");
    }
}

int Modify(const VELMWINJOIN &join, int ads, int signing)
{
    if (join.join && ads && !velm::JoinRealmValid(join.szRealm)) {
        VLIBCLog(LOG_ERR, "%s(%d) bad realm", kFunc, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    velm::JoinFileLock lock(velm::kLockSmbSettings);
    if (!lock.Held()) {
        VLIBCLog(LOG_ERR, "%s(%d) lock file failed\n", kFunc, __LINE__);
        return -1;
    }
    char name[256];
    int isMember = 0;
    if (WINIQuery1(name, sizeof(name), &isMember, nullptr) != 0)
        return -1;
    const std::string conf = vlib::rooted(VELM_WIN_SMB_CONF);
    std::vector<vlib::SmbSetting> global;
    if (vlib::SmbSectionRead(conf.c_str(), "global", global) < 0) {
        VLIBCLog(LOG_ERR, "(%d) VLIBCFileGetSection failed [%X]!!", __LINE__, VLIBCErrGet());
        return -1;
    }
    std::string workgroup;
    if (!ChosenWorkgroup(join, workgroup))
        return -1;
    std::vector<vlib::SmbChange> changes;
    MembershipKeys(join, ads, isMember != 0, global, changes);
    if (signing)
        Set(changes, "client ldap sasl wrapping", "sign");
    else
        Remove(changes, "client ldap sasl wrapping");
    VLIBCLog(LOG_INFO, "%s(%d) set hash workgroup to %s", kFunc, __LINE__, workgroup.c_str());
    Set(changes, "workgroup", workgroup);
    if (join.szPasswordServer[0])
        Set(changes, "password server", join.szPasswordServer);
    else
        Remove(changes, "password server");
    // In a join or leave the keys are noted first, so that a failed one puts back only them.
    VLIB_CHANGE_SET *pChanges = velm::JoinChanges();
    int set = pChanges ? vlib::ChangeSetSmbEdit(pChanges, conf.c_str(), "global", kSmbRequest, kSmbTimeout, changes)
                       : vlib::SmbSectionEdit(conf.c_str(), "global", changes);
    if (set < 0) {
        VLIBCLog(LOG_ERR, "(%d) VLIBCFileSetSection failed [%X]!!", __LINE__, VLIBCErrGet());
        velm::JoinChangesFailedSet();
        return -1;
    }
    if (set == 0)
        VLIBCLog(LOG_ERR, "(%d) VLIBCFileSetSection error [no glbal section]!!", __LINE__);
    return 0;
}

}  // namespace

int ErrWINISmbConfModify1(const VELMWINJOIN *pJoin, int ads, int signing)
{
    VLIB_CHECK_ARG(nullptr != pJoin, -1);
    VELMWINJOIN join;
    if (!velm::JoinRecordTerminated(*pJoin)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!velm::JoinRecordUsable(*pJoin, join)) {
        VLIBCLog(LOG_ERR, "%s(%d) bad password server", kFunc, __LINE__);
        return -1;
    }
    return velm::NoThrow([&] { return Modify(join, ads, signing); });
}
