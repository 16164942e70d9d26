/*
 * Builds one text from the disk lists of the unit's chips, and gives 0 as soon as one chip fails.
 */
#include <stdio.h>
#include <string.h>

#include "ebox_int.hpp"

// The chips' lists joined with ',' in enclosure order; text beyond cbBuf is cut.
int VELMEBoxUnitDiskPathGet(EBOX_HANDLE *pUnit, char *szBuf, int cbBuf)
{
    if (!pUnit || !szBuf || cbBuf < 128)
        return 0;
    szBuf[0] = '\0';
    size_t used = 0;
    for (EBOX_HANDLE *chip = pUnit->pNext; chip; chip = chip->pNext) {
        if (!chip->DeviceListGet)
            continue;
        char list[256];
        if (!chip->DeviceListGet(chip, list, sizeof(list))) {
            VLOG_ERR("Failed to get disk path of Host %u", (unsigned)chip->hostNo);
            return 0;
        }
        // Full buffer: later chips are still asked, so their failure still makes the call fail.
        if (used + 1 >= (size_t)cbBuf)
            continue;
        int n = snprintf(szBuf + used, (size_t)cbBuf - used, "%s%s", used ? "," : "", list);
        // snprintf returns the untruncated length, so the real end is measured again; otherwise
        // used could pass cbBuf.
        used = n < 0 ? used : strlen(szBuf);
    }
    return 1;
}
