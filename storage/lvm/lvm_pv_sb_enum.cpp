/*
 * Lists the machine's physical volumes by parsing each line of pvs output into a record and
 * pushing it onto a list. It is all or nothing: one bad line frees what was built and returns -1
 * with *ppList unchanged. Otherwise it returns the count, and the caller frees the list with
 * VELMLvmPVSBListFree.
 */
#include <stdlib.h>

#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "storage_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

const char kPvs[] = "/sbin/pvs";

int Enum(LVM_PV_SB_LIST **ppList)
{
    const std::vector<std::string> args = {"--noheading", "-o", "pv_name,vg_name,vg_uuid,pv_count",
                                           "--separator", "|"};
    std::string out;
    if (!velm::LvmCapture(kPvs, args, out)) {
        VLOG_ERR("Failed to do '%s'", velm::LvmCommandText(kPvs, args).c_str());
        return -1;
    }
    LVM_PV_SB_LIST *pList = nullptr;
    int count = 0;
    for (const std::string &line : velm::OutputLines(out)) {
        // Lines shorter than the tool's indentation hold no volume.
        if (line.size() <= 2)
            continue;
        LVM_PV_SB *pPV = (LVM_PV_SB *)calloc(1, sizeof(*pPV));
        if (!pPV) {
            VLOG_ERR("Failed to calloc, errno=%m");
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            VELMLvmPVSBListFree(pList);
            return -1;
        }
        // The list owns pPV only once the push has worked, so on failure the record is freed apart
        // from the list.
        if (VELMLvmPVParseLine(line.c_str(), pPV) != 0 || VELMLvmPVSBListPush(&pList, pPV) != 0) {
            free(pPV);
            VELMLvmPVSBListFree(pList);
            return -1;
        }
        ++count;
    }
    *ppList = pList;
    // No volumes is a success: 0 with a null list.
    return count;
}

}  // namespace

int VELMLvmPVSBEnum(LVM_PV_SB_LIST **ppList)
{
    if (!ppList) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    try {
        return Enum(ppList);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
