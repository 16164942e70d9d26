// The whole-flash variant: a flash the kernel divides itself into eight partitions
// ("/dev/mtd0" to "/dev/mtd7"), re-partitioned when an image does not fit.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flash_int.hpp"
#include "updt/main.h"
#include "updt/status.h"
#include "vlib/root.h"

using namespace updtflash;

// Partition 3 gives "/dev/mtd3", passed through vlib::rooted. The longest int needs 11 characters,
// so the path with its terminator takes at most 20 of the 32 bytes.
static std::string MSysDevice(int i)
{
    char szDev[32];
    snprintf(szDev, sizeof(szDev), "/dev/mtd%d", i);
    return vlib::rooted(szDev);
}

// A stat that fails for whatever reason counts as absent, not just a missing file.
static bool FileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Fills one record per kernel partition, so pRecs must have room for VELM_MSYS_PARTITIONS entries.
// That number is returned on success, -1 on failure.
int UPDTMSysGetPartitionInfo(FIS_DIR_ENTRY *pRecs)
{
    if (!pRecs) {
        FLASH_LOG("parameter error");
        return -1;
    }
    PLAT_MTD *mtd = PlatMtdOpen(MSysDevice(0).c_str(), O_RDWR);
    if (!mtd) {
        FLASH_LOG("fail to open /dev/mtd0, errno = %d", errno);
        return -1;
    }
    VELM_MSYS_PARTITION_INFO info[VELM_MSYS_PARTITIONS];
    memset(info, 0, sizeof(info));
    int rc = PlatMtdIoctl(mtd, VELM_MTD_IOC_MSYS_GET_INFO, info);
    // Kept before the close, which may change errno, so that the log gives the reason the ioctl
    // failed.
    int err = errno;
    PlatMtdClose(mtd);
    if (rc != 0) {
        FLASH_LOG("fail to get partition information, errno = %d", err);
        return -1;
    }
    // The starts are not taken from the kernel's table but summed from the sizes before them:
    // sizes 0x20000, 0x60000 and 0x40000 give starts 0, 0x20000 and 0x80000.
    uint32_t base = 0;
    for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i) {
        memset(&pRecs[i], 0, sizeof(pRecs[i]));
        // Record and plan row are paired by position. A partition past the end of the plan, or
        // whose row has no name, gets an empty name.
        const char *name = i < gPatchInfoCount && gPatchInfo[i].part ? gPatchInfo[i].part : "";
        snprintf(pRecs[i].name, sizeof(pRecs[i].name), "%s", name);
        pRecs[i].flash_base = base;
        pRecs[i].size = info[i].size;
        pRecs[i].data_length = info[i].data_length;
        base += info[i].size;
    }
    return VELM_MSYS_PARTITIONS;
}

// Turns the records into the plan, row i from record i, so both must be in device order. Rows
// already filled stay changed when a later one makes the call fail.
int UPDTMSysInitPatchInfo(const FIS_DIR_ENTRY *pRecs, int count)
{
    if (!pRecs || count <= 0) {
        FLASH_LOG("parameter error ");
        return -1;
    }
    // ReadBackChunk sizes its reads from this global, so it also governs how WritePartition
    // verifies.
    gEraseBlockSize = UPDT_MSYS_ERASE_BLOCK;
    VLIBCLog(LOG_INFO, "Available flash units = %d blocks, eraseblock = %d bytes", UPDT_MSYS_BLOCKS,
             UPDT_MSYS_ERASE_BLOCK);
    long long total = 0;
    for (int i = 0; i < gPatchInfoCount && i < count; ++i) {
        PATCHINFO &row = gPatchInfo[i];
        const FIS_DIR_ENTRY &rec = pRecs[i];
        struct stat st;
        uint32_t blocks;
        row.start = rec.flash_base;
        row.size = rec.size;
        std::string image = row.file ? PatchPath(row.file) : "";
        if (image.empty() || stat(image.c_str(), &st) != 0) {
            FLASH_LOG("file [%s] not included in the patch package ", row.file ? row.file : "");
            // Without an image the partition keeps its present data. Its blocks still count
            // towards the total, because a re-partition has to find room for them too.
            row.datalen = rec.data_length;
            blocks = BlocksFor(rec.data_length, UPDT_MSYS_ERASE_BLOCK);
            row.fneedupdate = 0;
        } else {
            row.datalen = (uint32_t)st.st_size;
            blocks = BlocksFor((uint64_t)st.st_size, UPDT_MSYS_ERASE_BLOCK);
            row.fneedupdate = 1;
        }
        row.delta = 0;
        // Spare erase blocks, negative when the partition is too small: 10 blocks for an image of
        // 12 give -2, which makes UPDTMSysDoPatch re-partition. Both sides are cast to int first,
        // since an unsigned difference could not go below zero.
        row.balance = (int)(row.size / UPDT_MSYS_ERASE_BLOCK) - (int)blocks;
        // A fixed partition never grows: an image it cannot hold is refused here.
        if (row.fneedupdate == 1 && row.balance < 0 && UPDTIsFixedPartition(row.part)) {
            FLASH_LOG("image [%s] needs %u erase blocks; its fixed partition [%s] has %u",
                      row.file, (unsigned)blocks, row.part,
                      (unsigned)(row.size / UPDT_MSYS_ERASE_BLOCK));
            return -1;
        }
        VLIBCLog(LOG_INFO,
                 "PATCHINFO: partition[%s] file[%s] start = [0x%08X] size[0x%d] "
                 "datalen=[0x%08lX] nblock[%d] balance[%d] fneedupdate[%d]",
                 row.part, row.file ? row.file : "", row.start, (int)row.size,
                 (unsigned long)row.datalen, (int)blocks, row.balance, row.fneedupdate);
        total += blocks;
    }
    // The needs are summed, not the partition sizes, so an image too big for its partition passes
    // while others have blocks to spare. A total of exactly UPDT_MSYS_BLOCKS still fits.
    if (total >= UPDT_MSYS_BLOCKS + 1) {
        FLASH_LOG("the binary size exceeds flash size limit(total = %d blocks)", (int)total);
        return -1;
    }
    return 0;
}

