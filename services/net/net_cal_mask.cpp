/*
 * Turns the four octets of a netmask into its prefix length; 0 is also the answer for a bad mask,
 * with the error set.
 */
#include <stdint.h>

#include "velm/net.h"
#include "vlib/error.h"

int VLIBNetCalMask(const int *pOctets)
{
    if (!pOctets) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    uint32_t mask = 0;
    for (int i = 0; i < 4; i++) {
        // As unsigned, a negative octet becomes huge, so one comparison covers both ends.
        if ((unsigned)pOctets[i] > 255) {
            VLIB_ERR(VLIB_NET_ERR_FORMAT);
            return 0;
        }
        mask = (mask << 8) | (uint32_t)pOctets[i];
    }
    int ones = 0;
    while (ones < 32 && (mask & (0x80000000u >> ones)))
        ones++;
    if (ones < 32 && (mask << ones) != 0) {
        VLIB_ERR(VLIB_NET_ERR_FORMAT);
        return 0;
    }
    return ones;
}
