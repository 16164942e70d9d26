// A netmask in the dotted form the system's address tools read (inet_aton: each part
// decimal, octal after a leading 0 or hexadecimal after 0x, no sign, no blank), rewritten
// in its canonical decimal form, the only one written to a file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velm/net.h"
#include "vlib/error.h"

/* The four parts; false when the text is not four such numbers joined by single dots. */
static bool MaskParts(const char *szText, int *pPart)
{
    const char *p = szText;
    for (int i = 0; i < 4; i++) {
        if (*p < '0' || *p > '9')
            return false;
        char *end = nullptr;
        unsigned long value = strtoul(p, &end, 0);
        if (end == p || value > 255)
            return false;
        pPart[i] = (int)value;
        p = end;
        if (i < 3 && *p++ != '.')
            return false;
    }
    return *p == '\0';
}

int VLIBNetIsIPMask(char *szText)
{
    int part[4];
    if (!szText || strlen(szText) >= 32 || !MaskParts(szText, part) || VLIBNetCalMask(part) == 0) {
        VLIB_ERR(VLIB_NET_ERR_FORMAT);
        return 0;
    }
    /* The canonical form ("255.255.255.255") is never longer than a text that reads as it. */
    char canonical[16];
    snprintf(canonical, sizeof(canonical), "%d.%d.%d.%d", part[0], part[1], part[2], part[3]);
    memcpy(szText, canonical, strlen(canonical) + 1);
    return 1;
}
