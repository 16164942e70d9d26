#include <errno.h>
#include <string.h>

#include "nss_files.hpp"
#include "platform/nss.h"

int PLATGetpwnam_r(const char *szName, struct passwd *pPwd, char *pBuf, size_t cbBuf,
                   struct passwd **ppResult)
{
    if (plat::NssIsReal())
        return getpwnam_r(szName, pPwd, pBuf, cbBuf, ppResult);
    if (!szName || !pPwd || !pBuf || !ppResult)
        return EINVAL;
    return plat::NssScan("passwd", pPwd, pBuf, cbBuf, ppResult, fgetpwent_r,
                         [&](const struct passwd &pw) { return strcmp(pw.pw_name, szName) == 0; });
}
