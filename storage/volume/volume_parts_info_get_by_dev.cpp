/*
 * Fills one record about an external disk and its mounted partitions. The record is cleared, the
 * disk is probed and named, and then each mount line that belongs to the disk adds an entry; with
 * no entry at all, the raw disk is checked for being a backup disk instead. The disk number has to
 * be settled before the entries, because their share and display names use it. Failed probes mark
 * the disk as crashed and the work goes on, while bad parameters, an unreadable mount list or lack
 * of memory give -1.
 */
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "velm/disk.h"
#include "velm/usb.h"
#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "volume_int.hpp"

namespace {

constexpr const char *kFunc = "VELMVolumePartsInfoGetByDev";

struct DiskKind {
    bool usb;
    bool cardReader;
    std::string diskPath;
    const char *share() const { return usb ? "usbshare" : "satashare"; }
    const char *backup() const { return usb ? "usbbackup" : "satabackup"; }
    const char *volPrefix() const { return usb ? "/volumeUSB" : "/volumeSATA"; }
    const char *guidTable() const { return usb ? "/tmp/usbguidtab" : "/tmp/esataguidtab"; }
    // The USB and card names end in a blank so that a number can follow directly, as in "USB Disk
    // 3".
    const char *base() const { return !usb ? "External SATA Disk" : cardReader ? "SD Card " : "USB Disk "; }
};

bool IsBackupDisk(const std::string &diskPath, int *pFsCode)
{
    // The sector buffer is scratch space for the call; callers here use just the answer and the
    // code left in pFsCode.
    unsigned char sector[512];
    return VELMUSBBkpIsDevBkpDisk(diskPath.c_str(), sector, pFsCode) == 0;
}

void DiskNameSet(const char *szDisk, const DiskKind &k, EXT_DISK_PARTS_INFO *pInfo)
{
    int number = -1;
    if (VELMDiskDevGetPostfixNumber(szDisk, &number, k.usb ? 4 : 2) == 0) {
        // A card reader is number 1 whatever its device postfix says, which agrees with the fixed
        // "sdshare1" names in DefaultShare.
        pInfo->diskNum = k.cardReader ? 1 : number;
        snprintf(pInfo->szDisplayName, sizeof(pInfo->szDisplayName), "%s%d", k.base(), pInfo->diskNum);
        return;
    }
    if (k.usb)
        VLOG_ERR("Dev:%s cannot find PostfixNumber.", szDisk);
    // Without a postfix the name stays bare and diskNum keeps the -1 set at entry, which later
    // code tests before adding a number.
    snprintf(pInfo->szDisplayName, sizeof(pInfo->szDisplayName), "%s", k.base());
    pInfo->status = EXT_VOL_STATUS_CRASHED;
}

/* The share a mount gets when the share map does not remember it. */
void DefaultShare(const DiskKind &k, EXT_DISK_PARTS_INFO *pInfo, EXT_PART_INFO &e, const std::string &mount)
{
    std::string name;
    std::string path = mount;
    size_t at;
    std::string own = k.usb && pInfo->diskNum >= 0 ? std::to_string(pInfo->diskNum) : "";
    // A mount on a share directory is named by the text from the share word on. On USB disk 3,
    // /volumeUSB3/usbshare becomes "usbshare3", while /volumeUSB3/usbshare3-1 already has its
    // numbers and stays "usbshare3-1".
    if ((at = mount.find(k.share())) != std::string::npos) {
        if (k.cardReader)
            name = e.partNo < 1 ? "sdshare1" : "sdshare1-" + std::to_string(e.partNo);
        else if ((name = mount.substr(at)) == k.share())
            name += own;
    } else if ((at = mount.find(k.backup())) != std::string::npos) {
        if ((name = mount.substr(at)) == k.backup())
            name += own;
    } else {
        // The mount point holds no share word, so the share is a directory below it: /volumeUSB2
        // on a plain disk gets the path /volumeUSB2/usbshare, and on a backup disk
        // /volumeUSB2/usbbackup.
        int fsCode = -1;
        bool backup = IsBackupDisk(k.diskPath, &fsCode);
        const char *word = backup ? k.backup() : k.share();
        name = backup ? word : word + velm::VolNumberAfter(mount, k.volPrefix());
        path = mount + "/" + word;
        if (backup)
            pInfo->isBackupDisk = 1;
    }
    snprintf(e.szShareName, sizeof(e.szShareName), "%s", name.c_str());
    snprintf(e.szSharePath, sizeof(e.szSharePath), "%s", path.c_str());
}

void EntryAdd(const char *szDisk, const DiskKind &k, EXT_DISK_PARTS_INFO *pInfo, const velm::MountLine &line)
{
    // The caller has checked that numParts is below EXT_DISK_MAX_PARTS; the count goes up only at
    // the end, once the slot is filled.
    EXT_PART_INFO &e = pInfo->parts[pInfo->numParts];
    // DefaultShare reads partNo to name card shares, so it is set before the share is chosen.
    e.partNo = velm::PartNumberOf(line.device, k.diskPath);
    snprintf(e.szMountPath, sizeof(e.szMountPath), "%s", line.dir.c_str());
    snprintf(e.szFSName, sizeof(e.szFSName), "%s", velm::ExtFSName(line.type).c_str());
    std::string name;
    std::string path;
    if (velm::ExtShareFromMap(k.guidTable(), szDisk, line.dir, name, path)) {
        snprintf(e.szShareName, sizeof(e.szShareName), "%s", name.c_str());
        snprintf(e.szSharePath, sizeof(e.szSharePath), "%s", path.c_str());
    } else {
        DefaultShare(k, pInfo, e, line.dir);
    }
    std::string disk = k.base() + (pInfo->diskNum >= 0 ? std::to_string(pInfo->diskNum) : "");
    // A negative partNo means no partition number, and the entry takes the disk's name; otherwise
    // partition 2 of USB disk 3 reads "USB Disk 3 Partition 2".
    if (e.partNo < 0)
        snprintf(e.szDisplayName, sizeof(e.szDisplayName), "%s", disk.c_str());
    else
        snprintf(e.szDisplayName, sizeof(e.szDisplayName), "%s Partition %d", disk.c_str(), e.partNo);
    e.status = EXT_VOL_STATUS_NORMAL;
    velm::ExtStatusSizesSet(e, line);
    e.mounted = 1;
    // This points into the record itself, so a bytewise copy of the record would still refer to
    // the names in the original.
    pInfo->rgszShareNames[pInfo->numParts] = e.szShareName;
    ++pInfo->numParts;
}

void UnmountedBackupSet(const DiskKind &k, EXT_DISK_PARTS_INFO *pInfo)
{
    static const char *const kNames[] = {"reiserfs", "vfat", "ext3", "ext4", "ntfs"};
    int fsCode = -1;
    if (!IsBackupDisk(k.diskPath, &fsCode))
        return;
    pInfo->isBackupDisk = 1;
    // The code is an index into kNames, so 3 gives "ext4"; with a code outside 0 to 4 szFSName
    // stays empty.
    if (fsCode >= 0 && fsCode <= 4)
        snprintf(pInfo->szFSName, sizeof(pInfo->szFSName), "%s", kNames[fsCode]);
}

int PartsGet(const char *szDisk, EXT_DISK_PARTS_INFO *pInfo, int isUSB)
{
    DiskKind k{isUSB != 0, false, std::string("/dev/") + szDisk};
    uint64_t megabytes = 0;
    unsigned char sector[512];
    // Neither probe ends the call: a disk that fails them is still listed with its mounts.
    if (k.usb && VELMDiskUSBGetInfo(szDisk, &megabytes) < 0)
        pInfo->status = EXT_VOL_STATUS_CRASHED;
    if (VELMReadOneSectorFromDev(k.diskPath.c_str(), 0, sector) < 0)
        pInfo->status = EXT_VOL_STATUS_CRASHED;
    // This must come before DiskNameSet, which picks both the name and the number by it.
    k.cardReader = k.usb && VELMUSBIsCardReader(szDisk) == 1;
    DiskNameSet(szDisk, k, pInfo);
    std::vector<velm::MountLine> lines;
    if (velm::MountLinesRead(lines, kFunc) < 0)
        return -1;
    for (const velm::MountLine &line : lines) {
        if (pInfo->numParts >= EXT_DISK_MAX_PARTS || !velm::DeviceOfDisk(line.device, k.diskPath))
            continue;
        // A cut path would name some other directory, so the mount is left out rather than
        // shortened.
        if (line.dir.size() >= sizeof(pInfo->parts[0].szMountPath)) {
            VLOG_ERR("mount path of %s too long, left out", line.device.c_str());
            continue;
        }
        EntryAdd(szDisk, k, pInfo, line);
    }
    if (pInfo->numParts == 0)
        UnmountedBackupSet(k, pInfo);
    uint64_t sectors = 0;
    // 2048 sectors of 512 bytes make one megabyte, so 4194304 sectors give 2048. On failure the
    // size stays 0 and the call still succeeds.
    if (VELMDiskSizeGet(k.diskPath.c_str(), &sectors) == 1)
        pInfo->ullSizeMB = sectors / 2048;
    else
        VLOG_ERR("failed to get disk '%s' size", k.diskPath.c_str());
    return 0;
}

}  // namespace

int VELMVolumePartsInfoGetByDev(const char *szDisk, EXT_DISK_PARTS_INFO *pInfo, int isUSB)
{
    // The name is appended to "/dev/", so it must be a bare device name such as "sdq", not a path.
    if (!szDisk || !pInfo || !szDisk[0] || strchr(szDisk, '/')) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    memset(pInfo, 0, sizeof(*pInfo));
    pInfo->diskNum = -1;
    try {
        // The strings and the vector may throw; the exception is turned into an error code here,
        // and the record may then be partly filled.
        return PartsGet(szDisk, pInfo, isUSB);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
