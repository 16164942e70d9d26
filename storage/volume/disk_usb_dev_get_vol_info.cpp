/*
 * Fills in the volume details of a USB disk: mount path, file system, share, display name, status
 * and sizes. The entry point hands Fill to the shared ExtVolInfoGet, and Fill works from the mount
 * line it is given, or from the disk name alone when there is none. The share comes from the share
 * map if it is remembered there, else from DefaultShare, which derives it from the mount path and,
 * if that does not tell, from the disk's layout.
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

constexpr const char *kFunc = "VELMDiskUSBDevGetVolInfo";

bool IsBackupDisk(const std::string &diskPath)
{
    // The check needs room for a sector and a file system code; only its verdict is used here.
    unsigned char sector[512];
    int fsCode = -1;
    return VELMUSBBkpIsDevBkpDisk(diskPath.c_str(), sector, &fsCode) == 0;
}

/* The share of a volume that the share map does not remember. */
void DefaultShare(EXT_VOL_INFO *pInfo, const std::string &mount, const std::string &diskPath)
{
    std::string number = velm::VolNumberAfter(mount, "/volumeUSB");
    std::string name;
    std::string path = mount;
    size_t at;
    // A mount path that already names the share is the share path itself. With number "1",
    // /volumeUSB1/usbshare gives the share usbshare1, while a longer ending such as usbshare1-2 is
    // taken as it is.
    if ((at = mount.find("usbshare")) != std::string::npos) {
        name = mount.substr(at);
        if (name == "usbshare")
            name += number;
    } else if ((at = mount.find("usbbackup")) != std::string::npos) {
        name = mount.substr(at);
    } else if (!IsBackupDisk(diskPath)) {
        name = "usbshare" + number;
        path = mount + "/usbshare";
    } else {
        name = "usbbackup";
        path = mount + "/usbbackup";
    }
    snprintf(pInfo->szShareName, sizeof(pInfo->szShareName), "%s", name.c_str());
    snprintf(pInfo->szSharePath, sizeof(pInfo->szSharePath), "%s", path.c_str());
}

void UnmountedName(EXT_VOL_INFO *pInfo, const char *szDisk)
{
    int number = -1;
    // The number comes from the device name here, as there is no volume number to use; a name that
    // yields none marks the disk as crashed.
    if (VELMDiskDevGetPostfixNumber(szDisk, &number, 4) == 0) {
        snprintf(pInfo->szDisplayName, sizeof(pInfo->szDisplayName), "%s%d", "USB Disk ", number);
        return;
    }
    VLOG_ERR("Dev:%s cannot find PostfixNumber.\n", szDisk);
    snprintf(pInfo->szDisplayName, sizeof(pInfo->szDisplayName), "USB Crashed disk");
    pInfo->status = EXT_VOL_STATUS_CRASHED;
}

int Fill(const char *szDisk, const std::string &diskPath, EXT_VOL_INFO *pInfo, const velm::MountLine *pMount)
{
    // An unmounted disk is still a success, but only its display name, and the crashed status if
    // it applies, are set here.
    if (!pMount) {
        UnmountedName(pInfo, szDisk);
        return 0;
    }
    const velm::MountLine &mount = *pMount;
    snprintf(pInfo->szMountPath, sizeof(pInfo->szMountPath), "%s", mount.dir.c_str());
    snprintf(pInfo->szFSName, sizeof(pInfo->szFSName), "%s", velm::ExtFSName(mount.type).c_str());
    std::string name;
    std::string path;
    if (velm::ExtShareFromMap("/tmp/usbguidtab", szDisk, mount.dir, name, path)) {
        snprintf(pInfo->szShareName, sizeof(pInfo->szShareName), "%s", name.c_str());
        snprintf(pInfo->szSharePath, sizeof(pInfo->szSharePath), "%s", path.c_str());
    } else {
        DefaultShare(pInfo, mount.dir, diskPath);
    }
    std::string number = velm::VolNumberAfter(mount.dir, "/volumeUSB");
    // A volume mounted elsewhere than under /volumeUSB may have no number, so its display name is
    // made as for an unmounted disk.
    if (number.empty())
        UnmountedName(pInfo, szDisk);
    else
        snprintf(pInfo->szDisplayName, sizeof(pInfo->szDisplayName), "%s%s", "USB Disk ", number.c_str());
    velm::ExtStatusSizesSet(*pInfo, mount);
    return 0;
}

}  // namespace

int VELMDiskUSBDevGetVolInfo(const char *szDisk, EXT_VOL_INFO *pInfo)
{
    return velm::ExtVolInfoGet(szDisk, pInfo, kFunc, Fill);
}
