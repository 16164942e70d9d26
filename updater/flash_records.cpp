// The FIS directory as a whole: reading it, checking that its records stay apart and inside
// the flash, and rewriting a set of records so that no two ever overlap between requests.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "flash_int.hpp"
#include "updt/main.h"
#include "updt/mtd.h"

namespace updtflash {

bool ReadFisRecords(const std::string &path, std::vector<FIS_DIR_ENTRY> &out)
{
    int bytes = 0;
    out.clear();
    if (VELMMTDGetPartitionInfo(path.c_str(), nullptr, 0, &bytes) < 0)
        return false;
    out.resize((size_t)bytes / sizeof(FIS_DIR_ENTRY) + 1);
    int count = VELMMTDGetPartitionInfo(path.c_str(), out.data(),
                                        (int)(out.size() * sizeof(FIS_DIR_ENTRY)), &bytes);
    if (count < 0)
        return false;
    out.resize((size_t)count);
    return true;
}

bool ExtentsOverlap(uint32_t startA, uint32_t sizeA, uint32_t startB, uint32_t sizeB)
{
    if (sizeA == 0 || sizeB == 0)
        return false;
    uint64_t endA = (uint64_t)startA + sizeA, endB = (uint64_t)startB + sizeB;
    return startA < endB && startB < endA;
}

bool FisRecordsSound(const FIS_DIR_ENTRY *pFis, int count, uint64_t flashEnd)
{
    for (int i = 0; i < count; ++i) {
        const FIS_DIR_ENTRY &a = pFis[i];
        if ((uint64_t)a.flash_base + a.size > flashEnd) {
            FLASH_LOG("[%s] 0x%08X+0x%X leaves the flash (end 0x%llX)", FisName(a).c_str(),
                      a.flash_base, a.size, (unsigned long long)flashEnd);
            return false;
        }
        for (int j = i + 1; j < count; ++j) {
            const FIS_DIR_ENTRY &b = pFis[j];
            if (ExtentsOverlap(a.flash_base, a.size, b.flash_base, b.size)) {
                FLASH_LOG("[%s] 0x%08X+0x%X overlaps [%s] 0x%08X+0x%X", FisName(a).c_str(),
                          a.flash_base, a.size, FisName(b).c_str(), b.flash_base, b.size);
                return false;
            }
        }
    }
    return true;
}

namespace {

// Names match without regard to case, as the plan's look-ups do.
int FindByName(const std::vector<FIS_DIR_ENTRY> &recs, const std::string &name)
{
    for (size_t i = 0; i < recs.size(); ++i) {
        if (strcasecmp(FisName(recs[i]).c_str(), name.c_str()) == 0)
            return (int)i;
    }
    return -1;
}

bool SameRecord(const FIS_DIR_ENTRY &rec, const FisTarget &t)
{
    return rec.flash_base == t.start && rec.size == t.size && rec.data_length == t.datalen;
}

// True when the target's new extent is clear of every record but its own.
bool Clear(const std::vector<FIS_DIR_ENTRY> &recs, int own, const FisTarget &t)
{
    for (size_t i = 0; i < recs.size(); ++i) {
        if ((int)i != own && ExtentsOverlap(t.start, t.size, recs[i].flash_base, recs[i].size))
            return false;
    }
    return true;
}

// The request names the record as the record spells itself.
int SetFisEntry(const FIS_DIR_ENTRY &rec, const FisTarget &t)
{
    VELM_MTD_FIS_ENTRY entry;
    memset(&entry, 0, sizeof(entry));
    snprintf(entry.name, sizeof(entry.name), "%s", FisName(rec).c_str());
    entry.flash_base = t.start;
    entry.size = t.size;
    entry.data_length = t.datalen;
    return VELMMTDModifyFISEntry(RootedDevice(gszDevMtdPartition).c_str(), &entry);
}

}  // namespace

// Each pass rewrites every record whose new place is clear of the others as they stand;
// records keep their order on the flash, so some record is always clear until all are done.
int ApplyFisRecords(const std::vector<FisTarget> &targets, const char *szFunc)
{
    if (targets.empty())
        return 0;
    std::vector<FIS_DIR_ENTRY> recs;
    if (!ReadFisRecords(RootedDevice(gszDevMtdPartition), recs)) {
        VLIBCLog(LOG_ERR, "%s: fail to read the FIS directory", szFunc);
        return -1;
    }
    std::vector<bool> done(targets.size(), false);
    for (bool moved = true; moved;) {
        moved = false;
        for (size_t t = 0; t < targets.size(); ++t) {
            int own = FindByName(recs, targets[t].name);
            if (done[t] || (own >= 0 && SameRecord(recs[own], targets[t]))) {
                done[t] = true;
                continue;
            }
            if (!Clear(recs, own, targets[t]))
                continue;
            if (own < 0 || SetFisEntry(recs[own], targets[t]) != 0) {
                VLIBCLog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", szFunc);
                return -1;
            }
            recs[own].flash_base = targets[t].start;
            recs[own].size = targets[t].size;
            recs[own].data_length = targets[t].datalen;
            done[t] = moved = true;
        }
    }
    for (size_t t = 0; t < targets.size(); ++t) {
        if (!done[t]) {
            VLIBCLog(LOG_ERR, "%s: the record of [%s] cannot be rewritten without an overlap",
                     szFunc, targets[t].name.c_str());
            return -1;
        }
    }
    return 0;
}

}  // namespace updtflash
