/*
 * Lets the first chip encode the register; without an encoder, reg returns unchanged.
 */
#include "ebox_int.hpp"

unsigned VELMEBoxUnitGpioRegEncode(EBOX_HANDLE *pUnit, int reg)
{
    EBOX_HANDLE *chip = pUnit ? pUnit->pNext : nullptr;
    if (!chip || !chip->GpioRegEncode)
        return (unsigned)reg;
    return chip->GpioRegEncode(chip, reg);
}
