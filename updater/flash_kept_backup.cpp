// A flash write that an earlier run left under way: its record names the backup taken before
// it and the partitions it planned. Every copy needed is checked against the digests the
// backup was marked complete with before one byte is written back, and only the partitions
// the interrupted run planned are put back.
#include <fcntl.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "flash_int.hpp"
#include "platform/mtd.h"
#include "updt/main.h"
#include "updt/mtd.h"
#include "updt/relocate.h"

using namespace updtflash;

namespace {

struct MtdCloser {
    void operator()(PLAT_MTD *m) const { PlatMtdClose(m); }
};
using MtdPtr = std::unique_ptr<PLAT_MTD, MtdCloser>;

constexpr const char *kFunc = "UPDTRestoreKeptBackup";

bool SameContents(const std::string &a, const std::string &b, uint32_t length)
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
    if (SameContents(copy, dev, rec.size))
        return true;
    VLIBCLog(LOG_INFO, "%s: restoring [%s] from the kept backup", kFunc, name.c_str());
    if (!RestoreVerified(copy, dev, rec.size, 0, kFunc)) {
        FLASH_LOG("fail to restore [%s] from the kept backup", name.c_str());
        return false;
    }
    return true;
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
        return -2;
    }
    VLIBCLog(LOG_NOTICE, "an earlier update was cut off while it wrote the flash; it kept the "
                         "old flash in %s", rec.backupDir.c_str());
    std::vector<FIS_DIR_ENTRY> planned;
    if (!BackupOpen(rec.backupDir)) {
        FLASH_LOG("the backup folder %s of the interrupted update is gone",
                  rec.backupDir.c_str());
        return -2;
    }
    if (!PlannedRecords(rec, planned))
        return -2;
    std::vector<FisTarget> records;
    for (const FIS_DIR_ENTRY &r : planned) {
        if (!RestorePartition(r))
            return -1;
        if (strcmp(SzUPDTGetDeviceByName(FisName(r).c_str()), gszDevMtdPartition) != 0)
            records.push_back({FisName(r), r.flash_base, r.size, r.data_length});
    }
    if (ApplyFisRecords(records, kFunc) != 0)
        return -1;
    // The system archive the cut-off run placed would start with the old flash.
    if (!rec.placedVolume.empty() && UPDTRemovePlacedArchives(rec.placedVolume.c_str()) != 0) {
        FLASH_LOG("fail to take away what the interrupted update placed on %s",
                  rec.placedVolume.c_str());
        return -1;
    }
    VLIBCLog(LOG_NOTICE, "the flash is as the kept backup in %s holds it", rec.backupDir.c_str());
    // The flash needs no putting back any more: this run backs it up anew.
    UPDTClearFlashRecord();
    BackupClose();
    return 1;
}
