/*
 * Builds one linked list of mounted volumes for the kinds set in a bit mask, in the order
 * internal, USB, SATA. The steps share a Walk and put each new node at its head, so later finds
 * come first in the result. With firstOnly, the external steps are skipped once a node exists. A
 * step that meets trouble ends early and keeps what it has already pushed. The nodes come from
 * calloc and belong to the caller, who releases them with VELMMountVolInfoListFree.
 */
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "velm/disk.h"
#include "velm/extdisk.h"
#include "velm/fs.h"
#include "velm/usb.h"
#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/szlist.h"
#include "volume_int.hpp"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

struct Walk {
    int firstOnly;
    VELMVOLINFOLIST *pList = nullptr;
    bool found = false;
    // Takes over the node. Adding at the head also works on a list that already holds the internal
    // volumes.
    void Push(VELMVOLINFOLIST *p)
    {
        p->pNext = pList;
        pList = p;
        found = true;
    }
};

// Stop ends only the current USB or SATA step; AllEnum still goes on to the next one.
enum class Step { Next, Stop };

/* The mount of a path: 1 with its record, 0 not mounted, -1 unreadable (logged). */
int MountOf(const char *szMountPath, FS_INFO **ppFS)
{
    *ppFS = nullptr;
    if (!szMountPath[0])
        return 0;
    int rc = VELMFSInfoGet(szMountPath, ppFS);
    if (rc < 0)
        VLOG_ERR("Failed to FSInfoGet (%s)", szMountPath);
    // A positive result without a record counts as not mounted, so a caller that gets 1 may use
    // *ppFS without a test, and must free it.
    return rc < 0 ? -1 : (rc > 0 && *ppFS) ? 1 : 0;
}

// Null means either no memory or a name that does not fit, and callers cannot tell which. The
// zeroed node leaves unset fields such as container at 0.
VELMVOLINFOLIST *NodeAlloc(const char *szMountPath, const std::string &device)
{
    VELMVOLINFOLIST *p = (VELMVOLINFOLIST *)calloc(1, sizeof(*p));
    if (!p) {
        VLOG_ERR("Failed to malloc VELMVOLINFOLIST (%zd)", sizeof(*p));
        return nullptr;
    }
    if (!velm::FieldCopy(p->szMountPath, sizeof(p->szMountPath), szMountPath) ||
        !velm::FieldCopy(p->szDevice, sizeof(p->szDevice), device)) {
        VLOG_ERR("volume %s or its device %s too long, left out", szMountPath, device.c_str());
        free(p);
        return nullptr;
    }
    return p;
}

// Fills number and type from the mount path already stored in the node, so it must run after
// NodeAlloc. On false the node still belongs to the caller.
bool Classify(VELMVOLINFOLIST *p)
{
    VOLUME_ID id;
    if (VELMVolumePathTypeGet(p->szMountPath, &id) != 1) {
        VLOG_ERR("Failed to check volume type: path = %s, errno=0x%X\n", p->szMountPath, VLIBCErrGet());
        return false;
    }
    p->volNum = id.volNum;
    p->volType = id.volType;
    return true;
}

