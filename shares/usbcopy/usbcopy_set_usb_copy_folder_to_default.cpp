/*
 * Points a copy type back at its default share, or stores an empty destination when that share
 * does not exist; both count as success.
 */
#include <syslog.h>

#include "velm/usbcopy.h"
#include "vlib/error.h"
#include "vlib/log.h"

int USBCopySetUsbCopyFolderToDefault(int type)
{
    char szName[492];
    int exists = CheckUsbDefaultFolderExist(type, szName, sizeof(szName));
    if (exists < 0) {
        VLOG_ERR("Failed to CheckUsbDefaultFolderExist");
        return -1;
    }
    if (exists == 0) {
        if (USBCopySetDestFolder(type, nullptr) != 0) {
            VLOG_ERR("USBCopySetDestFolder(SZK_EMPTY_FOLDER_DEFAULT) fail");
            return -1;
        }
        return 0;
    }
    PVELMSHARE pShare = nullptr;
    if (VELMShareGet(szName, &pShare) != 0) {
        VELMShareFree(pShare);
        VLOG_ERR("Failed to get share naming: %s", szName);
        return -1;
    }
    int ret = USBCopySetDestFolder(type, pShare);
    // Freed only after the call, which reads the share's name and path, and before ret is tested,
    // so a failure releases it too.
    VELMShareFree(pShare);
    if (ret != 0) {
        VLOG_ERR("USBCopySetDestFolder(SZK_USBCOPY_FOLDER_DEFAULT) fail");
        return -1;
    }
    return 0;
}
