// The kind of port a disk hangs on, from the model's port masks: bit n of a mask stands
// for the disk whose name is "sd" followed by 'a' + n.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include "extdisk_int.hpp"
#include "velm/disk.h"
#include "velm/extdisk.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace {

// One bit per disk letter; a letter with no bit set in any mask is classified as SD_OTHER.
struct PortMasks {
    uint64_t usb = 0, esata = 0, internal = 0, cache = 0;
};

// Loaded together and kept while the USB mask is non-zero.
PortMasks gMasks;

// Reads a hexadecimal mask of up to 64 characters: "6" sets bits 1 and 2, which are sdb and sdc. A
// missing or empty key leaves *pMask as it was.
bool ReadMask(const char *szFile, const char *szKey, uint64_t *pMask)
{
    char value[65];
    if (VLIBCFileGetKeyValue(szFile, szKey, value, sizeof(value), 0) <= 0)
        return false;
    *pMask = strtoull(value, nullptr, 16);
    return true;
}

bool LoadMasks()
{
    // The USB mask doubles as the loaded flag, so a file that gives it as zero is read again on
    // each call.
    if (gMasks.usb != 0)
        return true;
    std::string file = vlib::rooted(VLIB_VELMINFO_DEFAULTS);
    if (!ReadMask(file.c_str(), "usbportcfg", &gMasks.usb)) {
        VLOG_ERR("Get %s key from %s Error", "usbportcfg", VLIB_VELMINFO_DEFAULTS);
        return false;
    }
    // These three keys are optional: without one its mask stays zero and matches no disk.
    ReadMask(file.c_str(), "esataportcfg", &gMasks.esata);
    ReadMask(file.c_str(), "internalportcfg", &gMasks.internal);
    ReadMask(file.c_str(), "cacheportcfg", &gMasks.cache);
    return true;
}

// A disk inside an expansion unit is listed by its whole name.
bool ListedInUnit(std::string_view name)
{
    // The list is asked for without opening the devices; a non-zero result also covers the case
    // that no unit disk exists.
    char listed[1024];
    if (VELMExternalDiskPortEnumEunit(0, listed, sizeof(listed)) != 0)
        return false;
    std::string_view text(listed);
    while (!text.empty()) {
        size_t blank = text.find(' ');
        // Comparing whole words keeps "sda" from matching "sdaa".
        if (text.substr(0, blank) == name)
            return true;
        if (blank == std::string_view::npos)
            break;
        text.remove_prefix(blank + 1);
    }
    return false;
}

DISK_PORT_TYPE Classify(const char *szName)
{
    // Starts empty, so a call that writes nothing leaves a name that matches no type.
    char copy[32] = "";
    VELMDiskPartitionNumRemove(szName, copy, sizeof(copy));
    const char *name = copy;
    // "/dev/sdc" becomes "sdc": five characters are skipped. A bare "/dev" has only four and gives
    // an empty name.
    if (const char *dev = strstr(copy, "/dev"))
        name = strlen(dev) >= 5 ? dev + 5 : "";
    // Tested before the masks load, so the boot device is recognised even when the defaults file
    // cannot be read.
    if (strncmp(name, "velmboot", 8) == 0)
        return DISK_PORT_TYPE_VELMBOOT;
    if (!LoadMasks())
        return DISK_PORT_TYPE_UNKNOWN;
    if (strncmp(name, "isd", 3) == 0)
        return DISK_PORT_TYPE_ISD;
    if (strncmp(name, "sd", 2) != 0) {
        VLIBCLog(LOG_DEBUG, "%s:%d expected sdx or /dev/sdx, not %s, not match any port type",
                 VLIB_SRC_FILE, __LINE__, name);
        return DISK_PORT_TYPE_UNKNOWN;
    }
    if (name[2] < 'a' || name[2] > 'z')
        return DISK_PORT_TYPE_SD_OTHER;
    // For "sdc" the shift is 2 and the bit 4.
    uint64_t bit = 1ULL << (name[2] - 'a');
    // The order decides when masks overlap: eSATA wins over internal, then USB, then cache.
    // Expansion unit disks are told apart only among eSATA letters.
    if (gMasks.esata & bit)
        return ListedInUnit(name) ? DISK_PORT_TYPE_EUNIT : DISK_PORT_TYPE_ESATA;
    if (gMasks.internal & bit)
        return DISK_PORT_TYPE_INTERNAL;
    if (gMasks.usb & bit)
        return DISK_PORT_TYPE_USB;
    if (gMasks.cache & bit)
        return DISK_PORT_TYPE_CACHE;
    return DISK_PORT_TYPE_SD_OTHER;
}

}  // namespace

void velm::ExtDiskPortMasksReset()
{
    gMasks = PortMasks{};
}

// Building paths and lists can throw, and the handler turns an allocation failure into UNKNOWN.
DISK_PORT_TYPE VELMExternalDiskPortCheck(const char *szName)
{
    if (!szName) {
        VLOG_ERR("device path should not be NULL");
        return DISK_PORT_TYPE_UNKNOWN;
    }
    try {
        return Classify(szName);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return DISK_PORT_TYPE_UNKNOWN;
    }
}
