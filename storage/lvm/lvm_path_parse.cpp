/*
 * Splits a path such as "/dev/vg1/volume_1" into group number, group name, group path and volume
 * name. All checks in Parse come before the first write, so a rejected path leaves the caller's
 * struct untouched.
 */
#include <stdio.h>
#include <string.h>

#include <string_view>

#include "lvm_int.hpp"
#include "velm/lvm.h"
#include "vlib/log.h"

namespace {

constexpr size_t kMaxLVName = 256;

// "/dev/vg" and a number, then nothing or '/' and one volume name (no further component).
bool Parse(std::string_view path, LVM_PATH_INFO *pInfo)
{
    constexpr std::string_view kPrefix = "/dev/vg";
    if (path.substr(0, kPrefix.size()) != kPrefix)
        return false;
    std::string_view rest = path.substr(kPrefix.size());
    // If only digits follow the prefix, this is npos: num takes them all and lv stays empty, which
    // means a bare group path.
    size_t digits = rest.find_first_not_of("0123456789");
    std::string_view num = rest.substr(0, digits);
    // Nine digits reach at most 999999999, which fits a 32-bit int.
    if (num.empty() || num.size() > 9)
        return false;
    std::string_view lv = digits == std::string_view::npos ? "" : rest.substr(digits);
    if (!lv.empty()) {
        if (lv[0] != '/')
            return false;
        lv.remove_prefix(1);
        if (lv.empty() || lv.size() > kMaxLVName || lv == "." || lv == ".." ||
            lv.find_first_of("/ \t\r\n") != std::string_view::npos)
            return false;
    }
    // Zeroing also gives vgNum the 0 that the digit loop starts from: "12" goes 0, 1, 12.
    memset(pInfo, 0, sizeof(*pInfo));
    for (char c : num)
        pInfo->vgNum = pInfo->vgNum * 10 + (c - '0');
    snprintf(pInfo->szVGName, sizeof(pInfo->szVGName), "vg%d", pInfo->vgNum);
    snprintf(pInfo->szVGPath, sizeof(pInfo->szVGPath), "/dev/vg%d", pInfo->vgNum);
    velm::LvmCopy(pInfo->szLVName, sizeof(pInfo->szLVName), lv);
    return true;
}

}  // namespace

int VELMLvmPathParse(const char *szPath, LVM_PATH_INFO *pInfo)
{
    if (!szPath || !pInfo) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    if (!Parse(szPath, pInfo)) {
        VLOG_ERR("Unsupported vg path: %s", szPath);
        return -1;
    }
    return 0;
}
