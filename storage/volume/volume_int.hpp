// Internal helpers of the volume family.
#ifndef VELM_VOLUME_INT_HPP
#define VELM_VOLUME_INT_HPP

#include <stdint.h>

#include <string>
#include <vector>

#include "velm/volume.h"

namespace velm {

/* The first n components of an absolute path ("/volumeUSB1/usbshare/x", 2 gives
 * "/volumeUSB1/usbshare"); false when the path is not absolute or has fewer components. */
bool VolPathCut(const std::string &path, int n, std::string &out);

/* The device mounted for the volume that holds a USB or eSATA path: the mount at the
 * path's first two components, else at its first, as the mounted-volume look-up reads
 * external volumes. 0 / -1 (0x0D00 the path does not cut, 0x0600 not mounted). */
int ExtVolMountDevGet(const std::string &path, std::string &device);

/* One line of the mount table with exactly six fields (aufs left out); the mount point
 * in its SysPath form, octal escapes decoded. */
struct MountLine {
    std::string device;
    std::string dir;
    std::string type;
    std::string opts;
};

/* The lines of the rooted /proc/mounts. 0, or -1 with 0x0900 (logged with szFunc). */
int MountLinesRead(std::vector<MountLine> &lines, const char *szFunc);

/* True when device is the disk's device path itself or that path and a partition number
 * (/dev/sdq claims /dev/sdq1, not /dev/sdqa1). */
bool DeviceOfDisk(const std::string &device, const std::string &diskPath);

/* The partition number after diskPath in device; -1 when nothing follows. */
int PartNumberOf(const std::string &device, const std::string &diskPath);

/* The whole number right after prefix ("/volumeUSB") in a mount path, or "" when none. */
std::string VolNumberAfter(const std::string &mountPath, const char *szPrefix);

/* "fuseblk" is reported as "ntfs". */
std::string ExtFSName(const std::string &type);

/* Share name and path of the share map for the disk (guid table /tmp/usbguidtab or
 * /tmp/esataguidtab) and its mount path; false when the map has none. */
bool ExtShareFromMap(const char *szGuidTable, const std::string &disk, const std::string &mountPath,
                     std::string &name, std::string &path);

/* Total and used MiB of the file system at a mount point, rounded up. 0 / -1. */
int ExtSizesGet(const std::string &mountPath, uint64_t &totalMB, uint64_t &usedMB);

/* Whether a USB disk is not being checked, formatted or set up (/tmp/usbdiskapplying). */
bool ExtDiskIsIdle(const std::string &disk);

/* The first mount line of a disk whose mount point fits a 128-byte field (a longer one
 * is logged and left out); false when none. */
bool ExtFirstMountFind(const std::vector<MountLine> &lines, const std::string &diskPath, MountLine &found);

/* Sizes by statfs (status 2 when that fails), status 1 for options holding "corrupt". */
template <typename Rec> void ExtStatusSizesSet(Rec &rec, const MountLine &line)
{
    if (ExtSizesGet(line.dir, rec.ullTotalMB, rec.ullUsedMB) < 0)
        rec.status = 2;
    if (line.opts.find("corrupt") != std::string::npos)
        rec.status = 1;
}

/* What the first-volume look-ups of a USB and of an eSATA disk share: the arguments are
 * checked, the record cleared, an unreadable disk marked, the mount table read and the
 * disk's first mount found; fill completes the record (pMount null when the disk has no
 * mount). 0 / -1. */
using ExtVolFill = int (*)(const char *szDisk, const std::string &diskPath, EXT_VOL_INFO *pInfo,
                           const MountLine *pMount);
int ExtVolInfoGet(const char *szDisk, EXT_VOL_INFO *pInfo, const char *szFunc, ExtVolFill fill);

/* Copies src into a fixed field; false (nothing copied) when it does not fit. */
bool FieldCopy(char *dst, size_t cb, const std::string &src);

}  // namespace velm

#endif
