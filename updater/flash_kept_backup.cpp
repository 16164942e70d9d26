// A flash write that an earlier run left under way: its record names the backup taken before
// it and the partitions it planned. Every copy needed is checked against the digests the
// backup was marked complete with before one byte is written back, and only the partitions
// the interrupted run planned are put back.
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "flash_int.hpp"
#include "platform/mtd.h"
#include "updt/main.h"
#include "updt/mtd.h"
#include "updt/relocate.h"
#include "updt/status.h"
#include "vlib/walk.hpp"

using namespace updtflash;

namespace {

struct MtdCloser {
    void operator()(PLAT_MTD *m) const { PlatMtdClose(m); }
};
using MtdPtr = std::unique_ptr<PLAT_MTD, MtdCloser>;

constexpr const char *kFunc = "UPDTRestoreKeptBackup";

const FIS_DIR_ENTRY *FindRecord(const std::vector<FIS_DIR_ENTRY> &recs, const std::string &name)
{
    for (const FIS_DIR_ENTRY &rec : recs) {
        if (strcasecmp(FisName(rec).c_str(), name.c_str()) == 0)
            return &rec;
    }
    return nullptr;
}

// The copy of a record: listed with the record's size, and intact.
bool CopyOfRecord(const std::vector<KeptCopy> &copies, const FIS_DIR_ENTRY &rec)
{
    const KeptCopy *copy = FindCopy(copies, FisName(rec));
    if (!copy || copy->size != rec.size || !SzUPDTGetDeviceByName(copy->name.c_str())) {
        FLASH_LOG("the kept backup holds no copy of [%s] as its record gives it",
                  FisName(rec).c_str());
        return false;
    }
    return CopyIntact(*copy, kFunc);
}

// The kept FIS directory and the records of the planned partitions in it, each with an intact
// copy; false (logged) when anything needed is missing, altered or unsound.
bool PlannedRecords(const FlashRecord &rec, std::vector<FIS_DIR_ENTRY> &planned)
{
    std::vector<KeptCopy> copies;
    std::string digest;
    if (!ReadManifest(copies, &digest))
        return false;
    if (digest != rec.manifestDigest) {
        FLASH_LOG("the backup in %s is not the one the interrupted update took",
                  rec.backupDir.c_str());
        return false;
    }
    const char *fisName = nullptr;
    for (int i = 0; i < UPDT_PATCHINFO_MAX && gPartitionDevice[i].name; ++i) {
        if (strcmp(gPartitionDevice[i].dev, gszDevMtdPartition) == 0)
            fisName = gPartitionDevice[i].name;
    }
    const KeptCopy *fisCopy = fisName ? FindCopy(copies, fisName) : nullptr;
    std::vector<FIS_DIR_ENTRY> recs;
    if (!fisCopy || !CopyIntact(*fisCopy, kFunc) ||
        !ReadFisRecords(BackupPath(fisCopy->name), recs) || recs.empty()) {
        FLASH_LOG("the kept backup holds no FIS directory");
        return false;
    }
    uint64_t flashEnd = 0;
    for (const FIS_DIR_ENTRY &r : recs)
        flashEnd = std::max<uint64_t>(flashEnd, (uint64_t)r.flash_base + r.size);
    if (!FisRecordsSound(recs.data(), (int)recs.size(), flashEnd))
        return false;
    planned.clear();
    for (const std::string &part : rec.parts) {
        const FIS_DIR_ENTRY *r = FindRecord(recs, part);
        if (!r) {
            FLASH_LOG("the kept FIS directory has no record of [%s]", part.c_str());
            return false;
        }
        if (!CopyOfRecord(copies, *r))
            return false;
        planned.push_back(*r);
    }
    return true;
}

// Puts one partition back in its old place with its old bytes.
bool RestorePartition(const FIS_DIR_ENTRY &rec)
{
    std::string name = FisName(rec);
    std::string dev = RootedDevice(SzUPDTGetDeviceByName(name.c_str()));
    std::string copy = BackupPath(name);
    if (!UPDTIsFixedPartition(name.c_str()) &&
        VELMMTDModifyPartitionSize(dev.c_str(), rec.flash_base, rec.size) != 0) {
        FLASH_LOG("fail to move [%s] back", name.c_str());
        return false;
    }
    if (SameBytes(copy, dev, rec.size))
        return true;
    VLIBCLog(LOG_INFO, "%s: restoring [%s] from the kept backup", kFunc, name.c_str());
    if (!RestoreVerified(copy, dev, rec.size, 0, kFunc)) {
        FLASH_LOG("fail to restore [%s] from the kept backup", name.c_str());
        return false;
    }
    return true;
}

// The patch directory of the recorded backup: "." when it is the one this run works in.
std::string PatchDirOf(const FlashRecord &rec)
{
    std::string dir = rec.backupDir.substr(0, rec.backupDir.rfind('/'));
    return dir == gszPatchDir ? "." : dir;
}

// What the cut-off run changed after its flash write goes first: while the flash is put back,
// no archive of the new system waits on the volume for the next start.
bool UndoLaterSteps(const FlashRecord &rec)
{
    bool ok = true;
    if (!rec.stage.empty())
        ok = UPDTUndoPlacement(rec.placedVolume.c_str(), rec.stage.c_str(),
                               PatchDirOf(rec).c_str()) == 0;
    else if (!rec.placedVolume.empty())
        ok = UPDTRemovePlacedArchives(rec.placedVolume.c_str()) == 0;
    if (ok && rec.migration)
        ok = UPDTUndoMigrationBackup() == 0;
    if (!ok)
        FLASH_LOG("fail to take away what the interrupted update placed on %s",
                  rec.placedVolume.c_str());
    return ok;
}

// A start since installed the system the cut-off run placed (the installed version is now the
// one it wrote): the new flash is the one that system needs, and what the run kept to go back
// goes instead of the flash. A system of a third version (an earlier update's archive that
// was still waiting) is the one the flash before the cut-off run was written for.
bool SystemMovedOn(const FlashRecord &rec)
{
    if (rec.placedVolume.empty() || rec.installed.empty())
        return false;
    std::string now = InstalledVersion();
    return !now.empty() && now != rec.installed && (rec.target.empty() || now == rec.target);
}

// Once the record is gone its backup serves nothing: one in this run's patch directory goes
// (one elsewhere is left to its own folder).
void ForgetBackup(const FlashRecord &rec)
{
    BackupClose();
    if (rec.backupDir == BackupDir() && !BackupRemove())
        FLASH_LOG("fail to remove the backup folder %s", rec.backupDir.c_str());
}

bool Commit(const FlashRecord &rec)
{
    VLIBCLog(LOG_NOTICE, "%s: the system was updated from %s to %s since an earlier update was "
                         "cut off: its flash stays", kFunc, rec.installed.c_str(),
             InstalledVersion().c_str());
    if (UPDTClearFlashRecord() != 0)
        return false;
    if (!rec.stage.empty())
        UPDTFinishPlacement(rec.placedVolume.c_str(), rec.stage.c_str(), nullptr);
    if (rec.migration)
        UPDTFinishMigrationBackup();
    ForgetBackup(rec);
    return true;
}

const PATCHINFO *RowOf(const std::string &part)
{
    for (int r = 0; r < gPatchInfoCount; ++r) {
        if (gPatchInfo[r].part && strcasecmp(gPatchInfo[r].part, part.c_str()) == 0)
            return &gPatchInfo[r];
    }
    return nullptr;
}

// The patch's image for a planned partition, when it holds the bytes the record planned.
std::string MatchingImage(const PlannedImage &img)
{
    const PATCHINFO *row = RowOf(img.name);
    std::string path = row && row->file ? PatchPath(row->file) : "", digest;
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || st.st_size != (off_t)img.datalen ||
        !FileDigest(path, img.datalen, digest) || digest != img.digest)
        return "";
    return path;
}