// pBlocks holds the new size of each partition in erase blocks, not bytes. The flash is formatted
// as a whole and then divided, and the division is not tried when the format fails. Both callers
// write the partitions again afterwards.
int UPDTMSysFormat(const uint32_t *pBlocks, int count)
{
    if (!pBlocks || count != VELM_MSYS_PARTITIONS) {
        FLASH_LOG("parameter error");
        return -1;
    }
    PLAT_MTD *mtd = PlatMtdOpen(MSysDevice(0).c_str(), O_RDWR);
    if (!mtd) {
        FLASH_LOG("failed to open /dev/mtd0, errno = %d", errno);
        return -1;
    }
    uint32_t units = UPDT_MSYS_BLOCKS;
    uint32_t table[VELM_MSYS_PARTITIONS];
    memcpy(table, pBlocks, sizeof(table));
    int rc = 0;
    if (PlatMtdIoctl(mtd, VELM_MTD_IOC_MSYS_FORMAT, &units) != 0) {
        FLASH_LOG("failed to format, errno = %d", errno);
        rc = -1;
    } else if (PlatMtdIoctl(mtd, VELM_MTD_IOC_MSYS_PARTITION, table) != 0) {
        FLASH_LOG("failed to partition, errno = %d", errno);
        rc = -1;
    }
    PlatMtdClose(mtd);
    return rc;
}

// Writes partition i from source as the main flash phase writes a partition: unlocked,
// erased, written and read back, three attempts.
static bool WritePartition(const std::string &source, int i, uint32_t length, const char *szFunc)
{
    VLIBCLog(LOG_INFO, "%s(%d): writing [%s] onto %s", szFunc, __LINE__, source.c_str(),
             MSysDevice(i).c_str());
    // The 0 makes RestoreVerified copy by itself instead of running dd, so the write stops at
    // length, where dd would take the whole source file.
    return RestoreVerified(source, MSysDevice(i), length, 0, szFunc);
}

// Every copy the write or its roll-back may write back (each partition's, since a roll-back
// after a re-partition rewrites them all) checked against its digest before the first erase.
static bool BackupCopiesIntact(const FIS_DIR_ENTRY *pRecs, int count)
{
    std::vector<KeptCopy> copies;
    if (!ReadManifest(copies, nullptr))
        return false;
    for (int i = 0; i < gPatchInfoCount && i < count; ++i) {
        // A partition the manifest does not list fails the check just as an altered copy does.
        const KeptCopy *copy = FindCopy(copies, FisName(pRecs[i]));
        if (!copy || !CopyIntact(*copy, "UPDTMSysDoPatch"))
            return false;
    }
    return true;
}

