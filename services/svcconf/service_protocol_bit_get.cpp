/*
 * Maps a table index to its protocol bit: 0 gives the tcp bit, 1 the udp bit, any other index
 * fails.
 */
#include "svcconf_int.hpp"
#include "velm/serviceconf.h"
#include "vlib/error.h"

int VELMServiceProtocolBitGet(int idx, int *pBit)
{
    if (idx < 0 || idx >= velm::kServiceProtocolRows || !pBit) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    *pBit = velm::kServiceProtocols[idx].bit;
    return 0;
}
