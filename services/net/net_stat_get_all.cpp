/*
 * Reads the per-interface byte and packet counters of /proc/net/dev into a caller's array of at
 * most max records. VLIBNetStatGetAll checks its arguments and runs StatGetAll, which hands lines
 * to ReadCounters and sorts the filled records by name. The result is their number, or -1.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

/* One line of /proc/net/dev into the record; false for a line that holds no counters. */
static bool ReadCounters(const std::string &line, VLIB_NET_STAT *pStat)
{
    size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    size_t start = line.find_first_not_of(" \t");
    if (start >= colon)
        return false;
    std::string name = line.substr(start, colon - start);
    if (name.find('\0') != std::string::npos || name.find("mon.") != std::string::npos)
        return false;
    long long rxBytes, rxPackets, txBytes, txPackets;
    // Takes receive fields 1 and 2, skips six, then takes fields 9 and 10; skipped fields don't
    // count towards the 4.
    if (sscanf(line.c_str() + colon + 1, "%lld %lld %*s %*s %*s %*s %*s %*s %lld %lld", &rxBytes,
               &rxPackets, &txBytes, &txPackets) != 4)
        return false;
    snprintf(pStat->szName, sizeof(pStat->szName), "%s", name.c_str());
    pStat->rxBytes = rxBytes;
    pStat->rxPackets = rxPackets;
    pStat->txBytes = txBytes;
    pStat->txPackets = txPackets;
    pStat->valid = 1;
    return true;
}

static int StatGetAll(VLIB_NET_STAT *pStat, int max)
{
    vlib::FilePtr in(fopen(vlib::rooted("/proc/net/dev").c_str(), "re"));
    if (!in) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    std::string line;
    int count = 0, lineNo = 0;
    // Once max records are filled the rest is ignored, so the sort covers the first max in file
    // order.
    while (count < max && vlib::ReadLine(in.get(), line)) {
        // Two heading lines come first; a rejected line leaves count alone, so the next one reuses
        // its slot.
        if (++lineNo > 2 && ReadCounters(line, &pStat[count]))
            ++count;
    }
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    qsort(pStat, (size_t)count, sizeof(VLIB_NET_STAT), NetStatNameCmp);
    return count;
}

int VLIBNetStatGetAll(VLIB_NET_STAT *pStat, int max)
{
    if (!pStat || max < 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return StatGetAll(pStat, max); });
}
