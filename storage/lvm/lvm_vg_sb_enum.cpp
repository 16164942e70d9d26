#include <stdlib.h>

#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "storage_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace {

const char kVgs[] = "/sbin/vgs";

// One group line: name, UUID, size, free and extent size, split at blanks and '|'; each
// number carries the unit letter "B". A line that does not read so is no group the tool
// left out: the listing was cut or garbled, and fails.
bool LvmVGSBParseLine(const std::string &line, LVM_VG_SB *pVG)
{
    std::vector<std::string> f = velm::LvmSplitAny(line, " \t|");
    if (f.size() != 5 || !velm::LvmNumber(f[2], pVG->ullSize, 'B') || !velm::LvmNumber(f[3], pVG->ullFree, 'B') ||
        !velm::LvmNumber(f[4], pVG->ullExtentSize, 'B')) {
        VLOG_ERR("Failed to parse vg line '%s'", line.c_str());
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return false;
    }
    velm::LvmCopy(pVG->szName, sizeof(pVG->szName), f[0]);
    velm::LvmCopy(pVG->szPath, sizeof(pVG->szPath), "/dev/" + f[0]);
    velm::LvmCopy(pVG->szUUID, sizeof(pVG->szUUID), f[1]);
    return true;
}

// Reads one group's physical and logical volumes; false fails the enumeration.
bool FillGroup(LVM_VG_SB *pVG)
{
    int rc = VELMLvmVGSBEnumPV(pVG->szPath, &pVG->pPVList);
    if (rc != 0 || pVG->pPVList->nItem == 0) {
        std::string cmd = velm::LvmCommandText(kVgs, {"--noheading", "-o", "pv_name", pVG->szPath});
        VLOG_ERR("Failed to get pv by doing '%s'", cmd.c_str());
        if (rc == 0)
            VLIB_ERR(VLIB_ERR_MALFORMED);
        return false;
    }
    return VELMLvmVGSBEnumLV(pVG->szPath, &pVG->pLVList) == 0;
}

int Enum(LVM_VG_SB_LIST **ppList)
{
    const std::vector<std::string> args = {"--noheading",
                                           "-o",
                                           "vg_name,vg_uuid,vg_size,vg_free,vg_extent_size",
                                           "--separator",
                                           "|",
                                           "--unit",
                                           "b"};
    std::string out;
    if (!velm::LvmCapture(kVgs, args, out)) {
        VLOG_ERR("Failed to do '%s'", velm::LvmCommandText(kVgs, args).c_str());
        return -1;
    }
    LVM_VG_SB_LIST *pList = nullptr;
    int count = 0;
    for (const std::string &line : velm::OutputLines(out)) {
        if (velm::LvmBlankLine(line))
            continue;
        LVM_VG_SB *pVG = VELMLvmVGSBAlloc();
        if (!pVG) {
            VLOG_ERR("Failed to calloc for '%s', errno=%m", line.c_str());
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            VELMLvmVGSBListFree(pList);
            return -1;
        }
        if (!LvmVGSBParseLine(line, pVG) || !FillGroup(pVG)) {
            VELMLvmVGSBFree(pVG);
            VELMLvmVGSBListFree(pList);
            return -1;
        }
        // A group left out of the list would read as a group that is gone.
        LVM_VG_SB_LIST *pNode = (LVM_VG_SB_LIST *)calloc(1, sizeof(*pNode));
        if (!pNode) {
            VLOG_ERR("Failed to calloc, errno=%m");
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            VELMLvmVGSBFree(pVG);
            VELMLvmVGSBListFree(pList);
            return -1;
        }
        pNode->pVG = pVG;
        pNode->pNext = pList;
        pList = pNode;
        ++count;
    }
    *ppList = count > 0 ? pList : nullptr;
    return count;
}

}  // namespace

int VELMLvmVGSBEnum(LVM_VG_SB_LIST **ppList)
{
    if (!ppList) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    if (!VLIBCConfSupportRaid())
        return 0;
    try {
        return Enum(ppList);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
