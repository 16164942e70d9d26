/*
 * Writes the disks of one port type into a caller's buffer, each name followed by a blank. The
 * names come sorted from ExtDiskPortNames.
 */
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "extdisk_int.hpp"
#include "velm/extdisk.h"
#include "velm/storage_err.h"
#include "vlib/log.h"

// A name that does not fit ends the text with 0xBE00: a cut name would name another disk.
int VELMExternalDiskPortEnumSimple(int type, char *szBuf, int cbBuf)
{
    if (type == 0 || !szBuf || cbBuf <= 0) {
        VLOG_ERR("return buf can not be NULL");
        return -1;
    }
    try {
        std::vector<std::string> names;
        int rc = velm::ExtDiskPortNames(type, names);
        if (rc <= 0)
            return rc;
        // The copies below write no terminator; these zeros supply it.
        memset(szBuf, 0, (size_t)cbBuf);
        size_t used = 0;
        for (const std::string &name : names) {
            // Counts the blank and the final zero: after "sda " another three-letter name needs a
            // buffer of at least 9 bytes.
            if (used + name.size() + 2 > (size_t)cbBuf) {
                VLIB_ERR(VELM_ERR_LIST_FULL);
                return -1;
            }
            memcpy(szBuf + used, name.c_str(), name.size());
            szBuf[used + name.size()] = ' ';
            used += name.size() + 1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
