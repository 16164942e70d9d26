// Backup of the flash partitions, erase-write-verify of the planned ones, roll-back.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "flash_int.hpp"
#include "updt/interrupt.h"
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
                    bool verify, const char *szFunc, bool progress = true,
                    Sha256 *pDigest = nullptr)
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
        if (pDigest)
            pDigest->Update(b.get(), (size_t)n);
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

// Read-backs that are not the write path's own go in chunks of whole erase blocks, at least
// 64 KiB: each read of a simulated or real device is one request.
size_t updtflash::ReadBackChunk()
{
    size_t ebs = gEraseBlockSize;
    return ebs > 65536 && ebs <= 16 * 1024 * 1024 ? ebs : 65536;
}

int updtflash::CopyWithoutProgress(const std::string &src, const std::string &dst, int64_t length,
                                   const char *szFunc)
{
    return Transfer(src.c_str(), dst.c_str(), length, UPDT_WRITE_CHUNK, false, szFunc, false);
}

bool updtflash::WriteAndCompare(const std::string &source, const std::string &dev, int64_t length,
                                const char *szFunc)
{
    return CopyWithoutProgress(source, dev, length, szFunc) == 0 &&
           Transfer(source.c_str(), dev.c_str(), length, ReadBackChunk(), true, szFunc, false) == 0;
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

// The copy of a partition holds its whole device, read back and compared, and is on disk;
// its digest is the digest of what was read back.
bool CopyChecked(const std::string &dev, const std::string &copy, uint32_t size,
                 std::string &digest)
{
    struct stat st;
    if (stat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != (off_t)size) {
        FLASH_LOG("the copy [%s] does not hold the whole partition", copy.c_str());
        return false;
    }
    Sha256 sha;
    if (Transfer(dev.c_str(), copy.c_str(), size, ReadBackChunk(), true, "UPDTBackupOldPartition",
                 false, &sha) != 0 ||
        !SyncPath(copy))
        return false;
    digest = sha.Hex();
    return true;
}

}  // namespace

int UPDTBackupOldPartition(const FIS_DIR_ENTRY *pFis, int count)
{
    if (!pFis || count <= 0) {
        FLASH_LOG("parameter error ");
        return -1;
    }
    if (!BackupMake())
        return -1;
    std::vector<KeptCopy> copies;
    for (int i = 0; i < count; ++i) {
        std::string name = FisName(pFis[i]);
        const char *dev = SzUPDTGetDeviceByName(name.c_str());
        if (!dev) {
            FLASH_LOG("fail to get device path");
            return -1;
        }
        std::string copy = BackupCopy("mtd_" + name, true);
        if (copy.empty())
            return -1;
        // The kernel's partition table is the one an earlier run cut off may have left (a group
        // update keeps no record): each partition is copied through a window at its record.
        if (!UPDTIsFixedPartition(name.c_str()) &&
            VELMMTDModifyPartitionSize(RootedDevice(dev).c_str(), pFis[i].flash_base,
                                       pFis[i].size) != 0) {
            FLASH_LOG("fail to set [%s] to its record", name.c_str());
            return -1;
        }
        KeptCopy kept{name, pFis[i].size, ""};
        if (!ExecuteLogged(DdCommand(RootedDevice(dev), copy, 16384, false), __func__, __LINE__) ||
            !CopyChecked(RootedDevice(dev), copy, pFis[i].size, kept.digest))
            return -1;
        copies.push_back(kept);
        UPDTSetProgress(UPDT_STAGE_PATCH, 30 + 5 * i);
    }
    // Written last, through a synced temporary file: a folder without it is no backup.
    if (!WriteDurable(BackupDirFd(), kBackupMarker, ManifestText(copies))) {
        FLASH_LOG("fail to mark the backup in %s complete", BackupDir().c_str());
        return -1;
    }
    return 0;
}

// The source of a planned row: the image the plan found for it, or, for a partition that
// the resizing only moves (planned without an image), its own old contents from the backup
// (the copy named after its FIS record). A planned image that is gone is no reason to put the
// old contents back: that row fails.
static std::string RowSource(const PATCHINFO &row, bool planned_image, const std::string &fisName)
{
    if (planned_image)
        return PatchPath(row.file ? row.file : "");
    return BackupPath(fisName);
}

// The FIS record's own spelling of each plan row's partition ("" when it has none).
static std::vector<std::string> RecordNames(const FIS_DIR_ENTRY *pFis, int count)
{
    std::vector<std::string> names((size_t)gPatchInfoCount);
    for (int r = 0; r < gPatchInfoCount; ++r) {
        int idx = gPatchInfo[r].part ? GetIdxByName(gPatchInfo[r].part, pFis, count) : -1;
        if (idx >= 0)
            names[(size_t)r] = FisName(pFis[idx]);
    }
    return names;
}

