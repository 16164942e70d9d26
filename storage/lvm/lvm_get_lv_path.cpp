/*
 * Finds the first logical volume on a physical volume: lists the PVs with pvs, reads the lines in
 * order and builds "/dev/<vg>/<lv>" from the first that names one. VLIB_ERR_NOT_FOUND is kept for
 * a complete listing without a volume, so a caller can tell it from a listing that failed or could
 * not be read.
 */
#include <stdio.h>

#include <string>
#include <string_view>
#include <vector>

#include "lvm_int.hpp"
#include "storage_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

const char kPvs[] = "/sbin/pvs";

// Other and NoVolume let the search go on; Bad and Volume end it.
enum class Line { Other, NoVolume, Bad, Volume };

// A line "pv:vg:lv:origin" of the listing, indented by the tool. Only a line of this very
// PV counts (not one of /dev/md20 for /dev/md2), and a segment of free space names no volume.
Line ReadLine(const std::string &line, const char *szPVPath, std::string &vg, std::string &lv)
{
    std::string_view text(line);
    // On a blank line find_first_not_of gives npos, and the minimum keeps the cut within the text.
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    size_t c1 = text.find(':');
    // Without a colon the whole line is compared, so a line that stops right after this PV's name
    // still matches and is reported as Bad below.
    if (text.substr(0, c1) != szPVPath)
        return Line::Other;
    if (c1 == std::string_view::npos) {
        VLOG_ERR("szBuf=%s", line.c_str());
        return Line::Bad;
    }
    size_t c2 = text.find(':', c1 + 1);
    if (c2 == std::string_view::npos) {
        VLOG_ERR("pvg=%s", std::string(text.substr(c1 + 1)).c_str());
        return Line::Bad;
    }
    // The origin is not used, but the colon before it shows that the LV name is complete.
    size_t c3 = text.find(':', c2 + 1);
    if (c3 == std::string_view::npos) {
        VLOG_ERR("plv=%s", std::string(text.substr(c2 + 1)).c_str());
        return Line::Bad;
    }
    vg = text.substr(c1 + 1, c2 - c1 - 1);
    lv = text.substr(c2 + 1, c3 - c2 - 1);
    // "/dev/md2:vg1:lv1:" gives vg1 and lv1; "/dev/md2:vg1::" has an empty LV name and gives
    // NoVolume.
    return vg.empty() || lv.empty() ? Line::NoVolume : Line::Volume;
}

int GetLVPath(const char *szPVPath, char *szBuf, int cbBuf)
{
    const std::vector<std::string> args = {"-o", "pv_name,vg_name,lv_name,origin", "--noheading",
                                           "--separator", ":"};
    std::string out;
    if (!velm::LvmCapture(kPvs, args, out)) {
        VLOG_ERR("Failed to do '%s'", velm::LvmCommandText(kPvs, args).c_str());
        return -1;
    }
    for (const std::string &line : velm::OutputLines(out)) {
        std::string vg, lv;
        switch (ReadLine(line, szPVPath, vg, lv)) {
        case Line::Bad:
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        case Line::Volume: {
            int n = snprintf(szBuf, (size_t)cbBuf, "/dev/%s/%s", vg.c_str(), lv.c_str());
            // snprintf returns the length without the null, so n equal to cbBuf is already cut:
            // "/dev/vg1/lv" has 11 characters and needs 12 bytes.
            if (n >= 0 && n < cbBuf)
                return 0;
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            return -1;
        }
        // A later line of the same PV may still name a volume, even after one of free space.
        default:
            break;
        }
    }
    // The listing ran whole and names no volume on the PV: that alone is "none".
    VLIB_ERR(VLIB_ERR_NOT_FOUND);
    return -1;
}

}  // namespace

int VELMLvmGetLVPath(const char *szPVPath, char *szBuf, int cbBuf)
{
    // An empty PV path would match a blank line of the listing, so it is refused here.
    if (!szPVPath || !*szPVPath || !szBuf || cbBuf <= 0) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    try {
        return GetLVPath(szPVPath, szBuf, cbBuf);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
