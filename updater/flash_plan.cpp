// The flash plan: partition tables, look-ups, the plan from the FIS directory, the
// bootloader checksum test and the resizing.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mtd/mtd-user.h>

#include <string>
#include <vector>

#include "flash_int.hpp"
#include "updt/interrupt.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

using namespace updtflash;

PATCHINFO gPatchInfo[UPDT_PATCHINFO_MAX];
int gPatchInfoCount = 0;
PARTITIONDEVICE gPartitionDevice[UPDT_PATCHINFO_MAX];
uint32_t gEraseBlockSize = 0;
uint64_t gullFlashBytesTotal = 0;
uint64_t gullFlashBytesDone = 0;

const PATCHINFO gBantamPatchInfo[UPDT_BANTAM_ROWS] = {
    {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0, 1},
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0, 1},
    {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0, 1},
    {"vendor", "vendor", 0, 0, 0, 0, 0, 0, 1},
    {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0, 1},
    {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0, 1},
};

const PARTITIONDEVICE gBantamPartitionDevice[UPDT_BANTAM_ROWS + 1] = {
    {"RedBoot", "/dev/mtd0"},        {"zImage", "/dev/mtd1"},
    {"rd.gz", "/dev/mtd2"},          {"vendor", "/dev/mtd3"},
    {"RedBoot Config", "/dev/mtd4"}, {"FIS Directory", "/dev/mtd5"},
    {nullptr, nullptr},
};

// The whole-flash layout: the movable partitions first, so that the resizing never shifts
// one across a fixed partition; "spare" holds the free blocks.
const PATCHINFO gMSysPatchInfo[UPDT_MSYS_ROWS] = {
    {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0, 1},
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0, 1},
    {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0, 1},
    {"spare", "spare", 0, 0, 0, 0, 0, 0, 1},
    {"vendor", "vendor", 0, 0, 0, 0, 0, 0, 1},
    {"velmcfg", "velmcfg", 0, 0, 0, 0, 0, 0, 1},
    {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0, 1},
    {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0, 1},
};

const PARTITIONDEVICE gMSysPartitionDevice[UPDT_MSYS_ROWS + 1] = {
    {"RedBoot", "/dev/mtd0"},        {"zImage", "/dev/mtd1"},
    {"rd.gz", "/dev/mtd2"},          {"spare", "/dev/mtd3"},
    {"vendor", "/dev/mtd4"},         {"velmcfg", "/dev/mtd5"},
    {"RedBoot Config", "/dev/mtd6"}, {"FIS Directory", "/dev/mtd7"},
    {nullptr, nullptr},
};

static void LoadLayout(const PATCHINFO *rows, int nRows, const PARTITIONDEVICE *devs)
{
    memset(gPatchInfo, 0, sizeof(gPatchInfo));
    memset(gPartitionDevice, 0, sizeof(gPartitionDevice));
    memcpy(gPatchInfo, rows, sizeof(PATCHINFO) * (size_t)nRows);
    memcpy(gPartitionDevice, devs, sizeof(PARTITIONDEVICE) * (size_t)(nRows + 1));
    gPatchInfoCount = nRows;
}

void UPDTLoadBantamLayout(void)
{
    LoadLayout(gBantamPatchInfo, UPDT_BANTAM_ROWS, gBantamPartitionDevice);
}

void UPDTLoadMSysLayout(void)
{
    LoadLayout(gMSysPatchInfo, UPDT_MSYS_ROWS, gMSysPartitionDevice);
}

const char *SzUPDTGetDeviceByName(const char *szName)
{
    if (!szName) {
        FLASH_LOG("parameter error");
        return nullptr;
    }
    for (int i = 0; i < UPDT_PATCHINFO_MAX && gPartitionDevice[i].name; ++i) {
        if (strcasecmp(gPartitionDevice[i].name, szName) == 0)
            return gPartitionDevice[i].dev;
    }
    FLASH_LOG("unknown partition name [%s]", szName);
    return nullptr;
}

int GetIdxByName(const char *szName, const FIS_DIR_ENTRY *pFis, int count)
{
    if (!szName || !pFis) {
        FLASH_LOG("parameter error");
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (strcasecmp(FisName(pFis[i]).c_str(), szName) == 0)
            return i;
    }
    FLASH_LOG("unknown partition name [%s]", szName);
    return -1;
}

