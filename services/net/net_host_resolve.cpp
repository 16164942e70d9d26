/*
 * Resolves a host with no port, which -1 stands for.
 */
#include "velm/net.h"

int VLIBNetHostResolve(const char *szHost, VLIB_NET_ADDR *pAddr, int max, int countAll)
{
    return VLIBNetHostResolveEx(szHost, -1, pAddr, max, countAll);
}
