// Interface counters of /proc/net/dev and the bound ports of /proc/net/tcp and tcp6.
// Input: the counter view, the IPv4 table, the IPv6 table.
// Invariants: counter records are sorted by name, their names terminated, free of
// "mon." and not empty; the ports found are distinct, inside the range and never more
// than the array holds.
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "velm/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 3);
    velmfuzz::Put("/proc/net/dev", parts[0]);
    velmfuzz::Put("/proc/net/tcp", parts[1]);
    velmfuzz::Put("/proc/net/tcp6", parts[2]);

    VLIB_NET_STAT stat[VLIB_NET_STAT_MAX];
    memset(stat, 0, sizeof(stat));
    int n = VLIBNetStatGetAll(stat, VLIB_NET_STAT_MAX);
    FUZZ_CHECK(n >= -1 && n <= VLIB_NET_STAT_MAX, "count " + std::to_string(n));
    for (int i = 0; i < n; ++i) {
        FUZZ_CHECK(memchr(stat[i].szName, 0, sizeof(stat[i].szName)) && stat[i].szName[0], "name");
        FUZZ_CHECK(!strstr(stat[i].szName, "mon."), "monitor interface kept");
        FUZZ_CHECK(stat[i].valid == 1, "valid flag");
        if (i > 0)
            FUZZ_CHECK(strcmp(stat[i - 1].szName, stat[i].szName) <= 0, "not sorted");
    }

    for (int room : {0, 3, 64}) {
        int ports[64];
        int count = room;
        FUZZ_CHECK(VLIBNetGetPortUsedInRange(ports, &count, 100, 60000, VLIB_NET_PROTO_TCP) == 0, "ports");
        FUZZ_CHECK(count >= 0 && count <= room, "port count");
        std::set<int> seen;
        for (int i = 0; i < count; ++i) {
            FUZZ_CHECK(ports[i] >= 100 && ports[i] <= 60000, "port out of range");
            FUZZ_CHECK(seen.insert(ports[i]).second, "port twice");
        }
    }
    return 0;
}