void UPDTSetPatchInfoFromFIS(PATCHINFO *pRow, const FIS_DIR_ENTRY *pFis)
{
    if (!pRow || !pFis)
        return;
    pRow->datalen = pFis->data_length;
    pRow->size = pFis->size;
    pRow->start = pFis->flash_base;
    uint32_t ebs = gEraseBlockSize;
    pRow->balance = ebs ? (int)(pFis->size / ebs) - (int)BlocksFor(pFis->data_length, ebs) : 0;
    pRow->delta = 0;
    pRow->fneedupdate = 0;
}

int UPDTGetChecksum(const char *szPath, char *szCrc, char *szLength)
{
    if (!szPath || !szCrc || !szLength)
        return -1;
    std::string cmd = ShellQuote(vlib::rooted("/usr/bin/cksum")) + " " + ShellQuote(szPath);
    if (!CommandFits(cmd, __func__, __LINE__))
        return -1;
    FILE *fp = popen(cmd.c_str(), "re");
    if (!fp) {
        VLIBCLog(LOG_ERR, "Fail to get checksum of %s\n", szPath);
        return -1;
    }
    char crc[16] = "", len[16] = "";
    int fields = fscanf(fp, "%15s %15s", crc, len);
    int status = pclose(fp);
    // Both fields of a cksum that ended well, or nothing: never stale or empty text.
    if (fields != 2 || !crc[0] || !len[0] || updt::ExitStatus(status) != 0) {
        VLIBCLog(LOG_ERR, "Fail to get checksum of %s\n", szPath);
        return -1;
    }
    memcpy(szCrc, crc, sizeof(crc));
    memcpy(szLength, len, sizeof(len));
    return 0;
}

// Appends n bytes of 0xFF to the file.
static bool PadErased(const std::string &path, uint64_t n)
{
    FILE *fp = fopen(path.c_str(), "abe");
    if (!fp)
        return false;
    std::vector<char> ff(64 * 1024, '\xFF');
    bool ok = true;
    while (ok && n > 0) {
        size_t k = (size_t)std::min<uint64_t>(n, ff.size());
        ok = fwrite(ff.data(), 1, k, fp) == k;
        n -= k;
    }
    return fclose(fp) == 0 && ok;
}

