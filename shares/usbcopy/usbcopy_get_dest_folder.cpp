#include <syslog.h>

#include "velm/usbcopy.h"
#include "vlib/error.h"
#include "vlib/log.h"

/* Whether the destination names a share that is gone; busy or failing look-ups are no
 * reason to change the setting. 1 gone, 0 there, -1 unknown. */
static int ShareGone(const char *szName)
{
    PVELMSHARE pShare = nullptr;
    int got = VELMShareGet(szName, &pShare);
    VELMShareFree(pShare);
    if (got == 0)
        return 0;
    return VLIBCErrGet() == VELM_ERR_SHARE_NOT_FOUND ? 1 : -1;
}

int USBCopyGetDestFolder(int type, char *szBuf, int cbBuf)
{
    if (!szBuf || type == 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int got = USBCopyDestFolderRead(type, szBuf, cbBuf);
    if (got < 0) {
        VLOG_ERR("Failed to get destination folder of USB device copy");
        return -1;
    }
    if (got > 0 && !szBuf[0])
        return 0;
    if (got > 0) {
        int gone = ShareGone(szBuf);
        if (gone <= 0)
            return gone;
    }
    if (USBCopySetUsbCopyFolderToDefault(type) != 0) {
        VLOG_ERR("Failed to set destination folder of USB device copy");
        return -1;
    }
    if (USBCopyDestFolderRead(type, szBuf, cbBuf) < 0) {
        VLOG_ERR("Failed to get destination folder of USB device copy");
        return -1;
    }
    return 0;
}
