/*
 * Turns a host name into IPv4 and IPv6 addresses through getaddrinfo. Only when that counts none,
 * and the name has no dot or colon, is the NetBIOS lookup tried.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"

namespace {

void Store(const struct addrinfo *ai, VLIB_NET_ADDR *pOut)
{
    const void *src = ai->ai_family == AF_INET
                          ? (const void *)&reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr
                          : (const void *)&reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr)->sin6_addr;
    inet_ntop(ai->ai_family, src, pOut->szAddr, sizeof(pOut->szAddr));
    pOut->family = ai->ai_family;
}

int Resolve(const char *szHost, int port, VLIB_NET_ADDR *pAddr, int max, int countAll)
{
    // A null array is treated as one with no room, so nothing is stored and, with countAll, the
    // addresses are only counted.
    if (!pAddr)
        max = 0;
    else
        memset(pAddr, 0, sizeof(VLIB_NET_ADDR) * (size_t)max);
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    std::string service = port == -1 ? "" : std::to_string(port);
    struct addrinfo *pList = nullptr;
    int count = 0, filled = 0;
    if (getaddrinfo(szHost, port == -1 ? nullptr : service.c_str(), &hints, &pList) == 0) {
        for (const struct addrinfo *ai = pList; ai; ai = ai->ai_next) {
            // With three addresses and room for two, the result is 3 if countAll is set and 2 if
            // not, with two stored either way.
            if (filled >= max) {
                if (!countAll)
                    break;
                ++count;
                continue;
            }
            if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
                continue;
            Store(ai, &pAddr[filled++]);
            ++count;
        }
        freeaddrinfo(pList);
    }
    if (count > 0)
        return count;
    if (strchr(szHost, '.') || strchr(szHost, ':'))
        return 0;
    for (const std::string &addr : velm::NetBiosLookup(szHost)) {
        if (filled >= max)
            break;
        snprintf(pAddr[filled].szAddr, sizeof(pAddr[filled].szAddr), "%.45s", addr.c_str());
        // The NetBIOS lookup yields IPv4 addresses, so the family is set without looking at the
        // text.
        pAddr[filled++].family = AF_INET;
    }
    return filled;
}

}  // namespace

// A null host or a negative max gives 0, the same as a host with no address.
int VLIBNetHostResolveEx(const char *szHost, int port, VLIB_NET_ADDR *pAddr, int max, int countAll)
{
    if (!szHost || max < 0)
        return 0;
    return velm::Guarded(0, [&] { return Resolve(szHost, port, pAddr, max, countAll); });
}
