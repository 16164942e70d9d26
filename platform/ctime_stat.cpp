// Call 419: extended status by path, following a final symbolic link.
#include "ctime_impl.hpp"

int VELMPlatStat(const char *szPath, unsigned int flags, VELMSTAT *pSt)
{
    return velmplat::PathStat(VELM_NR_STAT, szPath, 0, flags, pSt);
}
