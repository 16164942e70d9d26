/*
 * Fetches the Time Machine share name from the settings: 1 with the name, 0 with an empty buffer
 * when none is set, -1 on failure. The public function checks and clears the buffer and turns a
 * failed allocation into an error code; the static one does the lookup.
 */
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <new>
#include <string>

#include "velm/afp.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

static int TimeMachineGet(char *szBuf, int cbBuf)
{
    char szName[492] = "";
    if (VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), "time_machine_share",
                             szName, sizeof(szName), 0) < 0) {
        VLOG_ERR("Failed to VLIBCFileGetKeyValue 'time_machine_share', errno=0x%X",
                 VLIBCErrGet());
        return -1;
    }
    // An empty value counts as no share, which is how VELMAFPUtilTimeMachineDel, storing "",
    // removes the setting.
    if (!szName[0]) {
        VLOG(LOG_DEBUG, "key time_machine_share is not found");
        return 0;
    }
    // Room for the terminator is required: a name of 10 bytes fits a cbBuf of 11 but not 10, and
    // is refused rather than cut short.
    if (strlen(szName) >= (size_t)cbBuf) {
        VLIB_ERR(0xBF00);
        return -1;
    }
    snprintf(szBuf, (size_t)cbBuf, "%s", szName);
    return 1;
}

int VELMAFPUtilTimeMachineGet(char *szBuf, int cbBuf)
{
    if (!szBuf || cbBuf <= 0) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Cleared before the lookup, so the failures after this point leave the caller an empty
    // string.
    szBuf[0] = '\0';
    try {
        return TimeMachineGet(szBuf, cbBuf);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