// Works from the checks that write nothing, through the optional re-partition, to the writes in
// device order. It does not roll back by itself: on failure the caller has -1 and the flag that
// UPDTMSysRollBack takes.
int UPDTMSysDoPatch(const FIS_DIR_ENTRY *pRecs, int count, int *pfRepartitioned)
{
    if (!pRecs || count <= 0) {
        FLASH_LOG("parameter error ");
        return -1;
    }
    // The rows the plan chose for their images; the others are rewritten from the backup
    // only because a re-partition moves them. A planned image that is gone fails the write.
    bool planned_images[UPDT_PATCHINFO_MAX] = {};
    for (int i = 0; i < gPatchInfoCount && i < UPDT_PATCHINFO_MAX; ++i) {
        const PATCHINFO &row = gPatchInfo[i];
        // Noted before ErrUPDTAdjustPartitionSize runs, since the resizing can mark rows that are
        // only moved as needing an update too.
        planned_images[i] = row.fneedupdate == 1;
        if (planned_images[i] && !FileExists(PatchPath(row.file ? row.file : ""))) {
            FLASH_LOG("image [%s] of [%s] is gone", row.file ? row.file : "", row.part);
            return -1;
        }
    }
    if (!gfGroupUpdate && !BackupCopiesIntact(pRecs, count)) {
        FLASH_LOG("the backup of the flash is not whole: nothing written");
        return -1;
    }
    bool repartitioned = false;
    if (UPDTHasNegativeBalance(gPatchInfo, gPatchInfoCount) == 1) {
        FLASH_LOG("NEED RE-PARTITION!!");
        // A group update has no backup to refill a moved partition from, so each row must bring
        // its own image before the flash is formatted.
        if (gfGroupUpdate) {
            for (int i = 0; i < gPatchInfoCount; ++i) {
                if (!FileExists(PatchPath(gPatchInfo[i].file ? gPatchInfo[i].file : ""))) {
                    FLASH_LOG("failed to update. [%s] does not exist", gPatchInfo[i].file);
                    return -1;
                }
            }
        }
        // The block table below reads one row per kernel partition, so a shorter plan is refused
        // before the resizing is tried.
        if (gPatchInfoCount < VELM_MSYS_PARTITIONS ||
            ErrUPDTAdjustPartitionSize(gPatchInfo, gPatchInfoCount) == -1) {
            FLASH_LOG("fail to resize");
            return -1;
        }
        uint32_t blocks[VELM_MSYS_PARTITIONS];
        for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i)
            blocks[i] = BlocksFor(gPatchInfo[i].size, UPDT_MSYS_ERASE_BLOCK);
        if (UPDTMSysFormat(blocks, VELM_MSYS_PARTITIONS) == -1) {
            FLASH_LOG("fail to resize");
            return -1;
        }
        // Reported before the first write, so that a write failing later is undone with the old
        // partition sizes as well.
        repartitioned = true;
        if (pfRepartitioned)
            *pfRepartitioned = 1;
    }
    for (int i = 0; i < gPatchInfoCount && i < count; ++i) {
        const PATCHINFO &row = gPatchInfo[i];
        // After a re-partition no row may be skipped, because data left at the old places no
        // longer matches the new division.
        if (!repartitioned && row.fneedupdate != 1) {
            VLIBCLog(LOG_INFO, "%s: skip updating [%s]", __func__, row.part);
            continue;
        }
        std::string source = PatchPath(row.file ? row.file : "");
        uint32_t length = row.datalen;
        // A partition that the re-partitioning only moved keeps its own data, from the
        // backup, in whole blocks and no more than its new size.
        if (!planned_images[i] && (!row.file || !FileExists(source))) {
            source = BackupPath(FisName(pRecs[i]));
            // Data of two and a half blocks is copied as three, or as two if the new size is two.
            // The product is formed in 64 bits so that it cannot wrap before the comparison.
            length = std::min<uint64_t>((uint64_t)BlocksFor(row.datalen, UPDT_MSYS_ERASE_BLOCK) *
                                            UPDT_MSYS_ERASE_BLOCK, row.size);
        }
        // An empty row is passed over: Transfer refuses a length of 0, so the attempts would all
        // fail after erasing.
        if (length > 0 && !WritePartition(source, i, length, __func__))
            return -1;
        // Eight partitions take the progress from 65 to 100 in steps of 5.
        UPDTSetProgress(UPDT_STAGE_PATCH, 65 + 5 * i);
        VLIBCLog(LOG_INFO, "%s: Finish updating [%s]", __func__, row.part);
    }
    return 0;
}

// Unlike UPDTRollBack it keeps no note of what was erased, so every listed partition with a copy
// that is not empty is rewritten, even one the failed run never reached.
int UPDTMSysRollBack(const FIS_DIR_ENTRY *pRecs, int count, int fRepartitioned)
{
    if (!pRecs || count <= 0) {
        FLASH_LOG("parameter error ");
        return -1;
    }
    // Every copy is checked against its digest before the flash is touched.
    std::vector<KeptCopy> copies;
    // Entry i belongs to partition i. The pointers lead into copies, which must not change while
    // they are in use.
    std::vector<const KeptCopy *> rows;
    if (!ReadManifest(copies, nullptr))
        return -1;
    for (int i = 0; i < gPatchInfoCount && i < count; ++i) {
        rows.push_back(FindCopy(copies, FisName(pRecs[i])));
        if (!rows.back() || !CopyIntact(*rows.back(), __func__))
            return -1;
    }
    if (fRepartitioned) {
        uint32_t blocks[VELM_MSYS_PARTITIONS];
        // The old sizes come from the records. Partitions beyond count get no blocks.
        for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i)
            blocks[i] = i < count ? BlocksFor(pRecs[i].size, UPDT_MSYS_ERASE_BLOCK) : 0;
        if (UPDTMSysFormat(blocks, VELM_MSYS_PARTITIONS) == -1) {
            FLASH_LOG("fail to resize");
            return -1;
        }
    }
    for (int i = 0; i < (int)rows.size(); ++i) {
        const KeptCopy *copy = rows[(size_t)i];
        // The length is the size the manifest gives for the copy, not the record's data length.
        if (copy->size > 0 && !WritePartition(BackupPath(copy->name), i, copy->size, __func__))
            return -1;
        UPDTSetProgress(UPDT_STAGE_PATCH, 65 + 5 * i);
        VLIBCLog(LOG_INFO, "%s: Finish updating [%s]", __func__, gPatchInfo[i].part);
    }
    return 0;
}
