#include <stdio.h>
#include <unistd.h>

#include "vlib/proc.h"

int VLIBCProcCreatePidFile(const char *szPath)
{
    if (!szPath)
        return -1;
    FILE *fp = fopen(szPath, "w");
    if (!fp)
        return -1;
    int ok = fprintf(fp, "%u\n", (unsigned)getpid()) > 0;
    if (fclose(fp) != 0)
        ok = 0;
    return ok ? 0 : -1;
}
