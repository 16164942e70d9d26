/*
 * Compares the low four status bits as one value, ignoring higher bits.
 */
#include "shareset_int.hpp"

int ShareStatusIsLocked(VELMSHARESTATUS status)
{
    return (status & 0xF) == VELM_SHARE_ENC_LOCKED;
}