// Every planned row has something to write (its image or its intact backup copy), checked
// before the first partition is erased: a group update takes no backup, and a partition that
// is only moved would otherwise be erased with nothing sound to put back.
static bool EveryRowHasASource(const bool *planned_images, const std::vector<std::string> &names)
{
    std::vector<KeptCopy> copies;
    bool manifest = false;
    for (int r = 0; r < gPatchInfoCount; ++r) {
        const PATCHINFO &row = gPatchInfo[r];
        if (row.fneedupdate != 1)
            continue;
        struct stat st;
        std::string source = RowSource(row, planned_images[r], names[(size_t)r]);
        bool ok = !source.empty() && stat(source.c_str(), &st) == 0;
        if (ok && !planned_images[r]) {
            manifest = manifest || ReadManifest(copies, nullptr);
            const KeptCopy *copy = manifest ? FindCopy(copies, names[(size_t)r]) : nullptr;
            ok = copy && CopyIntact(*copy, "UPDTDoPatch");
        }
        if (ok)
            continue;
        if (planned_images[r])
            FLASH_LOG("image [%s] of [%s] is gone", row.file ? row.file : "", row.part);
        else
            FLASH_LOG("no image and no backup of [%s]", row.part);
        return false;
    }
    return true;
}

// The source of every planned row, opened once before the first erase and written from that
// descriptor: the patch directory lies on a volume, and an image replaced or cut since the plan
// measured it would be written short or cut at the planned length under a record that gives
// that length, and verified as written.
static bool OpenSources(const bool *planned_images, const std::vector<std::string> &names,
                        std::vector<std::string> &sources)
{
    sources.assign((size_t)gPatchInfoCount, "");
    for (int r = 0; r < gPatchInfoCount; ++r) {
        const PATCHINFO &row = gPatchInfo[r];
        if (row.fneedupdate != 1)
            continue;
        std::string &source = sources[(size_t)r];
        source = RowSource(row, planned_images[r], names[(size_t)r]);
        struct stat st;
        if (source.empty() || stat(source.c_str(), &st) != 0 ||
            (planned_images[r] && st.st_size != (off_t)row.datalen)) {
            FLASH_LOG("image [%s] of [%s] changed since the plan", row.file ? row.file : "",
                      row.part);
            return false;
        }
    }
    return true;
}

// Without -g nothing is erased or moved before the record of this write, naming its complete
// backup, the partitions it plans and the images it writes there, is on disk: a run that
// finds it later knows what to put back and from which copies, whatever became of the patch
// directory, or how to complete the write when the copies are gone. The record is written
// also when no partition is planned: the steps after the flash note in it what they change.
static bool RecordTheWrite(const bool *planned_images, const std::vector<std::string> &names)
{
    FlashRecord rec;
    rec.backupDir = BackupDir();
    rec.installed = InstalledVersion();
    rec.target = PatchVersion();
    for (int r = 0; r < gPatchInfoCount; ++r) {
        const PATCHINFO &row = gPatchInfo[r];
        if (row.fneedupdate != 1)
            continue;
        rec.parts.push_back(names[(size_t)r]);
        PlannedImage img{names[(size_t)r], row.start, row.size, row.datalen, ""};
        std::string source = planned_images[r] ? PatchPath(row.file ? row.file : "")
                                               : BackupPath(names[(size_t)r]);
        if (!FileDigest(source, row.datalen, img.digest)) {
            if (planned_images[r])
                FLASH_LOG("fail to read image [%s] of [%s]", row.file ? row.file : "", row.part);
            else
                FLASH_LOG("fail to read the backup copy of [%s]", row.part);
            return false;
        }
        (planned_images[r] ? rec.images : rec.moved).push_back(img);
    }
    std::vector<KeptCopy> copies;
    if (rec.parts.empty() && BackupDirFd() < 0)
        return true;  // nothing to put back, nor a backup to name (a plan tried on its own)
    return ReadManifest(copies, &rec.manifestDigest) && WriteFlashRecord(rec);
}

// What this run did: the rows whose partition it moved, and the extents of the flash it
// erased. A grown or moved partition covers blocks of its neighbour, so the roll-back puts
// back every partition whose old extent meets an erased one, whichever row erased it.
static bool gRowMoved[UPDT_PATCHINFO_MAX];
struct Extent {
    uint32_t start, size;
};
static std::vector<Extent> gErased;

