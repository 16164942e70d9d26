// Analysis of a patch: versions, model identity, room for the system archive and the
// packages, and the check against the system on the disk of a network installation.
#include "updt/analysis.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "platform/blockdev.h"
#include "system_paths.hpp"
#include "updt/main.h"
#include "updt/status.h"
#include "velm/disk.h"
#include "velm/partition.h"
#include "velm/fs.h"
#include "velm/volume.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/szlist.h"
#include "vlib/velminfo.h"

namespace {

// Decides whether a patch may be installed, with 0 for yes and an exit code otherwise. The patch's
// version data is read first, since the later checks take their sizes and identity from it; then
// come the system partition, the running system, the model and the room for packages. A network
// installation adds a look at the system on the disk, whose partition stays mounted until
// UPDTAnalyze unmounts it at the end. The mount helpers run shell commands and return their exit
// status.
constexpr int64_t kSystemReserveKB = 10240;
// Partition 1 of a system that can be grown, and the size it grows to.
constexpr uint64_t kResizeableSectorsA = 273042;
constexpr uint64_t kResizeableSectorsB = 530082;
constexpr uint64_t kGrownSectors = 722862;
// Partition 3 must start beyond this sector for partition 1 to count as growable; a start exactly
// here is refused.
constexpr uint64_t kLastFixedPart3Start = 1333331;
constexpr const char *kPackageCheck = "CheckPackageSize";

// With RAID support the size is that of the md device in bytes; otherwise it comes from the
// partition table in sectors. On false sizeKB is not set.
bool SystemPartitionKB(uint64_t &sizeKB)
{
    if (VLIBCConfSupportRaid()) {
        std::string md = vlib::rooted("/dev/md0");
        int fd = open(md.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            VLOG_ERR("Failed to open [%s]", md.c_str());
            return false;
        }
        uint64_t bytes = 0;
        int ret = PLATBlockDevSize64(fd, &bytes);
        close(fd);
        if (ret != 0) {
            VLOG_ERR("Failed to ioctl get size [BLKGETSIZE64]");
            return false;
        }
        sizeKB = bytes / 1024;
        return true;
    }
    uint64_t start = 0;
    unsigned type = 0;
    int64_t count = RCPartitionConfigs(1, "/dev/hda", &start, &type);
    if (count < 0) {
        VLOG_ERR("RCPartitionConfigs(/dev/hda1) failed");
        return false;
    }
    uint64_t sectors = static_cast<uint64_t>(count);
    // A growable partition counts at the size it will have: 530082 sectors are 265041 KB now but
    // are taken as 361431 KB, so a patch needing 300000 KB passes.
    if (UPDTIsSystemPartitionResizeable(sectors))
        sectors = kGrownSectors;
    // Sectors are 512 bytes, two to a KB.
    sizeKB = sectors / 2;
    return true;
}

// Room for twice the extracted packages on an internal volume; a system without
// internal volumes has nowhere to put them and passes.
bool CheckPackageSize(int64_t packageKB)
{
    int64_t neededKB = 0;
    // The sign is tested before doubling, and the overflow check keeps a huge size from wrapping
    // into a small need that would pass.
    if (packageKB < 0 || __builtin_mul_overflow(packageKB, 2, &neededKB)) {
        VLOG_ERR("[%s] bad package size %lld", kPackageCheck, static_cast<long long>(packageKB));
        return false;
    }
    VLIB_SZLIST *pList = VLIBCSzListAlloc(1024);
    bool ok = false;
    if (pList) {
        FS_PATH_FILTER filter = {"/volume", FS_PATH_FILTER_RW};
        if (VELMFSPathEnum(&filter, &pList) != 0) {
            VLOG_ERR("Failed to enumerate file system path, errno=%d \n", VLIBCErrGet());
        } else {
            int count = pList->nItem;
            int external = 0;
            bool roomy = false;
            for (int i = 0; i < count && !roomy; ++i) {
                const char *szPath = VLIBCSzListGet(pList, i);
                VOLUME_ID id = {0, 0};
                // A path whose type cannot be told is counted with the external volumes, so it
                // never supplies the room.
                if (!szPath || VELMVolumePathTypeGet(szPath, &id) != 1 ||
                    id.volType != VOLUME_TYPE_INTERNAL) {
                    ++external;
                    continue;
                }
                uint64_t freeKB = VELMFSGetFSAvailSize(szPath) / 1024;
                // The room must be strictly greater: packages of 100000 KB need more than 200000
                // KB free. One such volume is enough and ends the loop.
                roomy = freeKB > static_cast<uint64_t>(neededKB);
            }
            // With no volumes at all both counts are 0 and the check passes. A failed list
            // allocation or enumeration never gets here and leaves ok false.
            ok = roomy || external == count;
            if (external != count) {
                VLOG(LOG_INFO, "[%s] Find [%d] internal volume, external volume count= [%d]",
                     kPackageCheck, count, external);
                if (!roomy) {
                    char szMsg[256];
                    // The division drops the remainder and 1 is added, so the figure shown is
                    // never too low: 200000 KB gives 195 + 1, shown as 196.00 MB.
                    snprintf(szMsg, sizeof(szMsg),
                             "Insufficient capacity for update. Please make sure the volume "
                             "has at least %.2f MB available.",
                             static_cast<double>(neededKB / 1024 + 1));
                    UPDTSetExtraMessage(szMsg);
                }
            }
        }
    }
    VLIBCSzListFree(pList);
    VLOG(LOG_INFO, "%s, err=%d", kPackageCheck, ok ? 0 : -1);
    return ok;
}

// Leaves the partition mounted on each return after the mount; the unmount is left to UPDTAnalyze.
int CheckDiskSystem(int fNetInstall, const PATCHVERSIONINFO *pPatch)
{
    char szDev[32] = "";
    if (VELMDiskSysDevicePathGet(szDev, sizeof(szDev)) != 0 ||
        UPDTMountRootPartition(szDev, UPDT_TMP_ROOT) != 0) {
        VLOG_ERR("fail to mount root partition at %s", UPDT_TMP_ROOT);
        return UPDT_EXIT_MOUNT_ROOT;
    }
    SYSVERSIONINFO disk;
    int code = 0;
    // A disk that holds no readable system is not refused.
    if (UPDTReadSystemVersion(UPDT_TMP_ROOT, &disk, &code) != 0)
        return 0;
    if (UPDTCheckVersion(&disk, pPatch, fNetInstall, 1, &code) != 0)
        return code;
    return 0;
}

int RunChecks(int fNetInstall, PATCHVERSIONINFO *pPatch)
{
    int code = 0;
    // The patch directory is the current one; its name is known once main changed into it.
    const char *szPatchDir = gszPatchDir[0] ? gszPatchDir : ".";
    // A failed read may leave code at 0, which would mean success to the caller, hence the
    // fallback code.
    if (UPDTReadPatchVersion(szPatchDir, pPatch, &code) != 0)
        return code ? code : UPDT_EXIT_READ_PATCH_VER;
    if (!UPDTCheckSystemPartitionSize(pPatch->extractsize)) {
        UPDTSetExtraMessage("System volume is insufficient to extract upgrade patch, please backup "
                        "all files and restore to factory default.");
        return UPDT_EXIT_BOOTMEDIA_SPACE;
    }
    SYSVERSIONINFO sys;
    if (UPDTReadSystemVersion("/", &sys, &code) != 0)
        return code;
    if (UPDTCheckVersion(&sys, pPatch, fNetInstall, 0, &code) != 0)
        return code;
    // Upper and lower case count as equal, and only the first 32 characters are compared.
    if (strncasecmp(sys.unique, pPatch->unique, 32) != 0) {
        VLOG_ERR("Org Unique = [%s], New Unique=[%s]", sys.unique, pPatch->unique);
        return UPDT_EXIT_COMPANY;
    }
    if (!CheckPackageSize(pPatch->packageextractsize))
        return UPDT_EXIT_BOOTMEDIA_SPACE;
    if (fNetInstall)
        return CheckDiskSystem(fNetInstall, pPatch);
    return 0;
}

}  // namespace

