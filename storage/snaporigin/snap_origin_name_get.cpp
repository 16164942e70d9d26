/*
 * Turns a volume reference into the name of its snapshot-origin target, so "/volume12" gives
 * "vol12-origin". References of another form, such as "/volume012" or "/volume1/x", give null.
 */
#include <ctype.h>
#include <limits.h>
#include <string.h>

#include "snap_origin_int.hpp"
#include "vlib/strutil.h"

namespace {

/* The N of exactly "/volume<N>" with N >= 1 written without sign or leading zero; -1. */
int VolumeNumber(const char *szReference)
{
    static const char kPrefix[] = "/volume";
    if (!szReference || strncmp(szReference, kPrefix, sizeof(kPrefix) - 1) != 0)
        return -1;
    const char *digits = szReference + sizeof(kPrefix) - 1;
    if (*digits < '1' || *digits > '9')
        return -1;
    long long n = 0;
    for (const char *p = digits; *p; ++p) {
        if (!isdigit((unsigned char)*p))
            return -1;
        n = n * 10 + (*p - '0');
        // Checked after each digit, so n cannot overflow however long the text: 2147483647 passes,
        // 2147483648 is refused.
        if (n > INT_MAX)
            return -1;
    }
    return (int)n;
}

}  // namespace

char *SnapOriginNameGet(const char *szReference)
{
    int n = VolumeNumber(szReference);
    return n >= 1 ? VLIBCStrGet("vol%d-origin", n) : nullptr;
}
