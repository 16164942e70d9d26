/*
 * Copies the protocol name at a table index into the caller's buffer, whole or not at all.
 */
#include <string.h>

#include "svcconf_int.hpp"
#include "velm/serviceconf.h"
#include "vlib/error.h"

int VELMServiceProtocolNameGet(int idx, char *szBuf, int cbBuf)
{
    if (idx < 0 || idx >= velm::kServiceProtocolRows || !szBuf || cbBuf < 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *szName = velm::kServiceProtocols[idx].szName;
    size_t len = strlen(szName);
    // The terminator counts: "tcp" needs a cbBuf of 4, and with 3 the call fails and leaves the
    // buffer untouched.
    if (len + 1 > (size_t)cbBuf) {
        VLIB_ERR(velm::kErrOutputTooLarge);
        return -1;
    }
    memcpy(szBuf, szName, len + 1);
    return 0;
}