int UPDTAnalyze(int fNetInstall, PATCHVERSIONINFO *pPatch)
{
    if (!pPatch) {
        VLOG_ERR("bad parameters");
        return UPDT_EXIT_READ_PATCH_VER;
    }
    int code = RunChecks(fNetInstall, pPatch);
    // Runs also when a check failed before anything was mounted; the result of the unmount is
    // dropped, so it cannot change the verdict.
    if (fNetInstall)
        UPDTUmount(UPDT_TMP_ROOT);
    return code;
}

// Returns 1 when the patch fits and 0 otherwise; a size that cannot be read counts as not fitting.
int UPDTCheckSystemPartitionSize(int64_t llNeededKB)
{
    uint64_t sizeKB = 0;
    if (!SystemPartitionKB(sizeKB))
        return 0;
    int64_t required = 0;
    // The reserve of 10240 KB comes on top of the need: 300000 KB asks for a partition of at least
    // 310240 KB, and exactly that size passes. Refusing negative values here makes the unsigned
    // cast below valid.
    if (llNeededKB < 0 || __builtin_add_overflow(llNeededKB, kSystemReserveKB, &required)) {
        VLOG_ERR("bad size needed on the system partition (%lld)",
                 static_cast<long long>(llNeededKB));
        return 0;
    }
    if (static_cast<uint64_t>(required) > sizeKB) {
        VLOG_ERR("System Partition is not sufficient. (%lu < %lld)",
                 static_cast<unsigned long>(sizeKB), static_cast<long long>(required));
        return 0;
    }
    return 1;
}

