// The parts of a dotted IPv4 text, read the way every reader of the files written from
// them reads an address: a decimal number of 0 to 255 each, without blanks, signs or a
// leading zero (inet_pton refuses 010.0.0.5; the C library's base would read it as 8, and
// 0x0a as 10, and skip the blanks of "10.0.0.\n5", which a settings line then breaks on).
#include <string.h>

#include "velm/net.h"
#include "vlib/error.h"

/* The number at p: 1 to 3 digits, no leading zero unless it is 0 itself, at most 255.
 * Its length, or 0 when none stands there. */
static size_t ReadOctet(const char *p, int *pValue)
{
    size_t n = 0;
    int value = 0;
    while (n < 3 && p[n] >= '0' && p[n] <= '9') {
        value = value * 10 + (p[n] - '0');
        n++;
    }
    if (n == 0 || (n > 1 && p[0] == '0') || (p[n] >= '0' && p[n] <= '9') || value > 255)
        return 0;
    *pValue = value;
    return n;
}

int VLIBNetSepIP(const char *szText, int *pOut)
{
    if (!szText || !pOut) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    if (strlen(szText) >= 32) {
        VLIB_ERR(VLIB_NET_ERR_FORMAT);
        return 0;
    }
    const char *p = szText;
    for (int i = 0; i < 4; i++) {
        size_t n = ReadOctet(p, &pOut[i]);
        if (n == 0) {
            VLIB_ERR(VLIB_NET_ERR_FORMAT);
            return i;
        }
        p += n;
        if (i == 3) {
            if (*p != '\0') {
                VLIB_ERR(VLIB_NET_ERR_FORMAT);
                return 3;
            }
            return 4;
        }
        if (*p == '\0')
            return i + 1;
        if (*p != '.') {
            VLIB_ERR(VLIB_NET_ERR_FORMAT);
            return i + 1;
        }
        ++p;
        if (*p == '\0')
            return i + 1;
    }
    return 4;
}
