// Backup of the flash partitions, erase-write-verify of the planned ones, roll-back.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "flash_int.hpp"
#include "updt/main.h"
#include "updt/status.h"
#include "vlib/root.h"

using namespace updtflash;

namespace {

struct MtdCloser {
    void operator()(PLAT_MTD *m) const { PlatMtdClose(m); }
};
using MtdPtr = std::unique_ptr<PLAT_MTD, MtdCloser>;

// dd of one file to another in blocks of bs, both paths quoted; the output is never
// truncated (a file standing in for a device keeps its size).
std::string DdCommand(const std::string &in, const std::string &out, int bs, bool toDevice)
{
    return ShellQuote(vlib::rooted("/bin/dd")) + " if=" + ShellQuote(in) + " of=" +
           ShellQuote(out) + " bs=" + std::to_string(bs) + (toDevice ? " conv=notrunc" : "");
}

uint64_t PlannedBytes(int uptoRow)
{
    uint64_t sum = 0;
    for (int r = 0; r < uptoRow && r < gPatchInfoCount; ++r) {
        if (gPatchInfo[r].fneedupdate == 1)
            sum += gPatchInfo[r].datalen;
    }
    return 2 * sum;
}

// A chunk, no more than what is left of the expected length.
size_t NextChunk(int64_t length, int64_t done, size_t chunk)
{
    int64_t left = length - done;
    return left < (int64_t)chunk ? (size_t)left : chunk;
}

}  // namespace

#define TRANSFER_LOG(fmt, ...) \
    VLIBCLog(LOG_ERR, "%s:%d(%s) " fmt, VLIB_SRC_FILE, __LINE__, szFunc, ##__VA_ARGS__)

// Copies (verify false) or compares (verify true) the source into the destination in chunks,
// up to the expected length; the progress advances after every chunk.
static int Transfer(const char *szSrc, const char *szDst, int64_t llLength, size_t cbChunk,
                    bool verify, const char *szFunc, bool progress = true)
{
    if (!szSrc || !szDst || llLength <= 0 || cbChunk == 0)
        return -1;
    MtdPtr src(PlatMtdOpen(szSrc, O_RDONLY));
    if (!src) {
        TRANSFER_LOG("open [%s] error: (%d) %s.", szSrc, errno, strerror(errno));
        return -1;
    }
    MtdPtr dst(PlatMtdOpen(szDst, verify ? O_RDONLY : O_WRONLY));
    if (!dst) {
        TRANSFER_LOG("open [%s] error: (%d) %s.", szDst, errno, strerror(errno));
        return -1;
    }
    std::unique_ptr<char[]> a(new (std::nothrow) char[cbChunk]);
    std::unique_ptr<char[]> b(verify ? new (std::nothrow) char[cbChunk] : nullptr);
    if (!a || (verify && !b)) {
        TRANSFER_LOG("malloc [%zd] fail: (%d) %s.", (ssize_t)cbChunk, ENOMEM, strerror(ENOMEM));
        return -1;
    }
    int64_t done = 0;
    for (;;) {
        size_t want = NextChunk(llLength, done, cbChunk);
        if (want == 0)
            break;
        errno = 0;
        ssize_t n = PlatMtdRead(src.get(), a.get(), want);
        if (n == 0)
            break;
        if (n < 0) {
            TRANSFER_LOG("read file [%s] error: (%d) %s.", szSrc, errno, strerror(errno));
            return -1;
        }
        if (!verify && PlatMtdWrite(dst.get(), a.get(), (size_t)n) != n) {
            TRANSFER_LOG("write file [%s] error: (%d) %s.", szDst, errno, strerror(errno));
            return -1;
        }
        if (verify && PlatMtdRead(dst.get(), b.get(), (size_t)n) != n) {
            TRANSFER_LOG("read file [%s] error: (%d) %s.", szDst, errno, strerror(errno));
            return -1;
        }
        if (verify && memcmp(a.get(), b.get(), (size_t)n) != 0) {
            TRANSFER_LOG("compare file [%s] vs [%s] error at offset 0x%lld", szSrc, szDst,
                         (long long)done);
            return -1;
        }
        done += n;
        if (progress) {
            gullFlashBytesDone += (uint64_t)n;
            WriteProgress();
        }
    }
    // A short source is no failure here: the verification compares what was written.
    if (done != llLength)
        TRANSFER_LOG("read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", szSrc,
                     (long long)done, (long long)llLength, errno, strerror(errno));
    return 0;
}

int updtflash::CopyWithoutProgress(const std::string &src, const std::string &dst, int64_t length,
                                   const char *szFunc)
{
    return Transfer(src.c_str(), dst.c_str(), length, UPDT_WRITE_CHUNK, false, szFunc, false);
}

int UPDTCopyFile(const char *szSrc, const char *szDst, int64_t llLength, size_t cbChunk)
{
    return Transfer(szSrc, szDst, llLength, cbChunk, false, __func__);
}

int UPDTVerifyFile(const char *szSrc, const char *szDst, int64_t llLength, size_t cbChunk)
{
    return Transfer(szSrc, szDst, llLength, cbChunk, true, __func__);
}

namespace {

bool SyncPath(const std::string &path, int flags)
{
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

// The copy of a partition holds its whole device, read back and compared, and is on disk.
bool CopyChecked(const std::string &dev, const std::string &copy, uint32_t size)
{
    struct stat st;
    if (lstat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != (off_t)size) {
        FLASH_LOG("the copy [%s] does not hold the whole partition", copy.c_str());
        return false;
    }
    return Transfer(dev.c_str(), copy.c_str(), size, UPDT_VERIFY_CHUNK, true,
                    "UPDTBackupOldPartition", false) == 0 &&
           SyncPath(copy, O_RDONLY);
}

// Written last, through a synced temporary file: a folder without it is no backup.
bool MarkBackupComplete()
{
    std::string mark = BackupMarker(), tmp = mark + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char kText[] = "complete\n";
    bool ok = write(fd, kText, sizeof(kText) - 1) == (ssize_t)(sizeof(kText) - 1) &&
              fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), mark.c_str()) == 0 && SyncPath(BackupDir(), O_RDONLY);
    if (!ok) {
        FLASH_LOG("fail to mark the backup in %s complete", BackupDir().c_str());
        unlink(tmp.c_str());
    }
    return ok;
}

}  // namespace

