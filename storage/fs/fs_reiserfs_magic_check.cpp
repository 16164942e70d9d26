/*
 * Gives 1 when the nine bytes at offset 52 of sector 128 are the expected magic, otherwise 0, also
 * when the sector cannot be read.
 */
#include <stdio.h>
#include <string.h>

#include "velm/disk.h"
#include "velm/fs.h"

int VELMFSReiserfsMagicCheck(const char *szDevPath)
{
    if (!szDevPath)
        return 0;
    unsigned char sector[512];
    if (VELMReadOneSectorFromDev(szDevPath, 128, sector) != 0)
        return 0;
    char magic[10];
    snprintf(magic, sizeof(magic), "%.9s", (const char *)sector + 52);
    return strcmp(magic, "VeLmRs2Fs") == 0 ? 1 : 0;
}
