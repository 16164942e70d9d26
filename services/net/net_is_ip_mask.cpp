#include <stdio.h>
#include <string.h>

#include "velm/net.h"
#include "vlib/error.h"

int VLIBNetIsIPMask(char *szText)
{
    int part[4];
    if (VLIBNetSepIP(szText, part) != 4 || VLIBNetCalMask(part) == 0) {
        VLIB_ERR(VLIB_NET_ERR_FORMAT);
        return 0;
    }
    /* VLIBNetSepIP takes only the canonical form, so the text stays as it is; it is
     * written again so that a caller always gets that form. */
    char canonical[16];
    snprintf(canonical, sizeof(canonical), "%d.%d.%d.%d", part[0], part[1], part[2], part[3]);
    memcpy(szText, canonical, strlen(canonical) + 1);
    return 1;
}
