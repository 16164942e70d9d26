// The place of a disk: which container holds it and at which position.
#include <stdio.h>
#include <string.h>

#include "velm/disk.h"
#include "velm/ebox.h"
#include "velm/extdisk.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// Turns a letter into a position counted from 1: a gives 1, z gives 26. Anything else, the NUL of
// an empty text included, gives 0.
int Ordinal(char c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 1 : 0;
}

int ContainerType(int portType)
{
    switch (portType) {
    case DISK_PORT_TYPE_INTERNAL:
        return DISK_CNR_INTERNAL;
    case DISK_PORT_TYPE_ESATA:
        return DISK_CNR_SATA;
    case DISK_PORT_TYPE_EUNIT:
        return DISK_CNR_EBOX;
    case DISK_PORT_TYPE_USB:
        return DISK_CNR_USB;
    case DISK_PORT_TYPE_CACHE:
        return DISK_CNR_CACHE;
    // An unlisted type is logged and then treated as internal. DISK_PORT_TYPE_UNKNOWN does not get
    // this far, as VELMDiskPathParse refuses it first.
    default:
        VLOG_ERR("Unknown diskType");
        return DISK_CNR_INTERNAL;
    }
}

// Position inside its unit of a disk named by two or more letters (sdga: unit g).
int UnitPosition(const char *szDisk)
{
    char path[64], unit[32];
    snprintf(path, sizeof(path), "/dev/%s", szDisk);
    // The added 1 makes the position count from 1; a lookup result of -1 comes out as 0.
    return VELMEBoxUnitNameGetByDisk(path, unit, sizeof(unit)) + 1;
}

}  // namespace

int VELMDiskPathParse(const char *szDiskPath, DISK_PATH_INFO *pInfo)
{
    if (!szDiskPath || !pInfo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Cleared before the device is examined and filled only at the end, so a later failure leaves
    // an all-zero record.
    memset(pInfo, 0, sizeof(*pInfo));
    int portType = VELMExternalDiskPortCheck(szDiskPath);
    if (portType == DISK_PORT_TYPE_UNKNOWN) {
        VLOG_ERR("bad paramters: unknown device, disk path: %s", szDiskPath);
        return -1;
    }
    const char *name = strncmp(szDiskPath, "/dev/", 5) == 0 ? szDiskPath + 5 : szDiskPath;
    char disk[32];
    // Splits sdb3 into sdb and 3; a name without a partition number gives 0, and only a negative
    // result is a failure.
    int partNum = VELMDiskPartitionNumGet(name, disk, sizeof(disk));
    if (partNum < 0)
        return -1;
    int cnrType = ContainerType(portType);
    const char *letters = strncmp(disk, "sd", 2) == 0 ? disk + 2 : disk;
    int diskIdx = Ordinal(letters[0]), cnrIdx = 0;
    // Here the first letter names the unit, and the position within it has to be looked up: sdga
    // gives cnrIdx 7 and takes diskIdx from UnitPosition. A one-letter name keeps the same number
    // for both.
    if (portType == DISK_PORT_TYPE_EUNIT) {
        cnrIdx = diskIdx;
        if (strlen(letters) >= 2)
            diskIdx = UnitPosition(disk);
    }
    pInfo->diskIdx = diskIdx;
    pInfo->cnrType = cnrType;
    pInfo->cnrIdx = cnrIdx;
    pInfo->partNum = partNum;
    return 0;
}
