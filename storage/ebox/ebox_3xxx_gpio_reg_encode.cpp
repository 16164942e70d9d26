/*
 * Places the register number from bit 7 upward: register 4 becomes 0x200.
 */
#include "ebox_int.hpp"

unsigned VELMEBox3xxxGpioRegEncode(EBOX_HANDLE * /*pHandle*/, int reg)
{
    return (unsigned)reg << 7;
}
