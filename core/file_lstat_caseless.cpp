// Extended status of a link path, looked up without regard to letter case.
#include "file_stat_impl.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int VLIBCFileLStatCaseless(const char *szFilePath, unsigned int flags, VELMSTAT *pSt)
{
    VLIB_CHECK_ARG(((void *)0) != szFilePath, -1);
    VLIB_CHECK_ARG(((void *)0) != pSt, -1);
    return vlib::ExtendedStat(vlib::StatCall::LinkPath, szFilePath, -1,
                              flags | VELMST_IS_CASELESS, pSt);
}