int UPDTBackupOldPartition(const FIS_DIR_ENTRY *pFis, int count)
{
    if (!pFis || count <= 0) {
        FLASH_LOG("parameter error ");
        return -1;
    }
    std::string dir = BackupDir();
    std::string cmd = ShellQuote(vlib::rooted("/bin/rm")) + " -rf " + ShellQuote(dir) + ";" +
                      ShellQuote(vlib::rooted("/bin/mkdir")) + " -p " + ShellQuote(dir);
    if (!CommandFits(cmd, __func__, __LINE__))
        return -1;
    VLIBCLog(LOG_INFO, "szCmd=[%s]", cmd.c_str());
    if (UPDTExecute(cmd.c_str()) != 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        std::string name = FisName(pFis[i]);
        const char *dev = SzUPDTGetDeviceByName(name.c_str());
        if (!dev) {
            FLASH_LOG("fail to get device path");
            return -1;
        }
        cmd = DdCommand(RootedDevice(dev), BackupPath(name), 16384, false);
        if (!CommandFits(cmd, __func__, __LINE__))
            return -1;
        VLIBCLog(LOG_INFO, "%s(%d): command=[%s]", __func__, __LINE__, cmd.c_str());
        if (UPDTExecute(cmd.c_str()) != 0 ||
            !CopyChecked(RootedDevice(dev), BackupPath(name), pFis[i].size))
            return -1;
        UPDTSetProgress(UPDT_STAGE_PATCH, 30 + 5 * i);
    }
    return MarkBackupComplete() ? 0 : -1;
}

// The source of a planned row: the image the plan found for it, or, for a partition that
// the resizing only moves (planned without an image), its own old contents from the backup.
// A planned image that is gone is no reason to put the old contents back: that row fails.
static std::string RowSource(const PATCHINFO &row, bool planned_image)
{
    if (planned_image)
        return PatchPath(row.file ? row.file : "");
    return BackupPath(row.part);
}

