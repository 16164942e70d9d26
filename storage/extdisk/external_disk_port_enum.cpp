/*
 * Adds the disks of one port type to the caller's string list. The list must already exist; it is
 * passed by address for the push.
 */
#include <new>
#include <string>
#include <vector>

#include "extdisk_int.hpp"
#include "velm/extdisk.h"
#include "vlib/log.h"

int VELMExternalDiskPortEnum(int type, PVLIB_SZLIST *ppList)
{
    if (type == 0 || !ppList || !*ppList) {
        VLOG_ERR("device name list can not be NULL");
        return -1;
    }
    try {
        std::vector<std::string> names;
        int rc = velm::ExtDiskPortNames(type, names);
        if (rc <= 0)
            return rc;
        // A failed push returns at once, leaving the names pushed so far in the list.
        for (const std::string &name : names) {
            if (VLIBCSzListPush(ppList, name.c_str()) < 0)
                return -1;
        }
        // Sorts the whole list, including entries it held before.
        VLIBCSzListSort(*ppList, VLIB_SZLIST_SORT_BYTE);
        return 0;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
