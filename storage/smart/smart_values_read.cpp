// Reads the attribute block. Its 16-bit fields come little-endian from the drive and
// are turned into this host's order in place (read byte by byte: they sit unaligned).
#include <string.h>

#include "velm/smart.h"

namespace {

void ToHostOrder(uint8_t *block, int offset)
{
    uint16_t value = (uint16_t)(block[offset] | block[offset + 1] << 8);
    memcpy(block + offset, &value, sizeof(value));
}

}  // namespace

int SmartValuesRead(const char *szDevPath, int fd, void *values)
{
    if (!values)
        return -1;
    SMART_COMMAND_INTERFACE iface = SmartCommandInterfaceGet(szDevPath);
    if (iface == SmartSasCommandInterface || iface(fd, SMART_REQ_VALUES, values) != 0)
        return -1;
    auto *block = static_cast<uint8_t *>(values);
    ToHostOrder(block, 0);
    for (int i = 0; i < SMART_ATTR_COUNT; ++i)
        ToHostOrder(block, SMART_ATTR_OFFSET + i * SMART_ATTR_SIZE + 1);
    ToHostOrder(block, SMART_OFFLINE_TIME_OFS);
    ToHostOrder(block, SMART_CAPABILITY_OFS);
    return 0;
}
