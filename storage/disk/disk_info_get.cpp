// The record of one disk: its place, device, model, size and temperature. A partition
// gives the record of its disk; an empty bay gives none.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "disk_int.hpp"
#include "platform/blockdev.h"
#include "velm/disk.h"
#include "vlib/log.h"

namespace {

// Lets unique_ptr release the record through VELMDiskInfoFree on the returns that do not hand it
// to the caller.
struct InfoFree {
    void operator()(DISK_INFO *p) const { VELMDiskInfoFree(p); }
};

// 1 filled, 0 the device is not there, -1 failure.
int Fill(const char *szDisk, DISK_INFO *pInfo)
{
    if (VELMDiskPathParse(szDisk, &pInfo->location) != 0) {
        VLOG_ERR("Failed to parse disk path %s", szDisk);
        return -1;
    }
    const char *name = strncmp(szDisk, "/dev/", 5) == 0 ? szDisk + 5 : szDisk;
    char disk[sizeof(pInfo->szDevPath) - 5];  // room for "/dev/" in front
    // The number is dropped and the bare name kept, so sdb3 opens and describes /dev/sdb, while
    // location still carries partition 3.
    if (VELMDiskPartitionNumGet(name, disk, sizeof(disk)) < 0) {
        VLOG_ERR("Failed to parse disk path %s", szDisk);
        return -1;
    }
    snprintf(pInfo->szDevPath, sizeof(pInfo->szDevPath), "/dev/%s", disk);
    velm::Fd fd(velm::DiskDeviceOpen(pInfo->szDevPath, O_RDONLY));
    if (!fd.ok()) {
        // ENXIO means a device node with no device behind it, which is the empty bay and is not
        // logged; any other open error is a failure.
        if (errno == ENXIO)
            return 0;
        VLOG_ERR("Failed to open %s, errno=%m", pInfo->szDevPath);
        return -1;
    }
    uint64_t bytes = 0;
    if (PLATBlockDevSize64(fd.get(), &bytes) != 0) {
        VLOG_ERR("Failed to ioctl %s, errno=%m", pInfo->szDevPath);
        return -1;
    }
    // The result is not checked: the record was zeroed by calloc, so a disk whose model cannot be
    // read has an empty model and still counts as filled.
    VELMLnxDiskGetModel(pInfo->szDevPath, pInfo->szModel, sizeof(pInfo->szModel));
    // Rounds down to whole 512-byte sectors: 1300 bytes would be stored as 1024.
    pInfo->size = bytes / 512 * 512;
    pInfo->temperature = VELMDiskTemperatureGet(pInfo->szDevPath);
    return 1;
}

}  // namespace

int VELMDiskInfoGet(const char *szDisk, DISK_INFO **ppInfo)
{
    if (!szDisk || !ppInfo) {
        VLOG_ERR("bad paramters");
        return -1;
    }
    std::unique_ptr<DISK_INFO, InfoFree> info(static_cast<DISK_INFO *>(calloc(1, sizeof(DISK_INFO))));
    if (!info) {
        VLOG_ERR("Failed to calloc for %s, errno=%m", szDisk);
        return -1;
    }
    int filled = Fill(szDisk, info.get());
    // The caller gets the record, and with it the duty to free it, only on 1; on 0 or -1 *ppInfo
    // is not written.
    if (filled == 1)
        *ppInfo = info.release();
    return filled;
}
