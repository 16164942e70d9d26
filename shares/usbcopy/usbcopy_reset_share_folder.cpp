/*
 * Moves a copy type off the share szName when that is its current destination: 1 after a reset, 0
 * when the names differ, -1 on failure.
 */
#include <string.h>
#include <syslog.h>

#include "velm/usbcopy.h"
#include "vlib/error.h"
#include "vlib/log.h"

int USBCopyResetShareFolder(int type, const char *szName, const char *szCurrent)
{
    if (!szName || !szCurrent || type == 0) {
        VLOG_ERR("Bad parameter");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (strcmp(szName, szCurrent) != 0)
        return 0;
    if (strcmp(szName, USBCOPY_DEFAULT_SHARE) == 0) {
        // A null share stores an empty folder name.
        if (USBCopySetDestFolder(type, nullptr) != 0) {
            VLOG_ERR("USBCopySetDestFolder(SZK_EMPTY_FOLDER_DEFAULT) fail");
            return -1;
        }
        return 1;
    }
    return USBCopySetUsbCopyFolderToDefault(type) != 0 ? -1 : 1;
}
