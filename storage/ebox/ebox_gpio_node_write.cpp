/*
 * Writes an output word to the chip's control node as hexadecimal text, so 255 goes out as "0xff";
 * PlatPmNodeWrite's 0 becomes 1 here.
 */
#include <stdio.h>

#include "ebox_int.hpp"
#include "platform/pm.h"

int VELMEBoxGpioNodeWrite(EBOX_HANDLE *pHandle, unsigned word)
{
    if (!pHandle)
        return 0;
    char node[EBOX_PATH_MAX + 256];
    if (!velm::EBoxHostFile(pHandle->szGpioPath, node, sizeof(node)))
        return 0;
    char text[16];
    snprintf(text, sizeof(text), "0x%x", word);
    return PlatPmNodeWrite(node, text) == 0 ? 1 : 0;
}
