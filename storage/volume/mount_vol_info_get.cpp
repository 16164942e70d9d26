/*
 * Fills one volume record for the volume that holds a path. USB and SATA paths are resolved
 * straight from the file system mounted at their first two components, or else at the first; other
 * paths are looked up by their first component in the full internal enumeration. Success is 0,
 * failure -1 with an error code, and the record is never linked to a list.
 */
#include <string.h>

#include <new>
#include <string>

#include "velm/fs.h"
#include "velm/storage_err.h"
#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "volume_int.hpp"

namespace {

int VolInfoGetByMountPoint(const std::string &mountPoint, const VOLUME_ID &id, VELMVOLINFOLIST *pNode)
{
    FS_INFO *pFS = nullptr;
    int found = VELMFSInfoGet(mountPoint.c_str(), &pFS);
    if (found < 0)
        VLOG_ERR("Failed to FSInfoGet (%s)", mountPoint.c_str());
    if (found <= 0 || !pFS) {
        // When nothing is mounted this is the only field of the caller's record that changes.
        pNode->writable = 0;
        VLIB_ERR(VELM_ERR_NOT_MOUNTED);
        return -1;
    }
    // The record is built in a local node and copied over only when complete, so names that do not
    // fit leave the caller's record as it was.
    VELMVOLINFOLIST node{};
    bool fits = velm::FieldCopy(node.szMountPath, sizeof(node.szMountPath), mountPoint) &&
                velm::FieldCopy(node.szDevice, sizeof(node.szDevice), pFS->szDevPath);
    if (!fits) {
        VLOG_ERR("volume %s or its device %s too long, left out", mountPoint.c_str(), pFS->szDevPath);
        VELMFSInfoFree(pFS);
        VLIB_ERR(VELM_ERR_NOT_MOUNTED);
        return -1;
    }
    node.volNum = id.volNum;
    node.volType = id.volType;
    node.container = VOLINFO_CONTAINER_EXTERNAL;
    node.mounted = 1;
    node.ullAvailBytes = pFS->ullAvailBytes;
    node.ullTotalBytes = pFS->ullTotalBytes;
    node.fsType = pFS->fsType;
    node.writable = pFS->access == FS_ACCESS_RW;
    VELMFSInfoFree(pFS);
    *pNode = node;
    return 0;
}

int ExternalGet(const std::string &path, const VOLUME_ID &id, VELMVOLINFOLIST *pNode)
{
    std::string mountPoint;
    // For /volumeUSB1/usbshare/x the mount at /volumeUSB1/usbshare is tried first, then
    // /volumeUSB1. A path with one component goes straight to the second try.
    if (velm::VolPathCut(path, 2, mountPoint) && VolInfoGetByMountPoint(mountPoint, id, pNode) == 0)
        return 0;
    if (!velm::VolPathCut(path, 1, mountPoint)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return VolInfoGetByMountPoint(mountPoint, id, pNode);
}

int InternalGet(const std::string &path, VELMVOLINFOLIST *pNode)
{
    std::string root;
    if (!velm::VolPathCut(path, 1, root)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // All volumes are needed here, hence 0 for firstOnly: /volume2/a must find /volume2 even when
    // /volume1 is listed first.
    VELMVOLINFOLIST *pList = VELMMountVolInfoEnum(0);
    int rc = -1;
    for (VELMVOLINFOLIST *p = pList; p; p = p->pNext)
        if (root == p->szMountPath) {
            *pNode = *p;
            // The copied link would point into the list that is freed just below.
            pNode->pNext = nullptr;
            rc = 0;
            break;
        }
    VELMMountVolInfoListFree(pList);
    // A failed enumeration gives a null list and so ends here too, reported as not mounted.
    if (rc < 0)
        VLIB_ERR(VELM_ERR_NOT_MOUNTED);
    return rc;
}

}  // namespace

int VELMMountVolInfoGet(const char *szPath, VELMVOLINFOLIST *pNode)
{
    VOLUME_ID id;
    // The path is classified last, once it is known to be non-null and absolute.
    if (!szPath || !pNode || szPath[0] != '/' || VELMVolumePathTypeGet(szPath, &id) != 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        if (id.volType == VOLUME_TYPE_USB || id.volType == VOLUME_TYPE_SATA)
            return ExternalGet(szPath, id, pNode);
        return InternalGet(szPath, pNode);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
