/*
 * Resolves a path on a USB or SATA volume to the GUID of its disk and the number of its partition.
 * The static function parses the path, finds the mounted device, checks its port and reads the
 * GUID from the table of that port, keyed by disk name; the exported one checks the arguments and
 * turns std::bad_alloc into an error code. The result is 1 with both outputs set, 0 when the path
 * is not on such a disk, -1 on failure.
 */
#include <stdio.h>

#include <new>
#include <string>

#include "velm/extdisk.h"
#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "volume_int.hpp"
#include "vlib/walk.hpp"

static int GuidPartNumGet(const char *szVolPath, char *szGuid, int cbGuid, int *pPartNo)
{
    VOLUME_PATH_INFO info;
    if (VELMVolumePathParse(szVolPath, &info) < 0) {
        VLOG_ERR("Fail to parse volume path of [%s]", szVolPath);
        return -1;
    }
    if (info.volType != VOLUME_TYPE_USB && info.volType != VOLUME_TYPE_SATA)
        return 0;
    std::string device;
    if (velm::ExtVolMountDevGet(szVolPath, device) < 0) {
        VLOG_ERR("Fail to get mount volume info of [%s]", szVolPath);
        return -1;
    }
    DISK_PORT_TYPE port = VELMExternalDiskPortCheck(device.c_str());
    if (port != DISK_PORT_TYPE_USB && port != DISK_PORT_TYPE_ESATA)
        return 0;
    char szDisk[32];
    int partNo = 0;
    // The width 31 leaves room for the terminator in szDisk, and the letters stop at the first
    // digit: /dev/sdq1 gives "sdq" and 1 (two fields), /dev/sdq gives one field and so partition
    // 0.
    int fields = sscanf(device.c_str(), "/dev/%31[a-z]%d", szDisk, &partNo);
    if (fields < 1) {
        VLOG_ERR("Fail to parse dev name and partition number from [%s]", device.c_str());
        return -1;
    }
    if (fields == 1)
        partNo = 0;
    const char *szTable = port == DISK_PORT_TYPE_USB ? "/tmp/usbguidtab" : "/tmp/esataguidtab";
    if (vlib::TmpGetKeyValue(szTable, szDisk, szGuid, cbGuid, 0) <= 0) {
        VLOG_ERR("Failed to get GUID of %s from %s", szDisk, szTable);
        return -1;
    }
    *pPartNo = partNo;
    return 1;
}

int VELMFSExtDevGuidPartNumGet(const char *szVolPath, char *szGuid, int cbGuid, int *pPartNo)
{
    if (!szVolPath || !szGuid || cbGuid <= 0 || !pPartNo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return GuidPartNumGet(szVolPath, szGuid, cbGuid, pPartNo);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