// length bytes of a partition read through its window set at (start, size); false when the
// window cannot be set there or the bytes cannot be read.
bool ReadPartitionAt(const std::string &name, uint32_t start, uint32_t size, uint32_t length,
                     std::string &bytes)
{
    const char *szDev = SzUPDTGetDeviceByName(name.c_str());
    if (!szDev || length > size)
        return false;
    std::string dev = RootedDevice(szDev);
    if (!UPDTIsFixedPartition(name.c_str()) &&
        VELMMTDModifyPartitionSize(dev.c_str(), start, size) != 0)
        return false;
    MtdPtr mtd(PlatMtdOpen(dev.c_str(), O_RDONLY));
    bytes.assign(length, '\0');
    for (uint32_t done = 0; mtd && done < length;) {
        size_t want = std::min<size_t>(ReadBackChunk(), length - done);
        if (PlatMtdRead(mtd.get(), &bytes[done], want) != (ssize_t)want)
            return false;
        done += (uint32_t)want;
    }
    return mtd != nullptr;
}

// The flash as the cut-off run's backup found it: every partition of the FIS directory on
// the chip, read through a window at its record, gives the copies the manifest the record
// names lists. Its write then left nothing changed that stays, backup or no backup.
bool FlashAsBackedUp(const FlashRecord &rec)
{
    std::vector<FIS_DIR_ENTRY> recs;
    if (!ReadFisRecords(RootedDevice(gszDevMtdPartition), recs) || recs.empty())
        return false;
    std::vector<KeptCopy> copies;
    std::string bytes;
    for (const FIS_DIR_ENTRY &r : recs) {
        if (!ReadPartitionAt(FisName(r), r.flash_base, r.size, r.size, bytes))
            return false;
        copies.push_back({FisName(r), r.size, Sha256Hex(bytes)});
    }
    return Sha256Hex(ManifestText(copies)) == rec.manifestDigest;
}

