/*
 * Lists the device names of the asked kinds from a hot-plug table into one caller buffer, with
 * pointers at its front and texts at its back. VELMUSBDevEnum picks the table, ReadTable takes the
 * first field of each line, Taken filters it and Store counts or packs it. EnumState carries the
 * buffer and the running totals between them. A call without a buffer only adds up the bytes
 * needed, so a caller can ask for the size first.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "storage_int.hpp"
#include "usb_int.hpp"
#include "velm/usb.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

namespace {

constexpr int kUsbTabKinds = USB_DEV_DISK | USB_DEV_PRINTER | USB_DEV_IP;

// names is null on a counting call. needed points at the caller's total, and textUsed is the
// number of bytes taken from the buffer's end.
struct EnumState {
    char **names;
    int size;
    int *needed;
    int count = 0;
    int textUsed = 0;
};

bool DiskOpens(const std::string &name)
{
    int fd = open(velm::HostPath("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool Taken(const std::string &name, int kinds)
{
    const char *s = name.c_str();
    if (strncmp(s, "lp", 2) == 0 && (kinds & USB_DEV_PRINTER))
        return true;
    if (strncmp(s, "ip", 2) == 0 && (kinds & USB_DEV_IP))
        return true;
    bool sd = strncmp(s, "sd", 2) == 0;
    // An "sd" name serves both the USB and the eSATA kind, a "usb" name only the USB kind.
    bool disk = ((sd || strncmp(s, "usb", 3) == 0) && (kinds & USB_DEV_DISK)) || (sd && (kinds & USB_DEV_ESATA));
    // The name is checked before it becomes part of a /dev path, and a disk counts only if its
    // node can be opened now.
    return disk && velm::UsbDevNameOk(name) && DiskOpens(name);
}

/* Counts a taken name and, with a buffer, packs it below the texts stored so far. */
int Store(EnumState &st, const std::string &name)
{
    // Each name costs its text, a terminating zero and one pointer: "sda" takes 3 + 1 + 8 = 12
    // bytes where pointers have 8.
    int cost = (int)name.size() + 1 + (int)sizeof(char *);
    *st.needed += cost;
    if (st.names) {
        // The total covers pointers and texts together, so while it fits, the pointers growing up
        // cannot meet the texts growing down.
        if (*st.needed > st.size) {
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            VLOG_ERR("not enough memory");
            return -1;
        }
        st.textUsed += (int)name.size() + 1;
        // In a buffer of 100 bytes "sda" goes to offset 96 and a following "sdb" to 92, while
        // their pointers fill slots 0 and 1.
        char *text = (char *)st.names + st.size - st.textUsed;
        memcpy(text, name.c_str(), name.size() + 1);
        st.names[st.count] = text;
    }
    ++st.count;
    return 0;
}

/* One table; a missing table lists nothing, one that is not this system's file (a FIFO,
 * another user's file) is refused (0x0300). */
int ReadTable(EnumState &st, const char *szTable, int kinds)
{
    FILE *fp = vlib::TmpFopen(szTable);
    if (!fp)
        return errno == ENOENT ? 0 : -1;
    char *line = nullptr;
    size_t cap = 0;
    int rc = 0;
    while (rc == 0 && getline(&line, &cap, fp) >= 0) {
        std::vector<std::string> tokens = velm::UsbSplit(line, " =\t\n");
        if (tokens.empty() || tokens[0].size() < 2 || !Taken(tokens[0], kinds))
            continue;
        rc = Store(st, tokens[0]);
    }
    // getline ends the loop the same way at the end of the file and on a read error; ferror tells
    // them apart.
    if (rc == 0 && ferror(fp)) {
        VLIB_ERR(VLIB_ERR_READ);
        rc = -1;
    }
    free(line);
    fclose(fp);
    return rc;
}

}  // namespace

int VELMUSBDevEnum(int kinds, char **rgszNames, int cbNames, int *pcbNeeded)
{
    // A null buffer is accepted only with size 0, which is the counting call.
    if (!pcbNeeded || !(kinds & (kUsbTabKinds | USB_DEV_ESATA)) || (!rgszNames && cbNames != 0) ||
        cbNames < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    *pcbNeeded = 0;
    EnumState st{rgszNames, cbNames, pcbNeeded};
    try {
        // One table: the eSATA one whenever eSATA disks are asked for.
        const char *table = (kinds & USB_DEV_ESATA) ? "/tmp/satatab" : "/tmp/usbtab";
        if (ReadTable(st, table, kinds) < 0)
            return -1;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    return st.count;
}
