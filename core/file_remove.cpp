// The C library's remove, result unchanged.
#include <stdio.h>
#include <unistd.h>

#include "vlib/fileutil.h"

int VLIBCFileRemove(const char *szPath)
{
    return remove(szPath);
}
