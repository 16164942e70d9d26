/*
 * Decides whether a disk is the built-in card reader, answering 1 or 0 and treating errors as 0. A
 * flag file in the disk's sysfs device folder settles it when present. Otherwise the folder's real
 * path is compared with the card reader's path recorded under /tmp.
 */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "storage_int.hpp"
#include "usb_int.hpp"
#include "velm/usb.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

int FlagFileSays(const std::string &flagFile)
{
    FILE *fp = fopen(flagFile.c_str(), "re");
    if (!fp) {
        VLOG_ERR("Failed to open %s: %s", flagFile.c_str(), strerror(errno));
        return 0;
    }
    // An empty file gives EOF, which counts as no.
    int c = fgetc(fp);
    fclose(fp);
    return c == '1' ? 1 : 0;
}

/* The card reader's sysfs device path below /sys, its line end dropped; "" when none. */
std::string CardReaderPath()
{
    FILE *fp = vlib::TmpFopen("/tmp/cardreader");
    if (!fp)
        return "";
    char buf[PATH_MAX] = "";
    if (!fgets(buf, sizeof(buf), fp))
        buf[0] = '\0';
    fclose(fp);
    std::string path = buf;
    if (!path.empty() && path.back() == '\n')
        path.pop_back();
    return path;
}

int UnderCardReader(const std::string &deviceLink)
{
    char real[PATH_MAX];
    // The device entry is a link; only its resolved path can be compared with the recorded one.
    if (!realpath(deviceLink.c_str(), real))
        return 0;
    std::string sys = velm::SysPath(real);
    if (sys.rfind("/sys/", 0) != 0)
        return 0;
    // Drops "/sys" but keeps the slash after it, to match the form of the recorded path:
    // /sys/devices/x becomes /devices/x.
    std::string below = sys.substr(4);
    std::string reader = CardReaderPath();
    while (reader.size() > 1 && reader.back() == '/')
        reader.pop_back();
    // A reader path of "/" would have every device below it, so it counts as none.
    if (reader.empty() || reader == "/")
        return 0;
    return velm::PathAtOrBelow(below, reader) ? 1 : 0;
}

}  // namespace

int VELMUSBIsCardReader(const char *szDisk)
{
    if (!szDisk || !velm::UsbDevNameOk(szDisk))
        return 0;
    try {
        std::string device = vlib::rooted(std::string("/sys/block/") + szDisk + "/device");
        std::string flagFile = device + "/velm_cardreader";
        // An existing flag file has the last word: if it says no, the paths are not compared.
        if (access(flagFile.c_str(), F_OK) == 0)
            return FlagFileSays(flagFile);
        return UnderCardReader(device);
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
