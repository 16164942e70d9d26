// Merging the chips of one enclosure into one unit: the master's host becomes the unit,
// the other chips are chained behind it by "EMID", so that the unit lists its disks in
// enclosure order.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "ebox_int.hpp"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/strutil.h"
#include "vlib/walk.hpp"

namespace {

struct Pending {
    EBOX_HOST_INFO *host;
    int emid;
};

// The unit sequence: the first disk name of each unit in the order units are numbered.
// false when a sequence is present but cannot be taken in.
bool LoadSequence(PVLIB_SZLIST *ppSeq)
{
    *ppSeq = nullptr;
    char value[128];
    if (vlib::TmpGetKeyValue("/tmp/eunitseq", "eunitseq", value, sizeof(value)) <= 0)
        return true;
    *ppSeq = VLIBCSzListAlloc(512);
    if (!*ppSeq) {
        VLOG_ERR("no mem space available.");
        return false;
    }
    if (VLIBCStrSep(value, ",", ppSeq) < 0) {
        VLOG_ERR("failed to parse host sequence.");
        VLIBCSzListFree(*ppSeq);
        *ppSeq = nullptr;
        return false;
    }
    return true;
}

// A sequence item names the disk when it is the disk's whole name (a partition number
// may follow): "sdb" does not name "sdba".
bool ItemNames(const char *szItem, const char *szDisk)
{
    size_t len = strlen(szItem);
    return len > 0 && strncmp(szDisk, szItem, len) == 0 &&
           (szDisk[len] == '\0' || isdigit((unsigned char)szDisk[len]));
}

bool SplitDevices(EBOX_HANDLE *pChip, PVLIB_SZLIST *ppList)
{
    char list[128];
    return VELMEBoxDeviceListGet(pChip, list, sizeof(list)) && VLIBCStrSep(list, ",", ppList) >= 0;
}

bool NumberUnit(EBOX_HOST_INFO *pUnit, const VLIB_SZLIST *pSeq)
{
    if (!pSeq)
        return true;
    const char *first = pUnit->pDeviceList->nItem > 0 ? VLIBCSzListGet(pUnit->pDeviceList, 0) : nullptr;
    if (!first)
        return false;
    if (strncmp(first, "/dev/", 5) == 0)
        first += 5;
    pUnit->unitSeq = 0;
    for (int i = 0; i < pSeq->nItem; ++i) {
        if (ItemNames(VLIBCSzListGet(pSeq, i), first)) {
            pUnit->unitSeq = i + 1;
            break;
        }
    }
    return true;
}

EBOX_HOST_INFO *MakeUnit(const EBOX_HOST_INFO *pMaster, const VLIB_SZLIST *pSeq)
{
    EBOX_HOST_INFO *unit = (EBOX_HOST_INFO *)calloc(1, sizeof(EBOX_HOST_INFO));
    if (!unit)
        return nullptr;
    memcpy(unit->szVendorId, pMaster->szVendorId, sizeof(unit->szVendorId));
    memcpy(unit->szDeviceId, pMaster->szDeviceId, sizeof(unit->szDeviceId));
    memcpy(unit->szHostPath, pMaster->szHostPath, sizeof(unit->szHostPath));
    unit->hostNo = pMaster->hostNo;
    unit->deepSleep = pMaster->deepSleep;
    unit->unitSeq = 1;
    bool ok = VELMEBoxUnitHandleGet(unit->szHostPath, &unit->handle, unit->hostNo) &&
              VELMEBoxHandleGet(unit->szHostPath, unit->handle.pNext, unit->hostNo) &&
              (unit->pDeviceList = VLIBCSzListAlloc(512)) != nullptr &&
              SplitDevices(&unit->handle, &unit->pDeviceList) && NumberUnit(unit, pSeq);
    if (!ok) {
        VELMEBoxHostInfoListFree(unit);
        return nullptr;
    }
    return unit;
}

// The first unit whose master chip has the same value of szKey as the chip.
EBOX_HOST_INFO *UnitOf(EBOX_HOST_INFO *pUnits, const char *szKey, const char *szValue)
{
    for (EBOX_HOST_INFO *unit = pUnits; unit; unit = unit->pNext) {
        char other[EBOX_ID_MAX];
        if (unit->handle.pNext && VELMEBoxInfoKeyGet(szKey, unit->handle.pNext->szInfoPath, other, sizeof(other)) &&
            strcmp(other, szValue) == 0)
            return unit;
    }
    return nullptr;
}

bool AttachTo(EBOX_HOST_INFO *pUnit, EBOX_HANDLE *pChip)
{
    if (!pUnit || !SplitDevices(pChip, &pUnit->pDeviceList))
        return false;
    EBOX_HANDLE **end = &pUnit->handle.pNext;
    while (*end)
        end = &(*end)->pNext;
    *end = pChip;
    return true;
}

// Chips of one enclosure hang on one SATA host; the port number is the fallback.
void Attach(EBOX_HOST_INFO *pUnits, const EBOX_HOST_INFO *pHost)
{
    EBOX_HANDLE *chip = (EBOX_HANDLE *)calloc(1, sizeof(EBOX_HANDLE));
    if (!chip)
        return;
    char sata[EBOX_ID_MAX], port[EBOX_ID_MAX];
    bool attached = VELMEBoxHandleGet(pHost->szHostPath, chip, pHost->hostNo) &&
                    VELMEBoxSataHostGet(chip, sata, sizeof(sata)) &&
                    (AttachTo(UnitOf(pUnits, "sata_host", sata), chip) ||
                     (VELMEBoxPortNoGet(chip, port, sizeof(port)) &&
                      AttachTo(UnitOf(pUnits, "port_no", port), chip)));
    if (!attached)
        free(chip);
}

// Inserted after the records of an equal "EMID".
bool AddPending(std::vector<Pending> &pending, EBOX_HOST_INFO *pHost)
{
    char emid[EBOX_ID_MAX];
    if (!VELMEBoxInfoKeyGet("EMID", pHost->handle.szInfoPath, emid, sizeof(emid))) {
        VLOG_ERR("Failed to get EMID of %s", pHost->szHostPath);
        return false;
    }
    Pending rec{pHost, atoi(emid)};
    auto at = pending.begin();
    while (at != pending.end() && at->emid <= rec.emid)
        ++at;
    pending.insert(at, rec);
    return true;
}

int Merge(EBOX_HOST_INFO *pHosts, EBOX_HOST_INFO **ppUnits, const VLIB_SZLIST *pSeq)
{
    std::vector<Pending> pending;
    EBOX_HOST_INFO **tail = ppUnits;
    int count = 0;
    for (EBOX_HOST_INFO *host = pHosts; host; host = host->pNext) {
        char emid[EBOX_ID_MAX];
        bool master = VELMEBoxHostInfoDeviceEmidGet(&host->handle, emid, sizeof(emid)) &&
                      strcmp(emid, "0") == 0;
        if (!master) {
            AddPending(pending, host);
            continue;
        }
        EBOX_HOST_INFO *unit = MakeUnit(host, pSeq);
        if (!unit) {
            VLOG_ERR("failed to merge host %u", (unsigned)host->hostNo);
            continue;
        }
        *tail = unit;
        tail = &unit->pNext;
        ++count;
    }
    if (*ppUnits) {
        for (const Pending &rec : pending)
            Attach(*ppUnits, rec.host);
    }
    return count;
}

}  // namespace

int VELMEBoxHostInfoMerge(EBOX_HOST_INFO *pHosts, EBOX_HOST_INFO **ppUnits)
{
    if (!ppUnits)
        return 0;
    *ppUnits = nullptr;
    if (!pHosts)
        return 0;
    PVLIB_SZLIST seq = nullptr;
    if (!LoadSequence(&seq))
        return 0;
    int count = 0;
    try {
        count = Merge(pHosts, ppUnits, seq);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VELMEBoxHostInfoListFree(*ppUnits);
        *ppUnits = nullptr;
        count = 0;
    }
    VLIBCSzListFree(seq);
    return count;
}
