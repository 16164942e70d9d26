// Extended status by path without following a final symbolic link (kernel call 421).
#include "file_stat_impl.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int VLIBCFileLStat(const char *szFilePath, unsigned int flags, VELMSTAT *pSt)
{
    VLIB_CHECK_ARG(((void *)0) != szFilePath, -1);
    VLIB_CHECK_ARG(((void *)0) != pSt, -1);
    VLIB_CHECK_ARG(!(flags & VELMST_IS_CASELESS), -1);
    return vlib::ExtendedStat(vlib::StatCall::LinkPath, szFilePath, -1, flags, pSt);
}