// The first length bytes of a file of the patch.
bool ReadImage(const std::string &path, uint32_t length, std::string &bytes)
{
    vlib::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    bytes.assign(length, '\0');
    for (uint32_t done = 0; fd.Ok() && done < length;) {
        ssize_t n = read(fd.Get(), &bytes[done], length - done);
        if (n <= 0)
            return false;
        done += (uint32_t)n;
    }
    return fd.Ok();
}

// One planned partition of a write to complete, with the bytes it is to hold.
struct ForwardPart {
    PlannedImage planned;
    std::string bytes;
};

enum class Forward { Whole, ImageMissing, BytesLost };

// The bytes one planned partition is to hold, found where the chip or this patch holds them
// and checked against the record's digest: already in its planned place, or for an image the
// patch's file. A partition only moved has no other source: the first erase of a resizing is
// of a partition that grows over it, or of its own window, so once the flash is no longer as
// the backup found it, its old data is whole only in its new place or in the backup.
bool FindPlannedBytes(const PlannedImage &img, bool moved, std::string &bytes)
{
    if (ReadPartitionAt(img.name, img.start, img.size, img.datalen, bytes) &&
        Sha256Hex(bytes) == img.digest)
        return true;
    std::string path = moved ? "" : MatchingImage(img);
    return !path.empty() && ReadImage(path, img.datalen, bytes) && Sha256Hex(bytes) == img.digest;
}

// Every byte the write the cut-off run began is to leave, gathered before the first erase (a
// grown partition's erase takes its neighbour's first block): Whole, or what is missing.
Forward GatherForward(const FlashRecord &rec, std::vector<ForwardPart> &parts)
{
    Forward found = Forward::Whole;
    parts.clear();
    for (const std::string &part : rec.parts) {
        const PlannedImage *img = nullptr;
        bool moved = false;
        for (const PlannedImage &i : rec.images)
            img = strcasecmp(i.name.c_str(), part.c_str()) == 0 ? &i : img;
        for (const PlannedImage &i : rec.moved) {
            if (strcasecmp(i.name.c_str(), part.c_str()) == 0)
                img = &i, moved = true;
        }
        ForwardPart fp{img ? *img : PlannedImage{}, ""};
        if (img && FindPlannedBytes(*img, moved, fp.bytes)) {
            parts.push_back(fp);
            continue;
        }
        FLASH_LOG("neither the flash nor the patch holds what [%s] is to hold", part.c_str());
        if (img && !moved && found == Forward::Whole)
            found = Forward::ImageMissing;
        else if (!img || moved)
            found = Forward::BytesLost;
    }
    return found;
}

