/*
 * Lists the logical volumes of one group by asking vgs for their name, UUID and size and building
 * a record from each row. The records gather in a private list that joins the caller's only after
 * the last row has parsed, so a failed row leaves the caller's list as it was.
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

const char kVgs[] = "/sbin/vgs";

int EnumLV(const char *szVGPath, LVM_LV_INFO **ppList)
{
    // Sizes come in bytes without a unit letter, so 1 GiB reads as 1073741824 and LvmNumber needs
    // no suffix.
    const std::vector<std::string> args = {"--noheading", velm::LvmDeviceArg(szVGPath),
                                           "-o",          "lv_name,lv_uuid,lv_size",
                                           "--units",     "b",
                                           "--nosuffix",  "--separator",
                                           "|"};
    std::string out;
    if (!velm::LvmCapture(kVgs, args, out)) {
        VLOG_ERR("Failed to do '%s'", velm::LvmCommandText(kVgs, args).c_str());
        return -1;
    }
    LVM_LV_INFO *pList = nullptr;
    for (const std::string &line : velm::OutputLines(out)) {
        // "  volume_1|abc|4096" gives the three fields "volume_1", "abc" and "4096".
        std::vector<std::string> f = velm::LvmSplitAny(line, " \t|");
        // A group without volumes prints a row of empty volume fields.
        if (f.empty())
            continue;
        uint64_t size = 0;
        if (f.size() != 3 || !velm::LvmNumber(f[2], size)) {
            VLOG_ERR("Failed to get lv_name lv_uuid from '%s'", line.c_str());
            VLIB_ERR(VLIB_ERR_MALFORMED);
            VELMLvmLVInfoListFree(pList);
            return -1;
        }
        LVM_LV_INFO *pLV = VELMLvmLVInfoAlloc();
        if (!pLV) {
            VLOG_ERR("Failed to alloc lv info for '%s'", line.c_str());
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            VELMLvmLVInfoListFree(pList);
            return -1;
        }
        velm::LvmCopy(pLV->szName, sizeof(pLV->szName), f[0]);
        // For "/dev/vg1" and "volume_1" this is "/dev/vg1/volume_1".
        velm::LvmCopy(pLV->szPath, sizeof(pLV->szPath), std::string(szVGPath) + "/" + f[0]);
        velm::LvmCopy(pLV->szUUID, sizeof(pLV->szUUID), f[1]);
        pLV->ullSize = size;
        VELMLvmLVInfoListAppend(&pList, pLV);
    }
    // A group without volumes leaves pList null; the append then does nothing and the call still
    // succeeds.
    VELMLvmLVInfoListAppend(ppList, pList);
    return 0;
}

}  // namespace

int VELMLvmVGSBEnumLV(const char *szVGPath, LVM_LV_INFO **ppList)
{
    if (!szVGPath || !ppList) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    try {
        return EnumLV(szVGPath, ppList);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
