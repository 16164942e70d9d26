// Whether the system's daemon of a program runs: 1, 0, or -1 (0x0A00) when the process
// listing cannot be read whole, which a caller must not take for "not running".
#include <string>
#include <vector>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/proc.h"
#include "vlib/proc_listing.hpp"

static int VLIBCProcNameIsRunningBody(const char *szName)
{
    if (!szName || !*szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    std::vector<vlib::ProcListEntry> entries;
    if (vlib::ProcListingRead("-I", entries) != 0)
        return -1;
    for (const vlib::ProcListEntry &e : entries)
        if (vlib::ProcListingIsDaemon(e, szName))
            return 1;
    return 0;
}

int VLIBCProcNameIsRunning(const char *szName)
{
    return vlib::NoThrow([&] { return VLIBCProcNameIsRunningBody(szName); });
}
