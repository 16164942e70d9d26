/*
 * Looks up once whether the settings declare a second serial port and keeps the answer in a
 * static, where -1 means not asked yet.
 */
#include <string.h>

#include <string>

#include "power_int.hpp"
#include "services_int.hpp"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

static int gSupportUart2 = -1;

void velm::PowerUart2SupportReset()
{
    gSupportUart2 = -1;
}

int VELMIsSupportUart2(void)
{
    if (gSupportUart2 < 0) {
        // A failed lookup is kept as 0 too.
        gSupportUart2 = velm::Guarded(0, [] {
            char szValue[8];
            int rc = VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_DEFAULTS).c_str(), "supportuart2",
                                          szValue, sizeof(szValue), 0);
            return rc > 0 && strcmp(szValue, "yes") == 0 ? 1 : 0;
        });
    }
    return gSupportUart2;
}
