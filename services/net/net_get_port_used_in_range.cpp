/*
 * Collects the distinct local ports in a range that the kernel's TCP or UDP socket tables list,
 * IPv4 first and then IPv6. Both passes share one array and one running count, so a port in both
 * tables is stored once. *pCount is the array's room on entry and the number stored on return.
 */
#include <errno.h>
#include <stdio.h>

#include <string>

#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace {

bool Known(const int *pPorts, int n, int port)
{
    for (int i = 0; i < n; ++i)
        if (pPorts[i] == port)
            return true;
    return false;
}

void Collect(const char *szTable, int *pPorts, int room, int &found, int lowest, int highest)
{
    vlib::FilePtr in(fopen(vlib::rooted(szTable).c_str(), "re"));
    if (!in) {
        VLOG_ERR("Fail to open [%s], errno=[%d/%m]", szTable, errno);
        return;
    }
    std::string line;
    while (vlib::ReadLine(in.get(), line)) {
        unsigned int port;
        // The header line has no leading number and fails here. The port is hexadecimal: "0:
        // 0100007F:0016" gives 22.
        if (sscanf(line.c_str(), "%*d: %*64[0-9A-Fa-f]:%X", &port) != 1)
            continue;
        if ((long)port < lowest || (long)port > highest || Known(pPorts, found, (int)port))
            continue;
        // Further ports are dropped once the array is full, so a count equal to the room may be
        // incomplete.
        if (found < room)
            pPorts[found++] = (int)port;
    }
}

}  // namespace

int VLIBNetGetPortUsedInRange(int *pPorts, int *pCount, int lowest, int highest, int protocol)
{
    if (!pPorts || !pCount || *pCount < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] {
        int room = *pCount, found = 0;
        bool tcp = protocol == VLIB_NET_PROTO_TCP;
        Collect(tcp ? "/proc/net/tcp" : "/proc/net/udp", pPorts, room, found, lowest, highest);
        Collect(tcp ? "/proc/net/tcp6" : "/proc/net/udp6", pPorts, room, found, lowest, highest);
        *pCount = found;
        return 0;
    });
}
