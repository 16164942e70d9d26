// The integrity sum of a 512-byte SMART or identify block.
#include <stdint.h>

#include "velm/smart.h"

int SmartChecksum(const void *block)
{
    if (!block)
        return -1;
    const auto *p = static_cast<const uint8_t *>(block);
    unsigned sum = 0;
    for (int i = 0; i < SMART_BLOCK_SIZE; ++i)
        sum += p[i];
    return (int)(sum & 0xFF);
}
