#include <errno.h>
#include <string.h>

#include "nss_files.hpp"
#include "platform/nss.h"

int PLATGetspnam_r(const char *szName, struct spwd *pSp, char *pBuf, size_t cbBuf,
                   struct spwd **ppResult)
{
    if (plat::NssIsReal())
        return getspnam_r(szName, pSp, pBuf, cbBuf, ppResult);
    if (!szName || !pSp || !pBuf || !ppResult)
        return EINVAL;
    return plat::NssScan("shadow", pSp, pBuf, cbBuf, ppResult, fgetspent_r,
                         [&](const struct spwd &sp) { return strcmp(sp.sp_namp, szName) == 0; });
}
