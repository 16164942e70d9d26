/*
 * Passes the protocol codes 1 to 3 through and turns others into 0.
 */
#include "velm/firewall.h"

int FwProtocolMap(int code)
{
    return code >= 1 && code <= 3 ? code : 0;
}
