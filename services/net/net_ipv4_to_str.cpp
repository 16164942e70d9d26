#include <stdio.h>

#include "velm/net.h"

static char gszIPv4Text[18];

const char *VLIBNetIPv4ToStr(uint32_t addr)
{
    snprintf(gszIPv4Text, sizeof(gszIPv4Text), "%u.%u.%u.%u", (addr >> 24) & 0xFF, (addr >> 16) & 0xFF,
             (addr >> 8) & 0xFF, addr & 0xFF);
    return gszIPv4Text;
}