/* One node per mounted partition entry of a disk; Stop when the step must end. */
Step MountVolPartsAppend(Walk &w, const EXT_DISK_PARTS_INFO &parts, const std::string &disk)
{
    // Asked once for the disk, since the state is kept by disk name and holds for all its
    // partitions.
    bool idle = velm::ExtDiskIsIdle(disk);
    for (int i = 0; i < parts.numParts; ++i) {
        const EXT_PART_INFO &e = parts.parts[i];
        FS_INFO *pFS = nullptr;
        int m = MountOf(e.szMountPath, &pFS);
        if (m < 0)
            return Step::Stop;
        if (m == 0)
            continue;
        VELMVOLINFOLIST *p = NodeAlloc(e.szMountPath, disk);
        // A path that cannot be classified ends the step, while a null node only leaves this
        // partition out.
        if (p && !Classify(p)) {
            free(p);
            VELMFSInfoFree(pFS);
            return Step::Stop;
        }
        if (p) {
            p->fsType = pFS->fsType;
            p->mounted = e.mounted;
            // The entry counts in MiB and the node in bytes: 100 total and 40 used give 60 *
            // 1048576 = 62914560 bytes available.
            p->ullTotalBytes = e.ullTotalMB * kMiB;
            p->ullAvailBytes = (e.ullTotalMB - e.ullUsedMB) * kMiB;
            p->writable = e.mounted && e.status != EXT_VOL_STATUS_CORRUPT && e.status != EXT_VOL_STATUS_CRASHED &&
                          pFS->access != FS_ACCESS_RO && idle;
            w.Push(p);
        }
        VELMFSInfoFree(pFS);
        // A partition left out by NodeAlloc does not count as the first one, so the loop goes on
        // to the next mounted entry.
        if (w.firstOnly && p)
            break;
    }
    return Step::Next;
}

/* The node of a disk whose file system fills it; Stop when the step must end. */
Step WholeDiskAppend(Walk &w, const EXT_VOL_INFO &vol, const std::string &device, int kind, bool writable)
{
    FS_INFO *pFS = nullptr;
    int m = MountOf(vol.szMountPath, &pFS);
    if (m < 0)
        return Step::Stop;
    // An unmounted USB disk lets the caller try the next disk; an unmounted SATA disk ends the
    // step.
    if (m == 0)
        return kind == VOLUME_TYPE_USB ? Step::Next : Step::Stop;
    VELMVOLINFOLIST *p = NodeAlloc(vol.szMountPath, device);
    // Clearing p instead of returning lets the failure run through the shared exit, which frees
    // pFS and answers Stop.
    if (p && kind == VOLUME_TYPE_USB && !Classify(p)) {
        free(p);
        p = nullptr;
    }
    if (p) {
        // The kind given by the caller wins over the type that Classify read from the path; SATA
        // nodes skip Classify altogether.
        p->volType = kind;
        if (kind != VOLUME_TYPE_USB)
            p->volNum = 0;
        p->mounted = 1;
        p->ullTotalBytes = vol.ullTotalMB * kMiB;
        p->ullAvailBytes = (vol.ullTotalMB - vol.ullUsedMB) * kMiB;
        p->writable = writable && pFS->access != FS_ACCESS_RO;
        w.Push(p);
    }
    VELMFSInfoFree(pFS);
    return p ? Step::Next : Step::Stop;
}

// Only a result of 0 means a backup disk; every other value, failures included, counts as no.
bool IsBackupDisk(const std::string &disk)
{
    unsigned char sector[512];
    int fsCode = -1;
    return VELMUSBBkpIsDevBkpDisk(("/dev/" + disk).c_str(), sector, &fsCode) == 0;
}

// The first call, without a buffer, yields the size needed, and the second fills the buffer, which
// starts with the array of name pointers. The names are copied into strings before buf goes away.
// A failure gives an empty list, just like having no disk.
std::vector<std::string> UsbDisks()
{
    int needed = 0;
    if (VELMUSBDevEnum(USB_DEV_DISK, nullptr, 0, &needed) < 0) {
        VLOG_ERR("Failed to enum USB device.");
        return {};
    }
    std::vector<char> buf((size_t)needed + 1);
    char **names = (char **)buf.data();
    int n = VELMUSBDevEnum(USB_DEV_DISK, names, needed, &needed);
    if (n < 0) {
        VLOG_ERR("Failed to enum USB device.");
        return {};
    }
    return std::vector<std::string>(names, names + n);
}