// Every planned row has something to write (its image or its backup), checked before the
// first partition is erased: a group update takes no backup, and a partition that is only
// moved would otherwise be erased with nothing to put back.
static bool EveryRowHasASource(const bool *planned_images)
{
    for (int r = 0; r < gPatchInfoCount; ++r) {
        const PATCHINFO &row = gPatchInfo[r];
        struct stat st;
        if (row.fneedupdate != 1 || stat(RowSource(row, planned_images[r]).c_str(), &st) == 0)
            continue;
        if (planned_images[r])
            FLASH_LOG("image [%s] of [%s] is gone", row.file ? row.file : "", row.part);
        else
            FLASH_LOG("no image and no backup of [%s]", row.part);
        return false;
    }
    return true;
}

// What this run did to each plan row's partition: only those are rolled back.
static bool gRowMoved[UPDT_PATCHINFO_MAX];
static bool gRowErased[UPDT_PATCHINFO_MAX];

// One attempt of unlock, erase, write and verify; false when any of them fails.
static bool WriteAttempt(const PATCHINFO &row, int row_index, bool planned_image,
                         const std::string &dev, int attempt)
{
    gullFlashBytesDone = PlannedBytes(row_index);
    WriteProgress();
    if (VELMMTDUnlock(dev.c_str()) != 0) {
        VLIBCLog(LOG_ERR, "%s: unlock [%s] fail", "UPDTDoPatch", dev.c_str());
        return false;
    }
    VLIBCLog(LOG_INFO, "%s:%d(%s) Try to Erase MTD Partition(%s), [%zd/%d]...", VLIB_SRC_FILE,
             __LINE__, "UPDTDoPatch", dev.c_str(), (ssize_t)attempt, UPDT_FLASH_ATTEMPTS);
    gRowErased[row_index] = true;
    if (VELMMTDErasePartition(dev.c_str()) != 0) {
        VLIBCLog(LOG_ERR, "%s: VELMMTDErasePartition() fail", "UPDTDoPatch");
        return false;
    }
    std::string source = RowSource(row, planned_image);
    if (!CommandFits(source, "UPDTDoPatch", __LINE__))
        return false;
    VLIBCLog(LOG_INFO, "%s:%d(%s) Try to Write MTD Partition(%s), [%zd/%d]...", VLIB_SRC_FILE,
             __LINE__, "UPDTDoPatch", dev.c_str(), (ssize_t)attempt, UPDT_FLASH_ATTEMPTS);
    if (UPDTCopyFile(source.c_str(), dev.c_str(), row.datalen, UPDT_WRITE_CHUNK) != 0)
        return false;
    VLIBCLog(LOG_INFO, "%s:%d(%s) Try to Verify MTD Partition(%s), [%zd/%d]...", VLIB_SRC_FILE,
             __LINE__, "UPDTDoPatch", dev.c_str(), (ssize_t)attempt, UPDT_FLASH_ATTEMPTS);
    return UPDTVerifyFile(source.c_str(), dev.c_str(), row.datalen, UPDT_VERIFY_CHUNK) == 0;
}

