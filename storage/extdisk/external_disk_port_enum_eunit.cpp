// The disks of all expansion units as the port-multiplier driver lists them.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "storage_int.hpp"
#include "velm/extdisk.h"
#include "velm/storage_err.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

// A disk counts as usable when its node opens for reading and writing; the descriptor is closed at
// once.
bool Opens(const char *szName)
{
    int fd = open(vlib::rooted(std::string("/dev/") + szName).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Appends the host's disks; false when the buffer cannot hold one (0xBE00).
bool ListHost(const std::string &entry, int mustOpen, char *szBuf, size_t cbBuf, size_t *pUsed,
              int *pListed)
{
    char list[256];
    std::string info = vlib::rooted("/sys/class/scsi_host/" + entry + "/velm_pm_info");
    // A host without this file or key has no unit disks to add, which is no failure.
    if (VLIBCFileGetKeyValue(info.c_str(), "velm_device_list", list, sizeof(list), 0) <= 0)
        return true;
    const char *p = list;
    for (;;) {
        char name[256];
        int used = 0;
        // Takes letters only, and %n counts the prefix too: for "/dev/sda,/dev/sdb" used is 8,
        // p[8] is the comma, and the next round starts at offset 9.
        if (sscanf(p, "/dev/%255[a-zA-Z]%n", name, &used) != 1 || used == 0)
            break;
        if (!mustOpen || Opens(name)) {
            size_t len = strlen(name);
            // Room for the name, a blank and the terminator. With cbBuf 10, "sda " and "sdb " fit
            // (4 + 5 is 9), but a third such name needs 13.
            if (*pUsed + len + 2 > cbBuf) {
                VLIB_ERR(VELM_ERR_LIST_FULL);
                return false;
            }
            memcpy(szBuf + *pUsed, name, len);
            szBuf[*pUsed + len] = ' ';
            // Terminates after each name; used stops on this byte so that the next name overwrites
            // it.
            szBuf[*pUsed + len + 1] = '\0';
            *pUsed += len + 1;
            ++*pListed;
        }
        if (p[used] != ',')
            break;
        p += used + 1;
    }
    return true;
}

int EnumEunit(int mustOpen, char *szBuf, int cbBuf)
{
    // A size of zero or less becomes 0, so the first name already reports a full list.
    size_t size = cbBuf > 0 ? (size_t)cbBuf : 0;
    memset(szBuf, 0, size);
    std::vector<std::string> entries;
    if (!velm::ScsiHostEntries(entries))
        return -1;
    size_t used = 0;
    int listed = 0;
    for (const std::string &entry : entries) {
        if (!ListHost(entry, mustOpen, szBuf, size, &used, &listed))
            return -1;
    }
    // Finding no disk gives -1 like a failure; the buffer is then an empty string.
    return listed > 0 ? 0 : -1;
}

}  // namespace

int VELMExternalDiskPortEnumEunit(int mustOpen, char *szBuf, int cbBuf)
{
    if (!szBuf) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return EnumEunit(mustOpen, szBuf, cbBuf);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