// True when the bootloader image, padded with 0xFF to the device's length, has another
// CRC than the device.
static bool BootloaderChanged(const char *szImage, uint64_t imageSize)
{
    char devCrc[16], devLen[16];
    char szDev[32];
    snprintf(szDev, sizeof(szDev), "%s%d", "/dev/mtd", 0);
    std::string dev = vlib::rooted(szDev);
    if (UPDTGetChecksum(dev.c_str(), devCrc, devLen) != 0)
        return false;
    vlib::Scratch scratch("/tmp");
    vlib::UniqueFd fd(scratch.Make("imgbuff.") == 0
                          ? openat(scratch.Fd(), "image", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                          : -1);
    if (!fd.Ok()) {
        VLOG_ERR("fail to copy Image (%s) to a temp file. WEXITSTATUS()=%d", szImage, -1);
        return true;
    }
    // The copy is reached through its descriptor only: /tmp is open to every user.
    std::string tmp = vlib::FdPath(fd.Get());
    bool changed = true;
    std::string cmd = ShellQuote(vlib::rooted("/bin/cp")) + " " + ShellQuote(szImage) + " " +
                      ShellQuote(tmp);
    int ret = CommandFits(cmd, __func__, __LINE__) ? UPDTSystemHeld(cmd.c_str()) : -1;
    if (updt::ExitStatus(ret) != 0) {
        VLOG_ERR("fail to copy Image (%s) to a temp file. WEXITSTATUS()=%d", szImage,
                 updt::ExitStatus(ret));
    } else {
        uint64_t devSize = strtoull(devLen, nullptr, 10);
        char imgCrc[16], imgLen[16];
        // A copy that cannot be padded cannot be compared: the image is written.
        if (PadErased(tmp, devSize > imageSize ? devSize - imageSize : 0))
            changed = UPDTGetChecksum(tmp.c_str(), imgCrc, imgLen) == 0 &&
                      strcmp(imgCrc, devCrc) != 0;
    }
    return changed;
}

// The last record of that name, or -1.
static int LastIdxByName(const char *szName, const FIS_DIR_ENTRY *pFis, int count)
{
    int idx = -1;
    for (int i = 0; i < count; ++i) {
        if (strcasecmp(FisName(pFis[i]).c_str(), szName) == 0)
            idx = i;
    }
    return idx;
}

// The bootloader and the fixed partitions stay where they are: the resizing never grows,
// moves or shrinks them (a power loss while the bootloader is rewritten leaves a board that
// never starts).
static bool StaysInPlace(const char *szPart)
{
    return szPart && (UPDTIsFixedPartition(szPart) || strcasecmp(szPart, "RedBoot") == 0);
}

// A partition that stays in place never grows: an image it cannot hold is refused before the
// flash is touched (the resizing would give it blocks it never takes, and the write would
// cut it).
static bool FitsFixedPartition(const PATCHINFO &row, uint32_t nblock)
{
    if (row.balance >= 0 || !StaysInPlace(row.part))
        return true;
    FLASH_LOG("image [%s] needs %u erase blocks; its fixed partition [%s] has %u", row.file,
              (unsigned)nblock, row.part, (unsigned)(row.size / gEraseBlockSize));
    return false;
}

// Each record describes one partition: one that claims more data than its partition holds
// would give its row blocks of its neighbour, and two of one name (names match without regard
// to case) would share one device, one backup copy and one row of the plan.
static bool RecordsDescribePartitions(const FIS_DIR_ENTRY *pFis, int count)
{
    for (int i = 0; i < count; ++i) {
        if (pFis[i].data_length > pFis[i].size) {
            FLASH_LOG("[%s] holds 0x%X bytes of data in a partition of 0x%X: the FIS directory is "
                      "unsound", FisName(pFis[i]).c_str(), (unsigned)pFis[i].data_length,
                      (unsigned)pFis[i].size);
            return false;
        }
        for (int j = i + 1; j < count; ++j) {
            if (strcasecmp(FisName(pFis[i]).c_str(), FisName(pFis[j]).c_str()) == 0) {
                FLASH_LOG("two records of [%s]: the FIS directory is unsound",
                          FisName(pFis[i]).c_str());
                return false;
            }
        }
    }
    return true;
}

// The row that writes or moves the partition of a record, or null.
static const PATCHINFO *PlannedRowOf(const PATCHINFO *pRows, int count, const FIS_DIR_ENTRY &rec)
{
    std::string name = FisName(rec);
    for (int r = 0; r < count; ++r) {
        if (pRows[r].fneedupdate == 1 && pRows[r].part &&
            strcasecmp(pRows[r].part, name.c_str()) == 0)
            return &pRows[r];
    }
    return nullptr;
}

bool updtflash::PlanFitsTheFlash(const PATCHINFO *pRows, int count, const FIS_DIR_ENTRY *pFis,
                                 int fisCount, uint64_t flashEnd)
{
    for (int r = 0; r < count; ++r) {
        const PATCHINFO &row = pRows[r];
        if (row.fneedupdate != 1)
            continue;
        // The move and the erase take whole erase blocks only: a partition off them could
        // neither be written nor put back.
        if (gEraseBlockSize && (row.start % gEraseBlockSize || row.size % gEraseBlockSize)) {
            FLASH_LOG("[%s] planned at 0x%08X+0x%X is not on erase blocks of 0x%X", row.part,
                      row.start, row.size, gEraseBlockSize);
            return false;
        }
        if ((uint64_t)row.start + row.size > flashEnd) {
            FLASH_LOG("[%s] planned at 0x%08X+0x%X leaves the flash (end 0x%llX)", row.part,
                      row.start, row.size, (unsigned long long)flashEnd);
            return false;
        }
        for (int i = 0; i < fisCount; ++i) {
            if (PlannedRowOf(pRows, count, pFis[i]) ||
                !ExtentsOverlap(row.start, row.size, pFis[i].flash_base, pFis[i].size))
                continue;
            FLASH_LOG("[%s] planned at 0x%08X+0x%X meets [%s] 0x%08X+0x%X, which the plan does "
                      "not move", row.part, row.start, row.size, FisName(pFis[i]).c_str(),
                      pFis[i].flash_base, pFis[i].size);
            return false;
        }
        for (int o = r + 1; o < count; ++o) {
            if (pRows[o].fneedupdate == 1 &&
                ExtentsOverlap(row.start, row.size, pRows[o].start, pRows[o].size)) {
                FLASH_LOG("[%s] planned at 0x%08X+0x%X meets [%s] planned at 0x%08X+0x%X",
                          row.part, row.start, row.size, pRows[o].part, pRows[o].start,
                          pRows[o].size);
                return false;
            }
        }
    }
    return true;
}

uint64_t updtflash::FlashEnd(const FIS_DIR_ENTRY *pFis, int count)
{
    int iFis = LastIdxByName("FIS Directory", pFis, count);
    return iFis >= 0 ? (uint64_t)pFis[iFis].flash_base + pFis[iFis].size : 0;
}

// The layout the resizing will give, checked on the whole flash before anything is backed up
// or erased: the resizing works on the rows in table order and cannot see a partition that
// lies between two of them, or partitions that do not lie in table order.
static bool PlanSound(const FIS_DIR_ENTRY *pFis, int count)
{
    PATCHINFO rows[UPDT_PATCHINFO_MAX];
    memcpy(rows, gPatchInfo, sizeof(rows));
    if (UPDTHasNegativeBalance(rows, gPatchInfoCount) == 1 &&
        ErrUPDTAdjustPartitionSize(rows, gPatchInfoCount) != 0) {
        FLASH_LOG("the images do not fit the partitions that may give blocks");
        return false;
    }
    return PlanFitsTheFlash(rows, gPatchInfoCount, pFis, count, FlashEnd(pFis, count));
}

int UPDTInitPatchInfo(const FIS_DIR_ENTRY *pFis, int count)
{
    if (!pFis || count <= 0) {
        FLASH_LOG("parameter error ");
        return -1;
    }
    const char *fisDev = SzUPDTGetDeviceByName("FIS Directory");
    mtd_info_user info;
    if (!fisDev || VELMMTDGetDeviceInfo(RootedDevice(fisDev).c_str(), &info, sizeof(info)) != 0) {
        FLASH_LOG("fail to get device info");
        return -1;
    }
    gEraseBlockSize = info.erasesize;
    if (gEraseBlockSize == 0) {
        FLASH_LOG("gEraseBlockSize == 0");
        return -1;
    }
    int iFis = LastIdxByName("FIS Directory", pFis, count);
    int iZ = LastIdxByName("zImage", pFis, count);
    unsigned long addrFis = iFis >= 0 ? pFis[iFis].flash_base : 0;
    unsigned long sizeFis = iFis >= 0 ? pFis[iFis].size : 0;
    unsigned long addrZ = iZ >= 0 ? pFis[iZ].flash_base : 0;
    if (!(addrZ < addrFis && sizeFis != 0)) {
        FLASH_LOG("ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", addrFis, addrZ, sizeFis);
        FLASH_LOG("flashsize == 0");
        return -1;
    }
    uint64_t flashSize = addrFis - addrZ + sizeFis;
    // Records that overlap are what an update cut off between two of its rewrites leaves:
    // writing over them would corrupt the partition whose blocks they share.
    if (!FisRecordsSound(pFis, count, (uint64_t)addrFis + sizeFis)) {
        FLASH_LOG("the FIS directory is unsound: an earlier update was cut off; its backup, "
                  "when it kept one, is in %s", BackupDir().c_str());
        return -1;
    }
    if (!RecordsDescribePartitions(pFis, count))
        return -1;
    VLIBCLog(LOG_INFO, "flashsize = 0x%08X, eraseblock = 0x%08X", (unsigned)flashSize,
             gEraseBlockSize);
    long long totalBlocks = 0;
    for (int r = 0; r < gPatchInfoCount; ++r) {
        PATCHINFO &row = gPatchInfo[r];
        int idx = GetIdxByName(row.part, pFis, count);
        if (idx < 0) {
            FLASH_LOG("get idx of partition %d [%s] fail", r, row.part ? row.part : "");
            return -1;
        }
        struct stat st;
        uint32_t nblock = 0;
        std::string image = row.file ? PatchPath(row.file) : "";
        if (image.empty() && row.file && errno != ENOENT) {
            FLASH_LOG("file [%s] of the patch package is not a regular file", row.file);
            return -1;
        }
        if (image.empty() || stat(image.c_str(), &st) != 0) {
            FLASH_LOG("file [%s] not included in the patch package ", row.file ? row.file : "");
            UPDTSetPatchInfoFromFIS(&row, &pFis[idx]);
        } else if (st.st_size == 0) {
            // Nothing to write: the erase would leave the partition empty.
            FLASH_LOG("file [%s] of the patch package is empty", row.file);
            return -1;
        } else if (strcmp(row.file, "RedBoot.msys") == 0 &&
                   !BootloaderChanged(image.c_str(), (uint64_t)st.st_size)) {
            VLIBCLog(LOG_INFO, "Skipping %s due to the checksum matches", row.file);
            UPDTSetPatchInfoFromFIS(&row, &pFis[idx]);
        } else {
            row.datalen = (uint32_t)st.st_size;
            row.start = pFis[idx].flash_base;
            row.size = pFis[idx].size;
            nblock = BlocksFor((uint64_t)st.st_size, gEraseBlockSize);
            row.balance = (int)(row.size / gEraseBlockSize) - (int)nblock;
            row.delta = 0;
            row.fneedupdate = 1;
            if (!FitsFixedPartition(row, nblock))
                return -1;
        }
        VLIBCLog(LOG_INFO,
                 "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] "
                 "nblock[%d] balance[%d] fneedupdate[%d]",
                 row.part, row.file ? row.file : "", row.start, (int)row.size,
                 (unsigned long)row.datalen, (int)nblock, row.balance, row.fneedupdate);
        totalBlocks += nblock;
    }
    if (totalBlocks > (long long)(flashSize / gEraseBlockSize)) {
        FLASH_LOG("the binary size exceeds flash size limit(total = %d)", (int)totalBlocks);
        return -1;
    }
    return PlanSound(pFis, count) ? 0 : -1;
}

int UPDTHasNegativeBalance(const PATCHINFO *pRows, int count)
{
    if (!pRows)
        return 0;
    for (int i = 0; i < count; ++i) {
        if (pRows[i].balance < 0)
            return 1;
    }
    return 0;
}

int UPDTIsFixedPartition(const char *szName)
{
    static const char *const kFixed[] = {"velmcfg", "vendor", "RedBoot Config", "FIS Directory"};
    if (!szName)
        return 0;
    for (const char *f : kFixed) {
        if (strcasecmp(f, szName) == 0)
            return 1;
    }
    return 0;
}

// Blocks move only between partitions that a power loss during their rewrite leaves
// recoverable: never out of the bootloader or a fixed partition.
static bool MayGiveBlocks(const PATCHINFO &row)
{
    return row.part && !StaysInPlace(row.part);
}

static bool RowEmpty(const PATCHINFO &row)
{
    return !row.part || !row.part[0];
}

int ErrUPDTAdjustPartitionSize(PATCHINFO *pRows, int count)
{
    if (!pRows || count <= 0) {
        FLASH_LOG("parameter error ");
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (pRows[i].balance < 0 && pRows[i].part && UPDTIsFixedPartition(pRows[i].part)) {
            FLASH_LOG("the fixed partition [%s] cannot take blocks", pRows[i].part);
            return -1;
        }
        if (pRows[i].balance < 0 && StaysInPlace(pRows[i].part)) {
            FLASH_LOG("the bootloader [%s] cannot take blocks", pRows[i].part);
            return -1;
        }
    }
    for (int i = 0; i < count; ++i) {
        while (pRows[i].balance < 0) {
            int donor = -1;
            for (int j = 0; j < count; ++j) {
                if (j == i || !MayGiveBlocks(pRows[j]))
                    continue;
                if (donor < 0 || pRows[j].balance > pRows[donor].balance)
                    donor = j;
            }
            if (donor < 0 || pRows[donor].balance <= 0) {
                FLASH_LOG("negative balance");
                return -1;
            }
            pRows[donor].balance--;
            pRows[donor].delta--;
            pRows[i].balance++;
            pRows[i].delta++;
        }
    }
    long long shift = 0;
    for (int i = 0; i < count && !RowEmpty(pRows[i]); ++i) {
        PATCHINFO &row = pRows[i];
        if (StaysInPlace(row.part) || (shift == 0 && row.delta == 0))
            continue;
        row.start = (uint32_t)(row.start + shift * gEraseBlockSize);
        row.size = (uint32_t)(row.size + (long long)row.delta * gEraseBlockSize);
        shift += row.delta;
        row.fneedupdate = 1;
    }
    return 0;
}
