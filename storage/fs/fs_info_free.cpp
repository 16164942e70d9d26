/*
 * Releases a record with one free, as its paths are stored inside it.
 */
#include <stdlib.h>

#include "velm/fs.h"

void VELMFSInfoFree(FS_INFO *pRecord)
{
    free(pRecord);
}