// Looks up only where partition 3 starts; the size of partition 1 is the caller's to give, in
// sectors.
int UPDTIsSystemPartitionResizeable(uint64_t ullSectors)
{
    uint64_t start = 0;
    unsigned type = 0;
    if (RCPartitionConfigs(3, "/dev/hda", &start, &type) < 0) {
        VLOG_ERR("RCPartitionConfigs(/dev/hda3) failed");
        return 0;
    }
    if (start <= kLastFixedPart3Start) {
        VLOG_ERR("System Partition is not resizeable. (%llu)", static_cast<unsigned long long>(start));
        return 0;
    }
    return ullSectors == kResizeableSectorsA || ullSectors == kResizeableSectorsB;
}

// Returns 0 when the device is mounted at the folder, else -1 or the failing command's exit
// status, so callers must test for nonzero rather than for -1.
int UPDTMountRootPartition(const char *szDevPath, const char *szDir)
{
    if (!szDevPath || !szDir) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    std::string dir = updt::ShellQuote(updt::HostPath(szDir));
    std::string cmd = updt::ShellQuote(vlib::rooted("/bin/mkdir")) + " -p " + dir + " > " +
                      updt::ShellQuote(vlib::rooted("/dev/null")) + " 2>&1";
    // The command's own exit status tells whether the directory is there.
    int status = updt::ExitStatus(system(cmd.c_str()));
    if (status != 0) {
        VLOG_ERR("fail to make directory :%s", szDir);
        return status;
    }
    FS_INFO *pInfo = nullptr;
    // Only the same device at this folder counts as mounted, which lets the call be repeated
    // without mounting twice. Another device found there does not stop the mount below.
    if (VELMFSInfoGet(updt::SysPath(szDir).c_str(), &pInfo) == 1 && pInfo &&
        strcmp(pInfo->szDevPath, updt::SysPath(szDevPath).c_str()) == 0) {
        VLOG(LOG_INFO, "already mounted. dev=%s, path=%s", szDevPath, szDir);
        VELMFSInfoFree(pInfo);
        return 0;
    }
    // The lookup may have returned another device's entry, which is released on this path too.
    VELMFSInfoFree(pInfo);
    cmd = updt::ShellQuote(vlib::rooted("/bin/mount")) + " " +
          updt::ShellQuote(updt::HostPath(szDevPath)) + " " + dir;
    status = updt::ExitStatus(system(cmd.c_str()));
    if (status != 0) {
        VLOG_ERR("mount root partition failed. devPath=%s, path=%s", szDevPath, szDir);
        return status;
    }
    return 0;
}

// Callers also use this to tidy up after a failed mount, where a nonzero status is expected and
// ignored.
int UPDTUmount(const char *szDir)
{
    if (!szDir)
        return -1;
    std::string cmd = updt::ShellQuote(vlib::rooted("/bin/umount")) + " -f " +
                      updt::ShellQuote(updt::HostPath(szDir));
    return updt::ExitStatus(system(cmd.c_str()));
}
