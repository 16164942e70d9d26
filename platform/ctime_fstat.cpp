// Call 420: extended status of an open descriptor (no case-insensitive look-up).
#include <errno.h>
#include <fcntl.h>

#include "ctime_impl.hpp"

int VELMPlatFStat(int fd, unsigned int flags, VELMSTAT *pSt)
{
    if (int err = velmplat::ForcedError(VELM_NR_FSTAT)) {
        errno = err;
        return -1;
    }
    if (flags & VELMST_IS_CASELESS) {
        errno = EINVAL;
        return -1;
    }
    return velmplat::ExtendedStat(fd, "", AT_EMPTY_PATH, flags, pSt);
}
