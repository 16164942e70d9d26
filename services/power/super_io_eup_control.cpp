/*
 * Sets or clears two bits of one Super I/O register by reading it through the board device and
 * writing it back over the same handle.
 */
#include "platform/bios.h"
#include "power_int.hpp"
#include "vlib/log.h"

namespace {
constexpr unsigned char kSuperIOBank = 4;
constexpr unsigned char kEupRegister = 250;
constexpr unsigned char kEupBits = 0x12;
}  // namespace

int VELMSuperIOEuPControl(int on)
{
    velm::BiosDevice bios;
    if (!bios.IsOpen()) {
        VLOG_ERR("open velmbios faild.");
        return -1;
    }
    unsigned char reg[3] = {kSuperIOBank, kEupRegister, 0};
    if (PlatBiosRequest(bios.Fd(), PLAT_BIOS_SUPERIO_READ, reg) < 0) {
        VLOG_ERR("superio read faild.");
        return -1;
    }
    // The register's other bits survive: 0x81 becomes 0x93 when on, and 0x93 becomes 0x81 when
    // off.
    reg[2] = on ? (unsigned char)(reg[2] | kEupBits) : (unsigned char)(reg[2] & ~kEupBits);
    if (PlatBiosRequest(bios.Fd(), PLAT_BIOS_SUPERIO_WRITE, reg) < 0) {
        VLOG_ERR("superio write faild.");
        return -1;
    }
    return 0;
}
