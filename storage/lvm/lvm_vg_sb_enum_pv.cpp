/*
 * Lists the physical volumes of one group by pushing each device path that vgs prints onto the
 * caller's list. Paths pushed before a failure stay there, and a group with no lines still returns
 * 0, so callers check nItem themselves.
 */
#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "storage_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

const char kVgs[] = "/sbin/vgs";

// The tool indents every line by two characters.
constexpr size_t kIndent = 2;

int EnumPV(const char *szVGPath, PVLIB_SZLIST *ppList)
{
    const std::vector<std::string> args = {"--noheading", "-o", "pv_name",
                                           velm::LvmDeviceArg(szVGPath)};
    std::string out;
    if (!velm::LvmCapture(kVgs, args, out)) {
        VLOG_ERR("Failed to do '%s'", velm::LvmCommandText(kVgs, args).c_str());
        return -1;
    }
    for (const std::string &line : velm::OutputLines(out)) {
        // A line with nothing past the indentation names no device; "  /dev/md2" is pushed as
        // "/dev/md2".
        if (line.size() <= kIndent)
            continue;
        if (VLIBCSzListPush(ppList, line.c_str() + kIndent) < 0)
            return -1;
    }
    return 0;
}

}  // namespace

int VELMLvmVGSBEnumPV(const char *szVGPath, PVLIB_SZLIST *ppList)
{
    // The list must already be allocated, as nothing here creates one.
    if (!szVGPath || !ppList || !*ppList) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    try {
        return EnumPV(szVGPath, ppList);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
