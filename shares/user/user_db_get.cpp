// A user record from the cache: the passwd line, and for local users the shadow line,
// the velmuser.conf line and the decoded full name.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/strutil.h"

namespace {

struct MiscFields {
    bool present = false;
    int32_t number = 0;
    bool hasText = false;
    std::string text;
};

/* The user's velmuser.conf line: number after the first ':', text after the second. */
int ReadMisc(VLIB_BDB *pMisc, const std::string &upper, const char *szName, MiscFields &misc)
{
    std::string line;
    int found = velm::ExactCachedLine(pMisc, upper, szName, "/etc/velmuser.conf", line);
    if (found <= 0)
        return found;
    size_t first = line.find(':');
    misc.present = true;
    misc.number = (int32_t)strtol(line.c_str() + first + 1, nullptr, 10);
    size_t second = line.find(':', first + 1);
    if (second != std::string::npos) {
        misc.hasText = true;
        misc.text = line.substr(second + 1);
    }
    return 0;
}

/* Only set limits say that the password cannot be changed: an empty minimum or
 * maximum (-1) never does. */
int32_t CannotChangePassword(const struct spwd &sp)
{
    return sp.sp_min >= 0 && sp.sp_max >= 0 && sp.sp_min >= sp.sp_max ? 1 : 0;
}

/* The shadow and velmuser.conf lines are those of exactly the passwd line's name: the cache's
 * line of the upper-cased name may be another user's. */
int LocalUser(PVELMUSERDB pDb, const std::string &upper, const struct passwd &pw, PVELMUSER *ppUser)
{
    std::string shadowLine;
    int found = velm::ExactCachedLine(pDb->pShadow, upper, pw.pw_name, "/etc/shadow", shadowLine);
    if (found <= 0) {
        if (found == 0)
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    struct spwd *pSp = nullptr;
    size_t cbSp = 0;
    int ret = VELMUserDBShadowUnpack(shadowLine.c_str(), &pSp, &cbSp);
    MiscFields misc;
    if (ret == 0)
        ret = ReadMisc(pDb->pMisc, upper, pw.pw_name, misc);
    std::string gecos(strlen(pw.pw_gecos) + 1, '\0');
    if (ret == 0 && VLIBCStrDecodeColon(pw.pw_gecos, gecos.data(), gecos.size()) < 0)
        ret = -1;
    if (ret == 0)
        ret = VELMUserAlloc(ppUser, pw.pw_name, pSp->sp_pwdp, pw.pw_uid, pw.pw_gid,
                            gecos.c_str(), pw.pw_dir, pw.pw_shell, (int32_t)pSp->sp_expire,
                            CannotChangePassword(*pSp), misc.hasText ? misc.text.c_str() : nullptr);
    if (ret == 0)
        (*ppUser)->miscNum = misc.number;
    free(pSp);
    return ret;
}

}  // namespace

int velm::UserFromPasswdLine(PVELMUSERDB pDb, const std::string &upper, const std::string &passwdLine,
                             PVELMUSER *ppUser)
{
    struct passwd *pPw = nullptr;
    size_t cbPw = 0;
    int ret = VELMUserDBPasswdUnpack(passwdLine.c_str(), &pPw, &cbPw);
    if (ret == 0 && velm::UserNameType(pPw->pw_name) == VELM_USER_TYPE_LOCAL)
        ret = LocalUser(pDb, upper, *pPw, ppUser);
    else if (ret == 0)
        ret = VELMUserAlloc(ppUser, pPw->pw_name, "", pPw->pw_uid, pPw->pw_gid, pPw->pw_gecos, pPw->pw_dir,
                            pPw->pw_shell, -1, 0, nullptr);
    free(pPw);
    return ret;
}

int VELMUserDBGet(PVELMUSERDB pDb, const char *szUpperName, PVELMUSER *ppUser)
{
    VLIB_CHECK_ARG(nullptr != pDb && nullptr != pDb->pName, -1);
    VLIB_CHECK_ARG(nullptr != szUpperName, -1);
    VLIB_CHECK_ARG(nullptr != ppUser, -1);
    return velm::NoThrow([&] {
        std::string line;
        if (velm::BdbGetText(pDb->pName, szUpperName, strlen(szUpperName) + 1, line) != 0) {
            if (VLIBCErrGet() == VLIB_ERR_NOT_FOUND)
                VLIB_ERR(VELM_ERR_USER_NOT_FOUND);
            return -1;
        }
        return velm::UserFromPasswdLine(pDb, szUpperName, line, ppUser);
    });
}
