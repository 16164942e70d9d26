/*
 * Chooses the board's EuP setting from Wake-on-LAN and the power-on schedule. It asks the board
 * for its state, looks at the ports, then at the enabled power-on entries, and hands 0 or 1 to
 * VELMSuperIOEuPControl. A failed query on the way ends with -1 before the setting is touched.
 */
#include <stdio.h>

#include "platform/bios.h"
#include "power_int.hpp"
#include "vlib/error.h"

namespace {
constexpr int kEupUnchanged = 2;
}

int VELMModifyEuPStatus(void)
{
    int state;
    {
        // The block closes the device before VELMSuperIOEuPControl opens it again.
        velm::BiosDevice bios;
        if (!bios.IsOpen()) {
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        state = PlatBiosRequest(bios.Fd(), PLAT_BIOS_EUP_STATE_GET, nullptr);
    }
    if (state < 0) {
        VLIB_ERR(VLIB_ERR_IO);
        return -1;
    }
    if (state == kEupUnchanged)
        return 0;
    int ports = VELMInternalNetifNumGet();
    if (ports <= 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    // A port whose Wake-on-LAN setting cannot be read leaves the mode as it is.
    bool wakeOnLan = false;
    for (int i = 0; i < ports && !wakeOnLan; ++i) {
        char szIf[16];
        snprintf(szIf, sizeof(szIf), "eth%d", i);
        int on = VLIBNetWOLIsEnabled(szIf);
        if (on < 0)
            return -1;
        wakeOnLan = on == 1;
    }
    int on = 0;
    if (!wakeOnLan) {
        on = 1;
        // With state 0 the schedule is not read and on stays 1.
        if (state != 0) {
            VELM_POWER_SCHED entries[VELM_POWER_SCHED_MAX];
            int n = VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, VELM_POWER_SCHED_MAX, entries);
            if (n < 0)
                return -1;
            for (int i = 0; i < n; ++i)
                if (entries[i].enabled == 1)
                    on = 0;
        }
    }
    VELMSuperIOEuPControl(on);
    return 0;
}
