// Extended status of an open descriptor (kernel call 420); it has no caseless form.
#include "file_stat_impl.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int VLIBCFileFStat(int fd, unsigned int flags, VELMSTAT *pSt)
{
    VLIB_CHECK_ARG(0 <= fd, -1);
    VLIB_CHECK_ARG(NULL != pSt, -1);
    if (flags & VELMST_IS_CASELESS) {
        VLIB_ERR(VLIB_ERR_REFUSED);
        return -1;
    }
    return vlib::ExtendedStat(vlib::StatCall::Descriptor, nullptr, fd, flags, pSt);
}
