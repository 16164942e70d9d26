// A text field of the identify data: the drive sends each pair of characters swapped,
// whatever the host, and pads the field with blanks.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include "velm/smart.h"

void SmartIdStringFormat(char *szOut, const void *field, int length)
{
    if (!szOut)
        return;
    szOut[0] = '\0';
    if (!field || length <= 0)
        return;
    const auto *in = static_cast<const uint8_t *>(field);
    int n = length < 64 ? length : 64;
    char text[65];
    for (int i = 0; i < n; i += 2) {
        if (i + 1 < n) {
            text[i] = (char)in[i + 1];
            text[i + 1] = (char)in[i];
        } else {
            text[i] = (char)in[i];
        }
    }
    text[n] = '\0';
    const char *begin = text;
    while (*begin && isspace((unsigned char)*begin))
        ++begin;
    size_t len = strlen(begin);
    while (len > 0 && isspace((unsigned char)begin[len - 1]))
        --len;
    memcpy(szOut, begin, len);
    szOut[len] = '\0';
}