// Erases a device and writes bytes onto it, then reads them back, up to three attempts.
bool WriteBytesVerified(const std::string &dev, const std::string &bytes)
{
    for (int attempt = 0; attempt < UPDT_FLASH_ATTEMPTS; ++attempt) {
        if (VELMMTDUnlock(dev.c_str()) != 0 || VELMMTDErasePartition(dev.c_str()) != 0)
            continue;
        bool ok = true;
        if (!bytes.empty()) {
            MtdPtr out(PlatMtdOpen(dev.c_str(), O_WRONLY));
            ok = out != nullptr;
            for (size_t done = 0; ok && done < bytes.size();) {
                size_t n = std::min<size_t>(UPDT_WRITE_CHUNK, bytes.size() - done);
                ok = PlatMtdWrite(out.get(), bytes.data() + done, n) == (ssize_t)n;
                done += n;
            }
        }
        MtdPtr in(ok ? PlatMtdOpen(dev.c_str(), O_RDONLY) : nullptr);
        std::string back(bytes.size(), '\0');
        for (size_t done = 0; in && done < bytes.size();) {
            size_t want = std::min<size_t>(ReadBackChunk(), bytes.size() - done);
            if (PlatMtdRead(in.get(), &back[done], want) != (ssize_t)want)
                break;
            done += want;
        }
        if (in && back == bytes)
            return true;
        VLIBCLog(LOG_ERR, "%s: [%s] does not read back as written (attempt %d of %d)", kFunc,
                 dev.c_str(), attempt + 1, UPDT_FLASH_ATTEMPTS);
    }
    return false;
}

// Whether a device reads as bytes, then erased to its end.
bool ReadsAs(const std::string &dev, const std::string &bytes)
{
    MtdPtr in(PlatMtdOpen(dev.c_str(), O_RDONLY));
    std::vector<char> buf(ReadBackChunk());
    size_t done = 0;
    for (ssize_t n; in && (n = PlatMtdRead(in.get(), buf.data(), buf.size())) > 0; done += (size_t)n) {
        for (ssize_t i = 0; i < n; ++i) {
            size_t at = done + (size_t)i;
            if (buf[(size_t)i] != (at < bytes.size() ? bytes[at] : '\xff'))
                return false;
        }
    }
    return in && done >= bytes.size();
}

// The write the cut-off run began, carried out to its end: every planned partition in its
// planned place, erased, written and read back, then the FIS records. A partition that
// already holds its bytes there is left as it is: for one only moved, they are the only copy
// left, and an erase cut off by a power loss would take them.
bool CompleteForward(const std::vector<ForwardPart> &parts)
{
    std::vector<FisTarget> records;
    for (const ForwardPart &fp : parts) {
        const PlannedImage &img = fp.planned;
        const char *szDev = SzUPDTGetDeviceByName(img.name.c_str());
        std::string dev = RootedDevice(szDev);
        if (!szDev ||
            (!UPDTIsFixedPartition(img.name.c_str()) &&
             VELMMTDModifyPartitionSize(dev.c_str(), img.start, img.size) != 0) ||
            (!ReadsAs(dev, fp.bytes) && !WriteBytesVerified(dev, fp.bytes))) {
            FLASH_LOG("fail to complete the write of [%s]", img.name.c_str());
            return false;
        }
        if (strcmp(szDev, gszDevMtdPartition) != 0)
            records.push_back({img.name, img.start, img.size, img.datalen});
    }
    return ApplyFisRecords(records, kFunc) == 0;
}

// The windows the look for the planned bytes moved go back to the FIS records on the chip,
// as the kernel lays them at the next start: a run that writes nothing leaves the partition
// table as the flash gives it.
void LayWindowsFromFis()
{
    std::vector<FIS_DIR_ENTRY> fis;
    if (!ReadFisRecords(RootedDevice(gszDevMtdPartition), fis))
        return;
    for (const FIS_DIR_ENTRY &r : fis) {
        const char *szDev = SzUPDTGetDeviceByName(FisName(r).c_str());
        if (szDev && !UPDTIsFixedPartition(FisName(r).c_str()) &&
            VELMMTDModifyPartitionSize(RootedDevice(szDev).c_str(), r.flash_base, r.size) != 0)
            FLASH_LOG("fail to set [%s] to its record", FisName(r).c_str());
    }
}