void UsbStep(Walk &w)
{
    auto parts = std::make_unique<EXT_DISK_PARTS_INFO>();
    for (const std::string &disk : UsbDisks()) {
        USB_DEV_INFO dev;
        // A disk whose device record cannot be read is skipped, but a failed volume read below
        // ends the whole step.
        if (VELMUSBDevGetInfo(disk.c_str(), &dev) < 0)
            continue;
        EXT_VOL_INFO vol;
        if (VELMDiskUSBDevGetVolInfo(disk.c_str(), &vol) < 0) {
            VLOG_ERR("Failed to get USB volume info.");
            return;
        }
        if (IsBackupDisk(disk) || VELMVolumePartsInfoGetByDev(disk.c_str(), parts.get(), 1) < 0)
            continue;
        Step s;
        // Partition entries are listed one by one; a disk without any is treated as one file
        // system that fills it.
        if (parts->numParts > 0) {
            s = MountVolPartsAppend(w, *parts, disk);
        } else {
            uint64_t mb = 0;
            bool writable = VELMDiskUSBGetInfo(disk.c_str(), &mb) == 0 && vol.status != EXT_VOL_STATUS_CORRUPT &&
                            velm::ExtDiskIsIdle(disk);
            s = WholeDiskAppend(w, vol, disk, VOLUME_TYPE_USB, writable);
        }
        // With firstOnly the step ends after the first disk that gets this far, whether or not it
        // added a node.
        if (s == Step::Stop || w.firstOnly)
            return;
    }
}

void SataStep(Walk &w)
{
    PVLIB_SZLIST pNames = VLIBCSzListAlloc(1024);
    if (!pNames || VELMExternalDiskPortEnum(DISK_PORT_TYPE_ESATA, &pNames) < 0) {
        VLIBCSzListFree(pNames);
        return;
    }
    std::vector<std::string> disks;
    for (int i = 0; i < pNames->nItem; ++i)
        disks.push_back(VLIBCSzListGet(pNames, i));
    VLIBCSzListFree(pNames);
    // With no port reported, "hdc" is tried as the only disk.
    if (disks.empty())
        disks.push_back("hdc");
    auto parts = std::make_unique<EXT_DISK_PARTS_INFO>();
    for (const std::string &disk : disks) {
        EXT_VOL_INFO vol;
        if (VELMSataGetVolInfo(disk.c_str(), &vol) < 0)
            continue;
        // A backup disk ends the eSATA step: the disks after it are not listed.
        if (IsBackupDisk(disk))
            return;
        if (VELMVolumePartsInfoGetByDev(disk.c_str(), parts.get(), 0) < 0)
            continue;
        if (parts->numParts > 0) {
            if (MountVolPartsAppend(w, *parts, disk) == Step::Stop || w.firstOnly)
                return;
            continue;
        }
        bool writable = vol.status != EXT_VOL_STATUS_CORRUPT && vol.status != EXT_VOL_STATUS_CRASHED &&
                        velm::ExtDiskIsIdle(disk);
        if (WholeDiskAppend(w, vol, "", VOLUME_TYPE_SATA, writable) == Step::Stop)
            return;
    }
}

VELMVOLINFOLIST *AllEnum(int firstOnly, int mask)
{
    Walk w{firstOnly};
    if (mask & (VOLUME_TYPE_INTERNAL | VOLUME_TYPE_INTERNALX)) {
        w.pList = VELMMountVolInfoEnum(firstOnly);
        w.found = w.pList != nullptr;
    }
    if ((mask & VOLUME_TYPE_USB) && !(firstOnly && w.found))
        UsbStep(w);
    // VELMSataDevEnum gates the step: unless /tmp/satatab lists a device, no SATA disk is looked
    // at, whatever the mask says.
    if ((mask & VOLUME_TYPE_SATA) && VELMSataDevEnum() && !(firstOnly && w.found))
        SataStep(w);
    return w.pList;
}

}  // namespace

VELMVOLINFOLIST *VELMMountVolAllEnum(int firstOnly, int mask)
{
    // An empty mask asks for internal volumes only.
    if (mask == 0)
        mask = VOLUME_TYPE_INTERNAL;
    try {
        return AllEnum(firstOnly, mask);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
}
