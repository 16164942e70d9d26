/*
 * Reads one line of pvs output into a record. NextField cuts the fields off the front one at a
 * time, and the record is written only after the whole line has passed the checks.
 */
#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>

#include "lvm_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// The next field up to '|' (empty fields keep their place).
std::string_view NextField(std::string_view &rest)
{
    size_t bar = rest.find('|');
    std::string_view field = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    return field;
}

}  // namespace

int VELMLvmPVParseLine(const char *szLine, LVM_PV_SB *pPV)
{
    if (!szLine || !pPV || strlen(szLine) < 2) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    // Skips the two characters of indentation; the length check above keeps this inside the
    // string.
    std::string_view rest(szLine + 2);
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    std::string_view pv = NextField(rest);
    std::string_view vg = NextField(rest);
    std::string_view uuid = NextField(rest);
    bool four = !rest.empty();
    std::string_view count = NextField(rest);
    // A line of four fields with a count: one cut short would give a volume without its group.
    uint64_t pvs = 0;
    // The INT32_MAX bound keeps the cast to pvCount exact.
    if (!four || !rest.empty() || pv.empty() || !velm::LvmNumber(count, pvs) || pvs > INT32_MAX) {
        VLOG_ERR("Bad pv line '%s'", szLine);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    velm::LvmCopy(pPV->szPVPath, sizeof(pPV->szPVPath), pv);
    pPV->szVGPath[0] = '\0';
    // "/dev/" takes 5 bytes and the strict comparison leaves one for the terminator. "vg1" becomes
    // "/dev/vg1"; a group name not starting with "vg" leaves the path empty.
    if (vg.substr(0, 2) == "vg" && vg.size() + 5 < sizeof(pPV->szVGPath)) {
        memcpy(pPV->szVGPath, "/dev/", 5);
        velm::LvmCopy(pPV->szVGPath + 5, sizeof(pPV->szVGPath) - 5, vg);
    }
    velm::LvmCopy(pPV->szVGUUID, sizeof(pPV->szVGUUID), uuid);
    pPV->pvCount = (int32_t)pvs;
    return 0;
}
