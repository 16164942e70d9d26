/*
 * Recognises a USB backup disk by its layout: a DOS partition table, a first partition of a known
 * type at a fixed start, and a signature in the sector just before it. The checks run from the
 * partition table to the signature, and the file system code is worked out in between. Only a disk
 * that passes them all gives 0.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "velm/disk.h"
#include "velm/fs.h"
#include "velm/usb.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

constexpr uint32_t kBackupStart = 16065;
constexpr uint32_t kSignatureSector = 16064;
constexpr char kSignature[] = "U6S5B4B3K2P1M0G";

uint32_t Le32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

int DefaultFsCode()
{
    char name[16] = "";
    // A missing or empty default counts as reiserfs.
    if (VLIBCFileGetKeyValue(vlib::rooted("/etc.defaults/velminfo.conf").c_str(), "defaultfs", name,
                             sizeof(name), 0) <= 0)
        snprintf(name, sizeof(name), "reiserfs");
    int code = VELMFSGetFSIdByName(name);
    return (code == FS_TYPE_REISERFS || code == FS_TYPE_EXT3 || code == FS_TYPE_EXT4) ? code : FS_TYPE_OTHER;
}

int PartitionFsCode(const char *szDevPath, unsigned char type)
{
    int code;
    char part[4096];
    // The partition's own content is asked first, reiserfs before ext; the system default stands
    // in when there is no partition path or no ext type is found.
    if (VELMDiskDevicePartitionPathGet(szDevPath, 1, part, sizeof(part)) < 0)
        code = DefaultFsCode();
    else if (VELMFSReiserfsMagicCheck(part) == 1)
        code = FS_TYPE_REISERFS;
    else if ((code = VELMFSGetExtTypeByPath(part)) < 0)
        code = DefaultFsCode();
    // For NTFS and FAT the type byte overrules whatever the probe gave; for 0x83 the probe's
    // answer stands.
    if (type == 0x07)
        code = FS_TYPE_NTFS;
    else if (type == 0x0B)
        code = FS_TYPE_VFAT;
    return code;
}

int USBBkpSignatureCheck(const char *szDevPath, void *pSector)
{
    if (VELMReadOneSectorFromDev(szDevPath, kSignatureSector, pSector) < 0)
        return -1;
    // sizeof counts the terminating zero, so 16 bytes must match: the 15 characters and a zero
    // byte after them.
    return memcmp(pSector, kSignature, sizeof(kSignature)) == 0 ? 0 : -1;
}

}  // namespace

int VELMUSBBkpIsDevBkpDisk(const char *szDevPath, void *pSignatureSector, int *pFsCode)
{
    if (!szDevPath || !pSignatureSector || !pFsCode)
        return -1;
    unsigned char mbr[512];
    if (VELMReadOneSectorFromDev(szDevPath, 0, mbr) < 0) {
        VLOG_ERR("VELMReadOneSectorFromDev failed. szDevPath=[%s], errno=[0x%04X]", szDevPath, VLIBCErrGet());
        return -1;
    }
    if (mbr[510] != 0x55 || mbr[511] != 0xAA) {
        VLOG(LOG_DEBUG, "No DOS signature.");
        return -1;
    }
    // The first partition entry starts at byte 446: its type is at offset 4 (450) and its start
    // sector at offset 8 (454), stored low byte first. The bytes C1 3E 00 00 give 0x3EC1, which is
    // 16065.
    unsigned char type = mbr[450];
    if (type != 0x07 && type != 0x0B && type != 0x83) {
        VLOG(LOG_DEBUG, "partition type is neither NTFS, FAT nor Linux.");
        return -1;
    }
    if (Le32(mbr + 454) != kBackupStart)
        return -1;
    *pFsCode = PartitionFsCode(szDevPath, type);
    // *pFsCode is already written here, so it means something only when the result is 0. The
    // caller's buffer must hold a whole sector.
    return USBBkpSignatureCheck(szDevPath, pSignatureSector);
}
