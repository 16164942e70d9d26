/*
 * Writes a section header and one packed decimal number per entry; a failure can leave part of the
 * text in the stream.
 */
#include "power_int.hpp"
#include "vlib/error.h"

int AutoPowerSectionWrite(FILE *fp, const char *szSection, int count, const VELM_POWER_SCHED *pEntries)
{
    if (!fp || !szSection || count < 0 || (count > 0 && !pEntries)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (fprintf(fp, "[%s]\n", szSection) < 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // The top byte is at most 1, so the number prints as a positive int.
        if (fprintf(fp, "%d\n", (int)velm::PowerEntryPack(pEntries[i])) < 0) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
    return 0;
}
