/*
 * Replaces one byte of a packed entry and leaves the other three; a value too large is cut by its
 * field's mask, not refused.
 */
#include "velm/power.h"
#include "vlib/error.h"

int AutoPowerFieldSet(uint32_t *pPacked, int field, int value)
{
    static const uint32_t kMasks[] = {1, 127, 31, 63};
    if (!pPacked || field < VELM_POWER_FIELD_ENABLED || field > VELM_POWER_FIELD_MINUTE) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int shift = 8 * (3 - field);
    *pPacked = (*pPacked & ~(0xFFu << shift)) | (((uint32_t)value & kMasks[field]) << shift);
    return 0;
}
