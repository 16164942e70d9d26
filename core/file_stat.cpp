// Extended status by path (kernel call 419), with a derived creation time where the
// file system holds none.
#include <string.h>

#include "file_stat_impl.hpp"
#include "platform/ctime.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace vlib {

static int KernelStat(StatCall call, const char *szPath, int fd, unsigned int flags,
                      VELMSTAT *pSt)
{
    switch (call) {
    case StatCall::Path:
        return VELMPlatStat(szPath, flags, pSt);
    case StatCall::LinkPath:
        return VELMPlatLStat(szPath, flags, pSt);
    case StatCall::Descriptor:
        return VELMPlatFStat(fd, flags, pSt);
    }
    return -1;
}

// Both 0 and -1 seconds count as no creation time, whatever the nanoseconds hold.
static bool CrTimeUnset(const VELMSTAT *pSt)
{
    return pSt->st_crtim.tv_sec == 0 || pSt->st_crtim.tv_sec == -1;
}

// Both arguments may be the same structure: the time is derived into a local first, and pSt is
// written only afterwards.
static void StoreCrTime(VELMSTAT *pSt, const VELMSTAT *pTimes)
{
    struct timespec t;
    VLIBCFileCrTimeDerive(&t, pTimes);
    pSt->st_crtim.tv_sec = (int32_t)t.tv_sec;
    pSt->st_crtim.tv_nsec = (int32_t)t.tv_nsec;
}

int ExtendedStat(StatCall call, const char *szPath, int fd, unsigned int flags, VELMSTAT *pSt)
{
    if (KernelStat(call, szPath, fd, flags, pSt) < 0) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    // A creation time is derived only if the caller asked for one and the kernel gave none.
    if (!(flags & VELMST_CRTIME) || !CrTimeUnset(pSt))
        return 0;
    if (flags & VELMST_BASIC) {
        StoreCrTime(pSt, pSt);
        return 0;
    }
    // The caller did not ask for the basic fields, so they are fetched into a separate structure
    // and pSt gains nothing but the creation time. The caseless flag is carried over, as the
    // second look-up must find the name the same way as the first.
    VELMSTAT times;
    memset(&times, 0, sizeof(times));
    if (KernelStat(call, szPath, fd, VELMST_BASIC | (flags & VELMST_IS_CASELESS), &times) < 0) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    StoreCrTime(pSt, &times);
    return 0;
}

}  // namespace vlib

int VLIBCFileStat(const char *szFilePath, unsigned int flags, VELMSTAT *pSt)
{
    VLIB_CHECK_ARG(((void *)0) != szFilePath, -1);
    VLIB_CHECK_ARG(((void *)0) != pSt, -1);
    // Look-ups without regard to letter case are refused here instead of being passed on.
    VLIB_CHECK_ARG(!(flags & VELMST_IS_CASELESS), -1);
    return vlib::ExtendedStat(vlib::StatCall::Path, szFilePath, -1, flags, pSt);
}
