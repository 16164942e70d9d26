/*
 * Turns a list of disk names into an array of sizes in the same order: the full size, the size
 * rounded down to 32 sectors, and the room left after the system area. VELMSpaceDiskSizeEnum
 * allocates the array and has Fill complete each entry, with every figure derived from what
 * DiskSize reports. One failing disk fails the call and frees the array, so the caller gets all
 * entries or none.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "space_prep_int.hpp"
#include "velm/disk.h"
#include "velm/space_prep.h"
#include "vlib/error.h"
#include "vlib/ha.h"
#include "vlib/log.h"

namespace {

// The disk's size, or the smaller size the high-availability service keeps for it.
int DiskSize(const char *szDisk, uint64_t *pullSize)
{
    char dev[64];
    uint64_t size = 0;
    if (!velm::SpaceDevPath(szDisk, dev, sizeof(dev)) || VELMDiskSizeGet(dev, &size) < 1 || size == 0) {
        VLOG_ERR("failed to get disk '%s' size", szDisk);
        return -1;
    }
    if (VELMHAIsRunning() == 1) {
        uint64_t ha = VELMHADlGetPartitionSize(szDisk, 0);
        // An answer of zero or one above the measured size is ignored, so the size can only shrink
        // here.
        if (ha && ha < size) {
            VLOG_ERR("Change the ullDiskSize from %llu => %llu.", (unsigned long long)size, (unsigned long long)ha);
            size = ha;
        }
    }
    *pullSize = size;
    return 0;
}

int Fill(SPACE_DISK_SIZE *pDisk, const char *szDisk, int layoutVersion)
{
    // The strcpy below relies on this check.
    if (strlen(szDisk) >= sizeof(pDisk->szPath)) {
        VLOG_ERR("disk path too long: '%s'", szDisk);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    uint64_t size = 0;
    if (DiskSize(szDisk, &size) != 0)
        return -1;
    SPACE_RESERVED_REQ align = {SPACE_RESERVED_ALIGN, size, &layoutVersion};
    SPACE_RESERVED_REQ system = {SPACE_RESERVED_SYSTEM | SPACE_RESERVED_ALIGN, size, &layoutVersion};
    uint64_t reserved = VELMSpaceDiskReservedSizeGet(&system);
    // Only this sum is tested for zero; the align request rightly gives zero for a disk that is
    // already a multiple of 32.
    if (reserved == 0) {
        VLOG_ERR("failed to get disk '%s' reserved size", szDisk);
        return -1;
    }
    strcpy(pDisk->szPath, szDisk);
    pDisk->ullSize = size;
    pDisk->ullUsable = size - VELMSpaceDiskReservedSizeGet(&align);
    // A disk no larger than the system area has no room, never a wrapped one.
    pDisk->ullUnalloc = size > reserved ? size - reserved : 0;
    return 0;
}

}  // namespace

int VELMSpaceDiskSizeEnum(const VLIB_SZLIST *pDisks, int layoutVersion, SPACE_DISK_SIZE **ppArray)
{
    // *ppArray must be null on entry, so an array the caller still holds is not overwritten.
    if (!pDisks || !ppArray || *ppArray) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int count = pDisks->nItem;
    // An empty list returns 0 but still hands over an allocated array, which the caller has to
    // free.
    SPACE_DISK_SIZE *pArray = (SPACE_DISK_SIZE *)calloc(count > 0 ? count : 1, sizeof(*pArray));
    if (!pArray) {
        VLOG_ERR("Failed to alloc for disk size, errno=%m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (Fill(&pArray[i], VLIBCSzListGet(pDisks, i), layoutVersion) != 0) {
            free(pArray);
            return -1;
        }
    }
    *ppArray = pArray;
    return count;
}
