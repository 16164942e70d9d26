// The C library's rename, result unchanged.
#include <stdio.h>

#include "vlib/fileutil.h"

int VLIBCFileRename(const char *szOld, const char *szNew)
{
    return rename(szOld, szNew);
}
