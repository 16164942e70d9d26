// The kind of a disk's command set. Every disk is an ATA disk: kind 1 (SAT) and kind 2
// (SAS) are never answered.
#include "velm/disk.h"

int VELMDiskKindGet(const char *szDevPath)
{
    (void)szDevPath;
    return 0;
}
