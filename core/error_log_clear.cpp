#include <stdio.h>
#include <unistd.h>

#include "vlib/error.h"

void VLIBCErrorLogClear(const char *szPath)
{
    if (!szPath)
        return;
    FILE *fp = fopen(szPath, "we");
    if (!fp)
        return;
    fflush(fp);
    fsync(fileno(fp));
    fclose(fp);
}
