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

// Every partition the cut-off run planned has an image in this patch with the bytes it was
// to receive: the write can be completed instead of undone. A run that planned none left the
// flash as it was, so there is nothing to complete either.
bool ImagesMatch(const FlashRecord &rec)
{
    for (const std::string &part : rec.parts) {
        const PlannedImage *img = nullptr;
        for (const PlannedImage &i : rec.images) {
            if (strcasecmp(i.name.c_str(), part.c_str()) == 0)
                img = &i;
        }
        if (!img || MatchingImage(*img).empty())
            return false;
    }
    return true;
}

// The write the cut-off run began, carried out to its end: every planned partition in its
// planned place, erased, written and read back, then the FIS records.
bool CompleteForward(const FlashRecord &rec)
{
    std::vector<FisTarget> records;
    for (const PlannedImage &img : rec.images) {
        const char *szDev = SzUPDTGetDeviceByName(img.name.c_str());
        std::string dev = RootedDevice(szDev), image = MatchingImage(img);
        if (!szDev || image.empty() ||
            (!UPDTIsFixedPartition(img.name.c_str()) &&
             VELMMTDModifyPartitionSize(dev.c_str(), img.start, img.size) != 0) ||
            !RestoreVerified(image, dev, img.datalen, 0, kFunc)) {
            FLASH_LOG("fail to complete the write of [%s]", img.name.c_str());
            return false;
        }
        if (strcmp(szDev, gszDevMtdPartition) != 0)
            records.push_back({img.name, img.start, img.size, img.datalen});
    }
    return ApplyFisRecords(records, kFunc) == 0;
}

void SayBackupGone(const FlashRecord &rec)
{
    std::string text = "An earlier update";
    if (!rec.target.empty())
        text += " to version " + rec.target;
    text += " was cut off while it wrote the flash, and the backup it kept of the flash is "
            "missing or damaged: nothing was written. The flash holds parts of the old images "
            "and of ";
    text += rec.target.empty() ? "the new ones" : "those of version " + rec.target;
    text += "; the update of that version, uploaded again, completes the write. Please contact "
            "support before you restart the system.";
    UPDTSetExtraMessage(text.c_str());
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
        SayBackupGone(rec);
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
    if (!sound && !ImagesMatch(rec)) {
        SayBackupGone(rec);
        BackupClose();
        return -2;
    }
    if (!UndoLaterSteps(rec))
        return -1;
    if (!sound) {
        VLIBCLog(LOG_NOTICE, "%s: the patch holds the images the interrupted update wrote: its "
                             "write is completed", kFunc);
        if (!CompleteForward(rec))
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
