// Loads a whole file into a string list, one item per piece of at most 1023 bytes.
#include <stdio.h>
#include <sys/stat.h>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/linefile.h"
#include "vlib/rewrite.hpp"

int VLIBCFileReadLines(const char *szFile, PVLIB_SZLIST *ppList)
{
    if (!szFile || !ppList || !*ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Never a FIFO or a folder at the name.
    vlib::FilePtr in;
    struct stat st;
    if (vlib::OpenKvFile(szFile, in, st, false) < 0)
        return -1;
    char szBuf[1024];
    while (fgets(szBuf, sizeof(szBuf), in.get())) {
        if (VLIBCSzListPush(ppList, szBuf) < 0)
            return -1;
    }
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return 0;
}
