// Helpers shared by the SMART functions: the request table, device opening, the
// temperature attributes.
#include <fcntl.h>

#include "disk/disk_int.hpp"
#include "smart_int.hpp"
#include "velm/smart.h"

namespace {

using velm::SmartRegs;

// Command, feature, LBA low, count and the data returned, by request number.
constexpr SmartRegs kRegs[] = {
    {0xB0, 0xD8, 1, 0, 0},    // 0 enable SMART operations
    {0xB0, 0xD0, 0, 1, 512},  // 1 attribute values
    {0xB0, 0xD1, 1, 1, 512},  // 2 thresholds
    {0xB0, 0xD5, 6, 1, 512},  // 3 log 6 (self-test log)
    {0xE5, 0, 0, 0, 1},       // 4 check power mode
    {0xE3, 0, 0, 0, 0},       // 5 idle (the count is the caller's byte)
    {0xE0, 0, 0, 0, 0},       // 6 standby immediate
    {0xEC, 0, 0, 1, 512},     // 7 identify device
    {0xA1, 0, 0, 1, 512},     // 8 identify packet device
};

}  // namespace

const SmartRegs *velm::SmartRequestRegs(int request)
{
    if (request < 0 || request >= (int)(sizeof(kRegs) / sizeof(kRegs[0])))
        return nullptr;
    return &kRegs[request];
}

int velm::SmartDeviceOpen(const char *szDevPath)
{
    return DiskDeviceOpen(szDevPath, O_RDONLY | O_NONBLOCK);
}

int velm::SmartTemperatureOfAttr(const void *values, uint8_t id)
{
    if (!values)
        return -1;
    const auto *block = static_cast<const uint8_t *>(values);
    for (int i = 0; i < SMART_ATTR_COUNT; ++i) {
        const uint8_t *entry = block + SMART_ATTR_OFFSET + i * SMART_ATTR_SIZE;
        if (entry[0] == id) {
            char text[32];
            return (int)SmartAttribRawValueParse(text, entry);
        }
    }
    return -1;
}
