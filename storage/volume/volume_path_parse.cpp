/*
 * Reduces a path to the root of its volume and tells the kind of volume, so /volume3/photo/a gives
 * /volume3 and the internal type. Each accepted form has a matcher that takes its own copy of the
 * cursor, so a failed try uses up nothing and the next one starts at the beginning again. A
 * matcher writes the root only once the whole form has fitted. A path that fits no form gives -1
 * with no error code set and leaves the output as it was.
 */
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>

#include "velm/volume.h"
#include "vlib/error.h"

namespace {

// A cursor over the path that reads literals and decimal numbers; every
// number and share word must end a path component (or be followed by the
// literal the form expects), so /volume1abc is not /volume1.
struct Cursor {
    std::string_view rest;

    bool Lit(std::string_view text)
    {
        // substr stops at the end of the text, so a path shorter than the literal compares unequal
        // instead of being read past its end.
        if (rest.substr(0, text.size()) != text)
            return false;
        rest.remove_prefix(text.size());
        return true;
    }
    // A number as the system writes it: no leading zero, so /volume01 is not /volume1.
    bool Num(int &value)
    {
        size_t n = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
            ++n;
        // Nine digits at most keep the value within a 32-bit int, as 999999999 fits and ten digits
        // might not. A single 0 is accepted.
        if (n == 0 || n > 9 || (n > 1 && rest[0] == '0'))
            return false;
        value = 0;
        for (size_t i = 0; i < n; ++i)
            value = value * 10 + (rest[i] - '0');
        rest.remove_prefix(n);
        return true;
    }
    bool ComponentEnd() const { return rest.empty() || rest.front() == '/'; }
};

using Root = std::string;

// The snapshot's suffix is part of the root: /volume1.snap_2/x gives /volume1.snap_2, not
// /volume1.
bool Snapshot(Cursor c, Root &root)
{
    int n, m;
    if (!c.Lit("/volume") || !c.Num(n) || !c.Lit(".snap_") || !c.Num(m) || !c.ComponentEnd())
        return false;
    root = "/volume" + std::to_string(n) + ".snap_" + std::to_string(m);
    return true;
}

bool Numbered(Cursor c, const char *prefix, Root &root)
{
    int n;
    // The digit must follow the prefix at once, so "/volume" does not take /volumeX1 or
    // /volumeUSB1.
    if (!c.Lit(prefix) || !c.Num(n) || !c.ComponentEnd())
        return false;
    root = prefix + std::to_string(n);
    return true;
}

// /volumeUSB<N>/usbshare<A>-<B> and /volumeSATA<N>/satashare<A>-<B>
bool ExternalShareNumbered(Cursor c, const char *prefix, const char *word, Root &root)
{
    int n, a, b;
    if (!c.Lit(prefix) || !c.Num(n) || !c.Lit("/") || !c.Lit(word) || !c.Num(a) || !c.Lit("-") ||
        !c.Num(b) || !c.ComponentEnd())
        return false;
    // Rebuilding from the parsed numbers gives the same text as the input, since leading zeros
    // were refused.
    root = prefix + std::to_string(n) + "/" + word + std::to_string(a) + "-" + std::to_string(b);
    return true;
}

// /volumeUSB<N>/usbshare and /volumeSATA<N>/satashare
bool ExternalShare(Cursor c, const char *prefix, const char *word, Root &root)
{
    int n;
    // The word must end the component, so /volumeUSB1/usbshare1, with one number and no dash, fits
    // neither this form nor the numbered one.
    if (!c.Lit(prefix) || !c.Num(n) || !c.Lit("/") || !c.Lit(word) || !c.ComponentEnd())
        return false;
    root = prefix + std::to_string(n) + "/" + word;
    return true;
}

// /volumeSATA/satashare<A>-<B>
bool SataBareNumbered(Cursor c, Root &root)
{
    int a, b;
    if (!c.Lit("/volumeSATA/satashare") || !c.Num(a) || !c.Lit("-") || !c.Num(b) ||
        !c.ComponentEnd())
        return false;
    root = "/volumeSATA/satashare" + std::to_string(a) + "-" + std::to_string(b);
    return true;
}

bool SataBare(Cursor c, Root &root)
{
    // Here /volumeSATA has no number of its own, which is why the ExternalShare forms cannot match
    // it.
    if (!c.Lit("/volumeSATA/satashare") || !c.ComponentEnd())
        return false;
    root = "/volumeSATA/satashare";
    return true;
}

}  // namespace

int VELMVolumePathParse(const char *szPath, VOLUME_PATH_INFO *pInfo)
{
    if (!szPath || !pInfo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const Cursor c{szPath};
    Root root;
    int type;
    // The forms exclude each other, so the order of the tests does not change the result; || stops
    // at the first match and root holds that one.
    if (Snapshot(c, root) || Numbered(c, "/volume", root))
        type = VOLUME_TYPE_INTERNAL;
    else if (Numbered(c, "/volumeX", root))
        type = VOLUME_TYPE_INTERNALX;
    else if (ExternalShareNumbered(c, "/volumeUSB", "usbshare", root) ||
             ExternalShare(c, "/volumeUSB", "usbshare", root))
        type = VOLUME_TYPE_USB;
    else if (ExternalShareNumbered(c, "/volumeSATA", "satashare", root) ||
             ExternalShare(c, "/volumeSATA", "satashare", root) || SataBareNumbered(c, root) ||
             SataBare(c, root))
        type = VOLUME_TYPE_SATA;
    else
        return -1;
    snprintf(pInfo->szVolPath, sizeof(pInfo->szVolPath), "%s", root.c_str());
    pInfo->volType = type;
    return 0;
}
