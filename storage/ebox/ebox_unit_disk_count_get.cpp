/*
 * Sums the disk capacity over the unit's chips; a chip without MaxDiskGet adds nothing, and a unit
 * without chips gives 0.
 */
#include "ebox_int.hpp"

int VELMEBoxUnitDiskCountGet(EBOX_HANDLE *pUnit)
{
    if (!pUnit)
        return -1;
    int total = 0;
    for (EBOX_HANDLE *chip = pUnit->pNext; chip; chip = chip->pNext) {
        if (!chip->MaxDiskGet)
            continue;
        int count = chip->MaxDiskGet(chip);
        // One failing chip voids the whole sum, since a partial total would pass for a real count.
        if (count < 0) {
            VLOG_ERR("failed to get disk number of host %u", (unsigned)chip->hostNo);
            return -1;
        }
        total += count;
    }
    return total;
}
