/*
 * Turns a disk's device name into its postfix number in two lookups: the port type picks a table
 * under /tmp that gives the disk's GUID, and VELMDiskGuidGetPostfixNumber turns that GUID into the
 * number, with the output preset to -1 for a lookup that fails.
 */
#include <new>
#include <string>

#include "velm/disk.h"
#include "velm/extdisk.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

int VELMDiskDevGetPostfixNumber(const char *szDiskName, int *pNumber, int portType)
{
    if (!szDiskName || !pNumber) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    *pNumber = -1;
    const char *table = portType == DISK_PORT_TYPE_ESATA ? "/tmp/esataguidtab"
                        : portType == DISK_PORT_TYPE_USB ? "/tmp/usbguidtab"
                                                         : nullptr;
    if (!table)
        VLOG_ERR("DISK_PORT_TYPE unsupported %d", portType);
    char guid[256];
    try {
        // An unsupported port type leaves table null and stops at the first test, so it ends in
        // the same not-found error as a name without an entry.
        if (!table || vlib::TmpGetKeyValue(table, szDiskName, guid, sizeof(guid), 0) <= 0) {
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
            return -1;
        }
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    return VELMDiskGuidGetPostfixNumber(guid, pNumber, portType);
}