// One attempt of unlock, erase, write and verify; false when any of them fails. A partition
// that is only moved and holds no data is erased and not written.
static bool WriteAttempt(const PATCHINFO &row, int row_index, const std::string &source,
                         bool planned_image, const std::string &dev, int attempt)
{
    gullFlashBytesDone = PlannedBytes(row_index);
    WriteProgress();
    if (VELMMTDUnlock(dev.c_str()) != 0) {
        VLIBCLog(LOG_ERR, "%s: unlock [%s] fail", "UPDTDoPatch", dev.c_str());
        return false;
    }
    VLIBCLog(LOG_INFO, "%s:%d(%s) Try to Erase MTD Partition(%s), [%zd/%d]...", VLIB_SRC_FILE,
             __LINE__, "UPDTDoPatch", dev.c_str(), (ssize_t)attempt, UPDT_FLASH_ATTEMPTS);
    gErased.push_back({row.start, row.size});
    if (VELMMTDErasePartition(dev.c_str()) != 0) {
        VLIBCLog(LOG_ERR, "%s: VELMMTDErasePartition() fail", "UPDTDoPatch");
        return false;
    }
    if (!planned_image && row.datalen == 0)
        return true;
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

// A stop asked for by a signal is taken between partitions, never inside one, and only when a
// roll-back follows: a group update has none, so it writes every partition first.
static bool StopAsked()
{
    int sig = UPDTSignalPending();
    if (sig == 0 || gfGroupUpdate)
        return false;
    VLIBCLog(LOG_ERR, "%s: stopped by signal %d before the next partition", "UPDTDoPatch", sig);
    return true;
}

int UPDTDoPatch(const FIS_DIR_ENTRY *pFis, int count)
{
    if (!pFis || count <= 0) {
        FLASH_LOG("parameter error ");
        return -1;
    }
    // What a roll-back puts back is what this call moves and erases, from its start.
    memset(gRowMoved, 0, sizeof(gRowMoved));
    gErased.clear();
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
    if (!PlanFitsTheFlash(gPatchInfo, gPatchInfoCount, pFis, count, FlashEnd(pFis, count)))
        return -1;
    std::vector<std::string> names = RecordNames(pFis, count), sources;
    if (!EveryRowHasASource(planned_images, names) ||
        (!gfGroupUpdate && !RecordTheWrite(planned_images, names)) ||
        !OpenSources(planned_images, names, sources))
        return -1;
    gullFlashBytesTotal = PlannedBytes(gPatchInfoCount);
    gullFlashBytesDone = 0;
    ResetProgress();
    // The records are rewritten once every image is in place, so a run cut off before
    // leaves the directory as it was.
    std::vector<FisTarget> records;
    for (int r = 0; r < gPatchInfoCount; ++r) {
        const PATCHINFO &row = gPatchInfo[r];
        if (row.fneedupdate != 1) {
            VLIBCLog(LOG_INFO, "%s: skip updating [%s]", __func__, row.part);
            continue;
        }
        if (StopAsked())
            return -1;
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
        const std::string &source = sources[(size_t)r];
        bool written = false;
        for (int attempt = 0; attempt < UPDT_FLASH_ATTEMPTS && !written; ++attempt)
            written = WriteAttempt(row, r, source, planned_images[r], dev, attempt);
        if (!written) {
            VLIBCLog(LOG_ERR, "%s:%d(%s) Try to Update [%s] %zd counts failed ...", VLIB_SRC_FILE,
                     __LINE__, __func__, dev.c_str(), (ssize_t)UPDT_FLASH_ATTEMPTS);
            return -1;
        }
        records.push_back({row.part, row.start, row.size, row.datalen});
        VLIBCLog(LOG_INFO, "%s: Finish updating [%s]", __func__, row.part);
    }
    if (StopAsked())
        return -1;
    return ApplyFisRecords(records, __func__);
}

bool updtflash::SameBytes(const std::string &a, const std::string &b, uint32_t length)
{
    MtdPtr fa(PlatMtdOpen(a.c_str(), O_RDONLY)), fb(PlatMtdOpen(b.c_str(), O_RDONLY));
    if (!fa || !fb)
        return false;
    std::vector<char> ba(ReadBackChunk()), bb(ReadBackChunk());
    for (uint32_t done = 0; done < length;) {
        size_t want = std::min<size_t>(ba.size(), length - done);
        if (PlatMtdRead(fa.get(), ba.data(), want) != (ssize_t)want ||
            PlatMtdRead(fb.get(), bb.data(), want) != (ssize_t)want ||
            memcmp(ba.data(), bb.data(), want) != 0)
            return false;
        done += (uint32_t)want;
    }
    return true;
}

bool updtflash::RestoreVerified(const std::string &copy, const std::string &dev, uint32_t length,
                                int ddBlock, const char *szFunc)
{
    for (int attempt = 0; attempt < UPDT_FLASH_ATTEMPTS; ++attempt) {
        if (VELMMTDUnlock(dev.c_str()) != 0) {
            VLIBCLog(LOG_ERR, "%s: unlock [%s] fail", szFunc, dev.c_str());
            continue;
        }
        VLIBCLog(LOG_INFO, "%s:%d(%s) VELMMTDErasePartition(%s)...", VLIB_SRC_FILE, __LINE__,
                 szFunc, dev.c_str());
        if (VELMMTDErasePartition(dev.c_str()) != 0) {
            VLIBCLog(LOG_ERR, "%s: VELMMTDErasePartition() fail", szFunc);
            continue;
        }
        bool written;
        if (ddBlock > 0) {
            written = ExecuteLogged(DdCommand(copy, dev, ddBlock, true), szFunc, __LINE__);
        } else {
            written = CopyWithoutProgress(copy, dev, length, szFunc) == 0;
        }
        if (written && Transfer(copy.c_str(), dev.c_str(), length, ReadBackChunk(), true, szFunc,
                                false) == 0)
            return true;
        VLIBCLog(LOG_ERR, "%s: [%s] does not read back as its copy (attempt %d of %d)", szFunc,
                 dev.c_str(), attempt + 1, UPDT_FLASH_ATTEMPTS);
    }
    return false;
}

// The records whose partitions lost bytes to an erase of this run.
static std::vector<int> ErasedRecords(const FIS_DIR_ENTRY *pFis, int count)
{
    std::vector<int> hit;
    for (int i = 0; i < count; ++i) {
        for (const Extent &e : gErased) {
            if (ExtentsOverlap(e.start, e.size, pFis[i].flash_base, pFis[i].size)) {
                hit.push_back(i);
                break;
            }
        }
    }
    return hit;
}

// The copies the roll-back writes are checked against their digests first: a copy altered
// since it was taken is never written back.
static bool CopiesIntact(const FIS_DIR_ENTRY *pFis, const std::vector<int> &restore)
{
    std::vector<KeptCopy> copies;
    if (!restore.empty() && !ReadManifest(copies, nullptr))
        return false;
    for (int i : restore) {
        const KeptCopy *copy = FindCopy(copies, FisName(pFis[i]));
        if (!copy || copy->size != pFis[i].size || !CopyIntact(*copy, "UPDTRollBack")) {
            FLASH_LOG("no intact copy of [%s] to put back", FisName(pFis[i]).c_str());
            return false;
        }
    }
    return true;
}

// A record's partition back in its old place: its window, and its bytes when an erase of this
// run reached them.
static bool PutBack(const FIS_DIR_ENTRY &rec, bool bytes)
{
    std::string name = FisName(rec);
    const char *szDev = SzUPDTGetDeviceByName(name.c_str());
    if (!szDev) {
        FLASH_LOG("fail to get device path");
        return false;
    }
    std::string dev = RootedDevice(szDev);
    if (!UPDTIsFixedPartition(name.c_str()) &&
        VELMMTDModifyPartitionSize(dev.c_str(), rec.flash_base, rec.size) != 0) {
        VLIBCLog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", "UPDTRollBack");
        return false;
    }
    // An erase that failed before it erased anything left the partition as it was.
    if (!bytes || SameBytes(BackupPath(name), dev, rec.size))
        return true;
    return RestoreVerified(BackupPath(name), dev, rec.size, 131072, "UPDTRollBack");
}

int UPDTRollBack(const FIS_DIR_ENTRY *pFis, int count)
{
    if (!pFis || count <= 0) {
        FLASH_LOG("parameter error ");
        return -1;
    }
    std::vector<int> restore = ErasedRecords(pFis, count);
    if (!CopiesIntact(pFis, restore))
        return -1;
    std::vector<FisTarget> records;
    std::vector<bool> done((size_t)count, false);
    auto putBack = [&](int idx, bool bytes) {
        if (done[(size_t)idx])
            return true;
        done[(size_t)idx] = true;
        const FIS_DIR_ENTRY &rec = pFis[idx];
        records.push_back({FisName(rec), rec.flash_base, rec.size, rec.data_length});
        return PutBack(rec, bytes);
    };
    for (int idx : restore) {
        if (!putBack(idx, true))
            return -1;
    }
    for (int r = 0; r < gPatchInfoCount; ++r) {
        const PATCHINFO &row = gPatchInfo[r];
        if (row.fneedupdate == 1 && gRowMoved[r]) {
            int idx = GetIdxByName(row.part, pFis, count);
            if (idx < 0 || !putBack(idx, false))
                return -1;
        } else if (row.part && !std::count(restore.begin(), restore.end(),
                                           GetIdxByName(row.part, pFis, count))) {
            VLIBCLog(LOG_INFO, "%s: skip recoverying [%s]", __func__, row.part);
        }
    }
    return ApplyFisRecords(records, __func__);
}
