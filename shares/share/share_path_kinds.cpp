/*
 * Judges volume and share paths by their text. VolumePathIsClean walks a path component by
 * component: each must pass ComponentClean, and the first must also name a volume. SharePathLineOk
 * builds on that with stricter rules, while the two device tests look at the prefix first.
 */
#include <string.h>

#include <string_view>

#include "share_int.hpp"
#include "velm/volume.h"

namespace velm {

namespace {

/* Decimal digits of one spelling: no leading zero, at most nine. */
bool Number(std::string_view &rest)
{
    size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
        ++n;
    // Refuses "0" and "01"; rest is cut only on success.
    if (n == 0 || n > 9 || rest[0] == '0')
        return false;
    rest.remove_prefix(n);
    return true;
}

/* "volume" N, "volume" N ".snap_" M, "volumeX" N, "volumeUSB" N, "volumeSATA" N or
 * "volumeSATA" alone (the bare eSATA form "/volumeSATA/satashare..."). */
bool VolumeComponent(std::string_view c)
{
    constexpr std::string_view base = "volume";
    if (c.substr(0, base.size()) != base)
        return false;
    c.remove_prefix(base.size());
    if (c == "SATA")
        return true;
    for (std::string_view kind : {"X", "USB", "SATA"}) {
        if (c.substr(0, kind.size()) == kind) {
            c.remove_prefix(kind.size());
            // A matched kind settles the answer: "volumeUSB12" leaves "12", then nothing, and
            // passes, while "volumeUSB1.snap_2" fails.
            return Number(c) && c.empty();
        }
    }
    if (!Number(c))
        return false;
    constexpr std::string_view snap = ".snap_";
    if (c.substr(0, snap.size()) == snap) {
        c.remove_prefix(snap.size());
        return Number(c) && c.empty();
    }
    return c.empty();
}

bool ComponentClean(std::string_view c)
{
    // The empty test must come first, since front() and back() need a character.
    if (c.empty() || c == "." || c == ".." || c.front() == ' ' || c.back() == ' ')
        return false;
    // Unsigned, so that UTF-8 bytes above 0x7F do not compare as negative and get refused.
    for (unsigned char b : c)
        if (b < 0x20 || b == 0x7F)
            return false;
    return true;
}

}  // namespace

bool VolumePathIsClean(const char *szPath)
{
    if (!szPath || szPath[0] != '/' || strlen(szPath) > kSharePathMax)
        return false;
    std::string_view rest(szPath + 1);
    for (bool first = true;; first = false) {
        size_t slash = rest.find('/');
        // Without a slash this takes the whole rest. "/volume1/a/" ends in an empty component and
        // is refused, as is a double slash.
        std::string_view c = rest.substr(0, slash);
        if (!ComponentClean(c) || (first && !VolumeComponent(c)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

bool SharePathLineOk(const char *szPath)
{
    // The first test also keeps null away from strchr and strstr.
    return VolumePathIsClean(szPath) && !strchr(szPath, '%') && !strstr(szPath, "  ");
}

bool SharePathIsOnESATA(const char *szPath)
{
    return szPath && strncmp(szPath, "/volumeSATA", 11) == 0;
}

bool SharePathIsWholeUSBVolume(const char *szPath)
{
    if (!szPath || strncmp(szPath, "/volumeUSB", 10) != 0)
        return false;
    VOLUME_PATH_INFO info = {};
    return VELMVolumePathParse(szPath, &info) >= 0 && strcmp(info.szVolPath, szPath) == 0;
}

}  // namespace velm
