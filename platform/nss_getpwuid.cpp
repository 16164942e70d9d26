#include <errno.h>

#include "nss_files.hpp"
#include "platform/nss.h"

int PLATGetpwuid_r(uid_t uid, struct passwd *pPwd, char *pBuf, size_t cbBuf,
                   struct passwd **ppResult)
{
    if (plat::NssIsReal())
        return getpwuid_r(uid, pPwd, pBuf, cbBuf, ppResult);
    if (!pPwd || !pBuf || !ppResult)
        return EINVAL;
    return plat::NssScan("passwd", pPwd, pBuf, cbBuf, ppResult, fgetpwent_r,
                         [&](const struct passwd &pw) { return pw.pw_uid == uid; });
}
