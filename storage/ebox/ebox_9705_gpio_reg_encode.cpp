#include "ebox_int.hpp"

// Registers 16 to 30 are the chip's line registers; 255 selects none.
unsigned VELMEBox9705GpioRegEncode(EBOX_HANDLE * /*pHandle*/, int reg)
{
    if (reg < 16 || reg > 30)
        return 255;
    return (unsigned)(reg - 16) << 10;
}
