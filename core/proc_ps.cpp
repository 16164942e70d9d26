// Counts the system's processes of a name. The listing is read through a pipe and
// matched here, so no temporary file, shell or grep ever sees the name; a listing that
// cannot be read whole fails the count, never counts nothing.
#include <string>
#include <vector>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/proc.h"
#include "vlib/proc_listing.hpp"

static int VLIBCPsBody(const char *szName, int *pPids, int max)
{
    if (!szName || !*szName || (max > 0 && !pPids)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::vector<vlib::ProcListEntry> entries;
    if (vlib::ProcListingRead("-Iwww", entries) != 0)
        return -1;
    int count = 0;
    for (const vlib::ProcListEntry &e : entries) {
        if (!vlib::ProcListingIsDaemon(e, szName))
            continue;
        if (count < max)
            pPids[count] = e.pid;
        count++;
    }
    return count;
}

int VLIBCPs(const char *szName, int *pPids, int max)
{
    return vlib::NoThrow([&] { return VLIBCPsBody(szName, pPids, max); });
}
