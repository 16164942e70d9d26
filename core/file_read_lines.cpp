// Loads a whole file into a string list, one item per piece of at most 1023 bytes.
#include <stdio.h>

#include "vlib/error.h"
#include "vlib/linefile.h"
#include "vlib/rewrite.hpp"

int VLIBCFileReadLines(const char *szFile, PVLIB_SZLIST *ppList)
{
    if (!szFile || !ppList || !*ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    vlib::FilePtr in(fopen(szFile, "re"));
    if (!in) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    char szBuf[1024];
    while (fgets(szBuf, sizeof(szBuf), in.get())) {
        if (VLIBCSzListPush(ppList, szBuf) < 0)
            return -1;
    }
    return ferror(in.get()) ? -1 : 0;
}