int UPDTDoPatch(const FIS_DIR_ENTRY *pFis, int count)
{
    if (!pFis || count <= 0) {
        FLASH_LOG("parameter error ");
        return -1;
    }
    // The rows the plan chose for their images, before the resizing adds the moved ones.
    bool planned_images[UPDT_PATCHINFO_MAX] = {};
    for (int r = 0; r < gPatchInfoCount && r < UPDT_PATCHINFO_MAX; ++r)
        planned_images[r] = gPatchInfo[r].fneedupdate == 1;
    if (UPDTHasNegativeBalance(gPatchInfo, gPatchInfoCount) == 1) {
        FLASH_LOG("NEED RESIZE THE PARTITION");
        if (ErrUPDTAdjustPartitionSize(gPatchInfo, gPatchInfoCount) == -1) {
            FLASH_LOG("fail to resize");
            return -1;
        }
    }
    if (!EveryRowHasASource(planned_images))
        return -1;
    gullFlashBytesTotal = PlannedBytes(gPatchInfoCount);
    gullFlashBytesDone = 0;
    ResetProgress();
    memset(gRowMoved, 0, sizeof(gRowMoved));
    memset(gRowErased, 0, sizeof(gRowErased));
    // The records are rewritten once every image is in place, so a run cut off before
    // leaves the directory as it was.
    std::vector<FisTarget> records;
    for (int r = 0; r < gPatchInfoCount; ++r) {
        const PATCHINFO &row = gPatchInfo[r];
        if (row.fneedupdate != 1) {
            VLIBCLog(LOG_INFO, "%s: skip updating [%s]", __func__, row.part);
            continue;
        }
        const char *szDev = SzUPDTGetDeviceByName(row.part);
        if (!szDev) {
            FLASH_LOG("fail to get device path");
            return -1;
        }
        std::string dev = RootedDevice(szDev);
        gRowMoved[r] = true;
        if (VELMMTDModifyPartitionSize(dev.c_str(), row.start, row.size) != 0) {
            VLIBCLog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", __func__);
            return -1;
        }
        bool written = false;
        for (int attempt = 0; attempt < UPDT_FLASH_ATTEMPTS && !written; ++attempt)
            written = WriteAttempt(row, r, planned_images[r], dev, attempt);
        if (!written) {
            VLIBCLog(LOG_ERR, "%s:%d(%s) Try to Update [%s] %zd counts failed ...", VLIB_SRC_FILE,
                     __LINE__, __func__, dev.c_str(), (ssize_t)UPDT_FLASH_ATTEMPTS);
            return -1;
        }
        records.push_back({row.part, row.start, row.size, row.datalen});
        VLIBCLog(LOG_INFO, "%s: Finish updating [%s]", __func__, row.part);
    }
    return ApplyFisRecords(records, __func__);
}

int UPDTRollBack(const FIS_DIR_ENTRY *pFis, int count)
{
    if (!pFis || count <= 0) {
        FLASH_LOG("parameter error ");
        return -1;
    }
    std::vector<FisTarget> records;
    for (int r = 0; r < gPatchInfoCount; ++r) {
        const PATCHINFO &row = gPatchInfo[r];
        // A partition this run neither moved nor erased still holds its old bytes.
        if (row.fneedupdate != 1 || !(gRowMoved[r] || gRowErased[r])) {
            VLIBCLog(LOG_INFO, "%s: skip recoverying [%s]", __func__, row.part);
            continue;
        }
        int idx = GetIdxByName(row.part, pFis, count);
        if (idx < 0) {
            FLASH_LOG("get idx of partition %d [%s] fail", r, row.part);
            return -1;
        }
        const FIS_DIR_ENTRY &rec = pFis[idx];
        const char *szDev = SzUPDTGetDeviceByName(row.part);
        if (!szDev) {
            FLASH_LOG("fail to get device path");
            return -1;
        }
        std::string dev = RootedDevice(szDev);
        if (VELMMTDModifyPartitionSize(dev.c_str(), rec.flash_base, rec.size) != 0) {
            VLIBCLog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", __func__);
            return -1;
        }
        std::string name = FisName(rec);
        records.push_back({name, rec.flash_base, rec.size, rec.data_length});
        if (!gRowErased[r])
            continue;
        if (VELMMTDUnlock(dev.c_str()) != 0) {
            VLIBCLog(LOG_ERR, "%s: unlock [%s] fail", __func__, dev.c_str());
            return -1;
        }
        VLIBCLog(LOG_INFO, "%s:%d(%s) VELMMTDErasePartition(%s)...", VLIB_SRC_FILE, __LINE__,
                 __func__, dev.c_str());
        if (VELMMTDErasePartition(dev.c_str()) != 0) {
            VLIBCLog(LOG_ERR, "%s: VELMMTDErasePartition() fail", __func__);
            return -1;
        }
        std::string cmd = DdCommand(BackupPath(name), dev, 131072, true);
        if (!CommandFits(cmd, __func__, __LINE__))
            return -1;
        VLIBCLog(LOG_INFO, "%s(%d): command=[%s]", __func__, __LINE__, cmd.c_str());
        if (UPDTExecute(cmd.c_str()) != 0)
            return -1;
    }
    return ApplyFisRecords(records, __func__);
}
