// Internal helpers of the SMART functions.
#ifndef VELM_SMART_INT_HPP
#define VELM_SMART_INT_HPP

#include <stdint.h>

namespace velm {

/* The ATA registers of a request as the command interfaces fill them. */
struct SmartRegs {
    uint8_t command, feature, lbaLow, count;
    int dataSize;  // bytes returned: 512, 1 (the sector-count register) or 0
};

/* The registers of requests 0 to 8; null for the probe (9) and unknown requests. */
const SmartRegs *SmartRequestRegs(int request);

/* The LBA mid and high registers of a SMART command (0xB0). */
constexpr uint8_t kSmartCommand = 0xB0;
constexpr uint8_t kSmartLbaMid = 0x4F;
constexpr uint8_t kSmartLbaHigh = 0xC2;

/* Opens a disk read-only and non-blocking, as the interfaces expect it. */
int SmartDeviceOpen(const char *szDevPath);

/* The temperature of the first attribute entry with the id (190 or 194); -1 when none. */
int SmartTemperatureOfAttr(const void *values, uint8_t id);

}  // namespace velm

#endif
