// The control node's answer: the key "gpio" with a hexadecimal value.
#include <ctype.h>
#include <string.h>

#include "ebox_int.hpp"
#include "vlib/kvfile.h"

namespace {

// "0x1F" and "1F" both give 1 * 16 + 15 = 31. A bare "0x" fails, and *pValue is written only on
// success.
bool ParseHex(const char *szText, unsigned *pValue)
{
    const char *p = szText;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    size_t digits = strlen(p);
    // Eight hexadecimal digits fill 32 bits, so a longer text would overflow the value.
    if (digits == 0 || digits > 8)
        return false;
    unsigned value = 0;
    for (; *p; ++p) {
        if (!isxdigit((unsigned char)*p))
            return false;
        value = value * 16 + (unsigned)(isdigit((unsigned char)*p) ? *p - '0' : tolower(*p) - 'a' + 10);
    }
    *pValue = value;
    return true;
}

}  // namespace

// The caller must pass a non-null handle, as szGpioPath is used at once.
int velm::EBoxGpioNodeRead(EBOX_HANDLE *pHandle, unsigned *pValue)
{
    char node[EBOX_PATH_MAX + 256];
    if (!EBoxHostFile(pHandle->szGpioPath, node, sizeof(node)))
        return 0;
    char value[32];
    if (VLIBCFileGetKeyValue(node, "gpio", value, sizeof(value), 0) <= 0)
        return 0;
    return ParseHex(value, pValue) ? 1 : 0;
}