// Nothing is written: the user is told what is known of the flash, and what can complete the
// write (never a promise that cannot be kept).
void SayBackupGone(const FlashRecord &rec, Forward found)
{
    std::string text = "An earlier update";
    if (!rec.target.empty())
        text += " to version " + rec.target;
    text += " was cut off while it wrote the flash, and the backup it kept of the flash is "
            "missing or damaged: nothing was written. The flash may hold parts of the old "
            "images and of ";
    text += rec.target.empty() ? "the new ones" : "those of version " + rec.target;
    if (found == Forward::ImageMissing && !rec.target.empty() && PatchVersion() != rec.target)
        text += "; the update of that version, uploaded again, completes the write.";
    else if (found == Forward::ImageMissing)
        text += "; this patch does not hold the images it wrote, and only the update of that "
                "version as it was released completes the write.";
    else
        text += "; some of what it held is lost from the flash, and no update can complete the "
                "write.";
    text += " Please contact support before you restart the system.";
    UPDTSetExtraMessage(text.c_str());
}

void SayRecordUnreadable()
{
    UPDTSetExtraMessage("An earlier update was cut off while it wrote the flash, and the record "
                        "of that write cannot be read: nothing was written. The flash may hold "
                        "parts of the old images and of new ones. Please contact support before "
                        "you restart the system.");
}

}  // namespace

int UPDTRestoreKeptBackup(void)
{
    FlashRecord rec;
    int found = ReadFlashRecord(rec);
    if (found == 0)
        return 0;
    if (found < 0) {
        FLASH_LOG("the record %s of an earlier flash write cannot be read",
                  FlashRecordPath().c_str());
        SayRecordUnreadable();
        return -2;
    }
    if (SystemMovedOn(rec))
        return Commit(rec) ? 0 : -1;
    VLIBCLog(LOG_NOTICE, "an earlier update was cut off while it wrote the flash; it kept the "
                         "old flash in %s", rec.backupDir.c_str());
    std::vector<FIS_DIR_ENTRY> planned;
    bool sound = BackupOpen(rec.backupDir);
    if (!sound)
        FLASH_LOG("the backup folder %s of the interrupted update is gone", rec.backupDir.c_str());
    sound = sound && PlannedRecords(rec, planned);
    std::vector<ForwardPart> forward;
    bool asBackedUp = !sound && !rec.parts.empty() && FlashAsBackedUp(rec);
    if (!sound && !asBackedUp) {
        Forward found = GatherForward(rec, forward);
        if (found != Forward::Whole) {
            LayWindowsFromFis();
            SayBackupGone(rec, found);
            BackupClose();
            return -2;
        }
    }
    if (!UndoLaterSteps(rec))
        return -1;
    if (asBackedUp) {
        VLIBCLog(LOG_NOTICE, "%s: the flash is as the interrupted update's backup found it: "
                             "nothing to put back", kFunc);
    } else if (!sound) {
        VLIBCLog(LOG_NOTICE, "%s: the flash and the patch hold what the interrupted update "
                             "wrote: its write is completed", kFunc);
        if (!CompleteForward(forward))
            return -1;
    } else {
        std::vector<FisTarget> records;
        for (const FIS_DIR_ENTRY &r : planned) {
            if (!RestorePartition(r))
                return -1;
            if (strcmp(SzUPDTGetDeviceByName(FisName(r).c_str()), gszDevMtdPartition) != 0)
                records.push_back({FisName(r), r.flash_base, r.size, r.data_length});
        }
        if (ApplyFisRecords(records, kFunc) != 0)
            return -1;
        VLIBCLog(LOG_NOTICE, "the flash is as the kept backup in %s holds it",
                 rec.backupDir.c_str());
    }
    // The flash needs no putting back any more: this run backs it up anew.
    if (UPDTClearFlashRecord() != 0)
        return -1;
    ForgetBackup(rec);
    return 1;
}

int UPDTUndoRecordedSteps(void)
{
    FlashRecord rec;
    int found = ReadFlashRecord(rec);
    if (found <= 0)
        return found;
    return UndoLaterSteps(rec) ? 0 : -1;
}
