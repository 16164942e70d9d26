#include "ebox_int.hpp"

// Disk indexes are unit-wide: the master's disks first, then each further chip's. A
// chip in error cannot tell its count, so its model's count keeps the later chips'
// disks in their place.
int VELMEBoxUnitLedDiskStatusControl(EBOX_HANDLE *pUnit, int status, unsigned disk)
{
    for (EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr; chip; chip = chip->pNext) {
        int count = VELMEBoxMaxDiskGet(chip);
        if (count < 0)
            count = velm::EBoxModelDisks(chip);
        if (disk < (unsigned)count && chip->LedDiskStatusControl)
            return chip->LedDiskStatusControl(chip, status, disk);
        if (count < 0)
            return 0;
        disk -= (unsigned)count;
    }
    return 0;
}
