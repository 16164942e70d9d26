/*
 * Asks lvs for one logical volume's UUID and copies the first output line, stripped of blanks,
 * into the caller's buffer.
 */
#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "storage_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

const char kLvs[] = "/sbin/lvs";

int UUIDGet(const char *szLVPath, char *szBuf, int cbBuf)
{
    const std::vector<std::string> args = {"--noheading", "-o", "lv_uuid",
                                           velm::LvmDeviceArg(szLVPath)};
    std::string out;
    if (!velm::LvmCapture(kLvs, args, out)) {
        VLOG_ERR("Failed to do '%s', errno=%m", velm::LvmCommandText(kLvs, args).c_str());
        return -1;
    }
    // An lvs that ends with 0 and prints no UUID gives no answer: an empty UUID taken as the
    // space's key would lose the space's layer line.
    std::vector<std::string> lines = velm::OutputLines(out);
    const std::string line = lines.empty() ? "" : lines[0];
    // For a line "  abc ", b is 2 and e is 4, so substr takes 3 characters from position 2.
    size_t b = line.find_first_not_of(" \t");
    size_t e = line.find_last_not_of(" \t");
    if (b == std::string::npos) {
        VLOG_ERR("'%s' printed no UUID", velm::LvmCommandText(kLvs, args).c_str());
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    velm::LvmCopy(szBuf, (size_t)cbBuf, line.substr(b, e - b + 1));
    return 0;
}

}  // namespace

int VELMLvmLVUUIDGet(const char *szLVPath, char *szBuf, int cbBuf)
{
    // A size of zero or less is refused because the later cast to size_t would turn a negative one
    // into a huge buffer length.
    if (!szLVPath || !szBuf || cbBuf <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Building the strings can throw; the exception ends here and callers see only -1.
    try {
        return UUIDGet(szLVPath, szBuf, cbBuf);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
