#include <stdio.h>

#include "vlib/proc.h"

int VLIBCProcReadPidFile(const char *szPath)
{
    if (!szPath)
        return -1;
    FILE *fp = fopen(szPath, "r");
    if (!fp)
        return -1;
    unsigned pid = 0;
    if (fscanf(fp, "%u\n", &pid) != 1)
        pid = 0;
    fclose(fp);
    return (int)pid;
}
