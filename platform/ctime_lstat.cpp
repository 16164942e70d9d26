// Call 421: extended status by path without following a final symbolic link.
#include <fcntl.h>

#include "ctime_impl.hpp"

int VELMPlatLStat(const char *szPath, unsigned int flags, VELMSTAT *pSt)
{
    return velmplat::PathStat(VELM_NR_LSTAT, szPath, AT_SYMLINK_NOFOLLOW, flags, pSt);
}
