// Fills a user cache set from the account files.
#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

// Fills the cache files step by step. A failed step ends the build with -1, the directory list
// excepted, and what earlier steps stored stays in the files.
static int BuildSteps(PVELMUSERDB pDb)
{
    // Each source as it is before it is read: the times stored at the end must not vouch for
    // a change made while the build read the older content.
    const velm::SourceStamp passwd = velm::StampSource("/etc/passwd"),
                            shadow = velm::StampSource("/etc/shadow"),
                            misc = velm::StampSource("/etc/velmuser.conf"),
                            smb = velm::StampSource("/usr/velm/etc/private/smbpasswd"),
                            appPriv = velm::StampSource("/etc/velmappprivilege.conf");
    if (UserDBPasswdBuild(pDb) != 0) {
        VLOG_ERR("UserDBPasswdBuild() failed! velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    // Must follow the passwd step: without a usable index tag in velmuser.conf, the number comes
    // from the highest key in pUid.
    if (UserDBNextUidBuild(pDb) != 0) {
        VLOG_ERR("UserDBNextUidBuild() failed! velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    // Not fatal: a failed directory list is logged and the local accounts are still built.
    if (UserDBLDAPBuild(pDb->pName) != 0) {
        const char *site = VLIBCErrFileGet();
        VLOG_ERR("UserDBLDAPBuild() failed! VelmErr=[0x%04X %s:%d]", VLIBCErrGet(),
                 site ? site : "", VLIBCErrLineGet());
        velm::LogDirectoryBuildFailure();
    }
    const struct {
        VLIB_BDB *pDb;
        const char *szSource;
    } lineFiles[] = {
        {pDb->pShadow, "/etc/shadow"},
        {pDb->pMisc, "/etc/velmuser.conf"},
        {pDb->pSmb, "/usr/velm/etc/private/smbpasswd"},
    };
    // These three files are stored line by line through the same builder, with ':' as separator.
    for (const auto &lf : lineFiles) {
        if (UserDBGetLineBuild(lf.pDb, vlib::rooted(lf.szSource).c_str(), ":") != 0) {
            VLOG_ERR("UserDBGetLineBuild() failed! velmerr=0x%04X", VLIBCErrGet());
            return -1;
        }
    }
    if (UserDBAppPrivBuild(pDb) != 0) {
        VLOG_ERR("UserDBAppPrivBuild() failed! velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    // This reads the sources' times afresh, so the stamps taken at the start are handed over only
    // after it.
    if (UserDbConfSyncTimeSet(pDb) != 0) {
        VLOG_ERR("UserDbConfSyncTimeSet() failed! velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    // The name and uid files share the passwd stamp, both being built from /etc/passwd.
    return velm::KeepSourceTimes({{pDb->pName, passwd}, {pDb->pUid, passwd}, {pDb->pShadow, shadow},
                                  {pDb->pMisc, misc}, {pDb->pSmb, smb}, {pDb->pAppPriv, appPriv}});
}

int VELMUserDBBuild(PVELMUSERDB pDb)
{
    VLIB_CHECK_ARG(nullptr != pDb, -1);
    return velm::NoThrow([&] {
        // Held until BuildSteps has returned, then the earlier effective uid is restored. A failed
        // switch is only logged, and the build then runs with the caller's rights.
        velm::EuidRoot asRoot;
        return BuildSteps(pDb);
    });
}
