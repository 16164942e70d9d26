/*
 * Returns one fixed reserved size, whatever the array.
 */
#include "velm/raid.h"

uint64_t VELMRaidReservedSizeGet(void)
{
    return 65536;
}
