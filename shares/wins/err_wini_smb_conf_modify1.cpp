// The [global] keys of the file service that carry the membership, rewritten under
// lock_smb. The rewrite changes the file's time, so the share database is rebuilt on its
// next opening.
#include <string.h>

#include <string>

#include "join_int.hpp"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/sectfile.h"

namespace {

const char kFunc[] = "ErrWINISmbConfModify1";
constexpr unsigned kLockSmb = 0x40;
constexpr unsigned kSmbRequest = kLockSmb | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB;
constexpr int kSmbTimeout = 10;

class SmbLock {
public:
    SmbLock() : held_(VLIBCFileLock(kSmbRequest, kSmbTimeout) == 0) {}
    ~SmbLock()
    {
        if (held_)
            VLIBCFileUnlock(kLockSmb);
    }
    SmbLock(const SmbLock &) = delete;
    SmbLock &operator=(const SmbLock &) = delete;
    bool Held() const { return held_; }

private:
    bool held_;
};

/* Drops the comment lines that the section reader keeps as keys. */
bool WINITrimCommentKeys(velm::HashPtr &hash)
{
    PVLIB_SZLIST keys = VLIBCSzListAlloc(1024);
    if (!keys || VLIBCSzHashEnumKey(hash.get(), &keys) < 0) {
        VLIBCSzListFree(keys);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    for (int i = 0; i < keys->nItem; i++) {
        const char *key = VLIBCSzListGet(keys, i);
        if (key[0] == '#' || key[0] == ';')
            VLIBCSzHashRemoveKey(hash.get(), key);
    }
    VLIBCSzListFree(keys);
    return true;
}

void Remove(velm::HashPtr &hash, const char *szKey)
{
    VLIBCSzHashRemoveKey(hash.get(), szKey);
}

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

bool MembershipKeys(const VELMWINJOIN &join, int ads, bool wasMember, velm::HashPtr &hash)
{
    const char *security = VLIBCSzHashGetValue(hash.get(), "security");
    const bool wasAds = security && strcmp(security, "ads") == 0;
    bool ok = true;
    if (join.join) {
        ok = velm::HashSet(hash, "realm", ads ? join.szRealm : "*") &&
             velm::HashSet(hash, "security", ads ? "ads" : "domain");
        if (ads)
            Remove(hash, "client NTLMv2 auth");
        else
            ok = ok && velm::HashSet(hash, "client NTLMv2 auth", "no");
    } else if (wasMember) {
        if (wasAds)
            ok = velm::HashSet(hash, "realm", "*");
        ok = ok && velm::HashSet(hash, "security", "user");
        Remove(hash, "client NTLMv2 auth");
    }
    return ok;
}

int Modify(const VELMWINJOIN &join, int ads, int signing)
{
    if (join.join && ads && !velm::JoinRealmValid(join.szRealm)) {
        VLIBCLog(LOG_ERR, "%s(%d) bad realm", kFunc, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    SmbLock lock;
    if (!lock.Held()) {
        VLIBCLog(LOG_ERR, "%s(%d) lock file failed\n", kFunc, __LINE__);
        return -1;
    }
    char name[256];
    int isMember = 0;
    if (WINIQuery1(name, sizeof(name), &isMember, nullptr) != 0)
        return -1;
    const std::string conf = vlib::rooted(VELM_WIN_SMB_CONF);
    velm::HashPtr hash = velm::SectionRead(conf, "global");
    if (!hash) {
        VLIBCLog(LOG_ERR, "(%d) VLIBCFileGetSection failed [%X]!!", __LINE__, VLIBCErrGet());
        return -1;
    }
    if (!WINITrimCommentKeys(hash))
        return -1;
    std::string workgroup;
    if (!ChosenWorkgroup(join, workgroup))
        return -1;
    bool ok = MembershipKeys(join, ads, isMember != 0, hash);
    if (signing)
        ok = ok && velm::HashSet(hash, "client ldap sasl wrapping", "sign");
    else
        Remove(hash, "client ldap sasl wrapping");
    VLIBCLog(LOG_INFO, "%s(%d) set hash workgroup to %s", kFunc, __LINE__, workgroup.c_str());
    ok = ok && velm::HashSet(hash, "workgroup", workgroup.c_str());
    Remove(hash, "password server");
    if (join.szPasswordServer[0])
        ok = ok && velm::HashSet(hash, "password server", join.szPasswordServer);
    if (!ok) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    // In a join or leave the keys are noted first, so that a failed one puts back only them.
    VLIB_CHANGE_SET *pChanges = velm::JoinChanges();
    int set = pChanges ? VLIBCChangeSetSectionSet(pChanges, conf.c_str(), "global", kSmbRequest, kSmbTimeout,
                                                  hash.get(), "\t%s=%s\n")
                       : VLIBCFileSetSection(conf.c_str(), "global", nullptr, hash.get(), "\t%s=%s\n");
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
