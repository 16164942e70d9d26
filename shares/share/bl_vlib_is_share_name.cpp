/*
 * Accepts a share name of 1 to 32 characters: ASCII letters and digits, space, '-', '.', '_' and
 * anything beyond ASCII, with no space at either end and no '-' in front.
 */
#include <ctype.h>

#include "velm/share.h"
#include "vlib/unicode.h"

static bool AllowedAscii(unsigned char ch)
{
    return ch == ' ' || ch == '-' || ch == '.' || ch == '_' || isdigit(ch) ||
           (ch < 0x80 && isalpha(ch));
}

int BlVLIBIsShareName(const char *szName)
{
    if (!szName || !*szName || szName[0] == ' ' || szName[0] == '-')
        return 0;
    int nChars = VLIBCUnicodeUTF8StrCountChar(szName);
    if (nChars < 1 || nChars > 32)
        return 0;
    const unsigned char *p = (const unsigned char *)szName;
    for (; *p; p++)
        if (*p < 0x80 && !AllowedAscii(*p))
            return 0;
    // The empty name was refused above, so there is a last byte to look at.
    return p[-1] == ' ' ? 0 : 1;
}
