/*
 * Takes one byte out of a packed entry, field 0 being the highest.
 */
#include "velm/power.h"

int AutoPowerFieldGet(uint32_t packed, int field)
{
    if (field < VELM_POWER_FIELD_ENABLED || field > VELM_POWER_FIELD_MINUTE)
        return -1;
    return (int)((packed >> (8 * (3 - field))) & 0xFF);
}
