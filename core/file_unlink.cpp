// The C library's unlink, result unchanged.
#include <stdio.h>
#include <unistd.h>

#include "vlib/fileutil.h"

int VLIBCFileUnlink(const char *szPath)
{
    return unlink(szPath);
}
