// A backup that an earlier run kept: checked against the FIS records it holds and written
// back wherever the flash differs from it, before this run plans anything.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "flash_int.hpp"
#include "platform/mtd.h"
#include "updt/main.h"
#include "updt/mtd.h"

using namespace updtflash;

namespace {

struct MtdCloser {
    void operator()(PLAT_MTD *m) const { PlatMtdClose(m); }
};
using MtdPtr = std::unique_ptr<PLAT_MTD, MtdCloser>;

bool IsRegular(const std::string &path, off_t *pSize)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (pSize)
        *pSize = st.st_size;
    return true;
}

// The kept directory, each of its partitions known, copied whole, and laid out soundly.
bool KeptRecords(std::vector<FIS_DIR_ENTRY> &recs)
{
    const char *fisName = nullptr;
    for (int i = 0; i < UPDT_PATCHINFO_MAX && gPartitionDevice[i].name; ++i) {
        if (strcmp(gPartitionDevice[i].dev, gszDevMtdPartition) == 0)
            fisName = gPartitionDevice[i].name;
    }
    if (!fisName || !ReadFisRecords(BackupPath(fisName), recs) || recs.empty()) {
        FLASH_LOG("the kept backup holds no FIS directory");
        return false;
    }
    uint64_t flashEnd = 0;
    for (const FIS_DIR_ENTRY &rec : recs) {
        std::string name = FisName(rec);
        off_t size = -1;
        if (!SzUPDTGetDeviceByName(name.c_str()) || !IsRegular(BackupPath(name), &size) ||
            size != (off_t)rec.size) {
            FLASH_LOG("the kept backup of [%s] does not match its record", name.c_str());
            return false;
        }
        flashEnd = std::max<uint64_t>(flashEnd, (uint64_t)rec.flash_base + rec.size);
    }
    return FisRecordsSound(recs.data(), (int)recs.size(), flashEnd);
}

bool SameContents(const std::string &a, const std::string &b, uint32_t length)
{
    MtdPtr fa(PlatMtdOpen(a.c_str(), O_RDONLY)), fb(PlatMtdOpen(b.c_str(), O_RDONLY));
    if (!fa || !fb)
        return false;
    std::vector<char> ba(UPDT_VERIFY_CHUNK), bb(UPDT_VERIFY_CHUNK);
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
    VLIBCLog(LOG_INFO, "%s: restoring [%s] from the kept backup", "UPDTRestoreKeptBackup",
             name.c_str());
    if (VELMMTDUnlock(dev.c_str()) != 0 || VELMMTDErasePartition(dev.c_str()) != 0 ||
        CopyWithoutProgress(copy, dev, rec.size, "UPDTRestoreKeptBackup") != 0 ||
        !SameContents(copy, dev, rec.size)) {
        FLASH_LOG("fail to restore [%s] from the kept backup", name.c_str());
        return false;
    }
    return true;
}

}  // namespace

int UPDTRestoreKeptBackup(void)
{
    if (!IsRegular(BackupMarker(), nullptr))
        return 0;
    VLIBCLog(LOG_NOTICE, "an earlier update was cut off; it kept the old flash in %s",
             BackupDir().c_str());
    std::vector<FIS_DIR_ENTRY> recs;
    if (!KeptRecords(recs))
        return -1;
    std::vector<FisTarget> records;
    for (const FIS_DIR_ENTRY &rec : recs) {
        // The directory itself is never erased: its records are rewritten one by one.
        if (strcmp(SzUPDTGetDeviceByName(FisName(rec).c_str()), gszDevMtdPartition) == 0)
            continue;
        if (!RestorePartition(rec))
            return -1;
        records.push_back({FisName(rec), rec.flash_base, rec.size, rec.data_length});
    }
    if (ApplyFisRecords(records, __func__) != 0)
        return -1;
    VLIBCLog(LOG_NOTICE, "the flash is as the kept backup in %s holds it", BackupDir().c_str());
    return 1;
}
