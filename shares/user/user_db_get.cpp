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
int ReadMisc(VLIB_BDB *pMisc, const char *szUpperName, MiscFields &misc)
{
    std::string line;
    if (velm::BdbGetText(pMisc, szUpperName, strlen(szUpperName) + 1, line) != 0)
        return VLIBCErrGet() == VLIB_ERR_NOT_FOUND ? 0 : -1;
    size_t first = line.find(':');
    if (first == std::string::npos) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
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

int LocalUser(PVELMUSERDB pDb, const char *szUpperName, const struct passwd &pw, PVELMUSER *ppUser)
{
    std::string shadowLine;
    if (velm::BdbGetText(pDb->pShadow, szUpperName, strlen(szUpperName) + 1, shadowLine) != 0)
        return -1;
    struct spwd *pSp = nullptr;
    size_t cbSp = 0;
    int ret = VELMUserDBShadowUnpack(shadowLine.c_str(), &pSp, &cbSp);
    MiscFields misc;
    if (ret == 0)
        ret = ReadMisc(pDb->pMisc, szUpperName, misc);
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
        struct passwd *pPw = nullptr;
        size_t cbPw = 0;
        int ret = VELMUserDBPasswdUnpack(line.c_str(), &pPw, &cbPw);
        if (ret == 0 && velm::UserNameType(pPw->pw_name) == VELM_USER_TYPE_LOCAL)
            ret = LocalUser(pDb, szUpperName, *pPw, ppUser);
        else if (ret == 0)
            ret = VELMUserAlloc(ppUser, pPw->pw_name, "", pPw->pw_uid, pPw->pw_gid,
                                pPw->pw_gecos, pPw->pw_dir, pPw->pw_shell, -1, 0, nullptr);
        free(pPw);
        return ret;
    });
}
