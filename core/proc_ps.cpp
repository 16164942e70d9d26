// Counts the processes whose listing line mentions a name. The listing is read
// through a pipe and filtered here, so no temporary file and no shell or grep
// ever sees the name.
#include <stdio.h>

#include <string>
#include <vector>

#include "kvfile_internal.hpp"
#include "proc_child.hpp"
#include "vlib/error.h"
#include "vlib/proc.h"

static int VLIBCPsBody(const char *szName, int *pPids, int max)
{
    if (!szName || (max > 0 && !pPids)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::vector<std::string> lines;
    if (!vlib::PsListing("-Iwww", lines)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    std::string name(szName);
    std::string grepPlain = "grep " + name;
    std::string grepQuoted = "grep '" + name + "'";
    int count = 0, stored = 0;
    for (const std::string &line : lines) {
        if (line.find(name) == std::string::npos)
            continue;
        if (line.find(grepPlain) != std::string::npos || line.find(grepQuoted) != std::string::npos)
            continue;
        count++;
        int pid;
        if (stored < max && sscanf(line.c_str(), "%d", &pid) == 1)
            pPids[stored++] = pid;
    }
    return count;
}

int VLIBCPs(const char *szName, int *pPids, int max)
{
    return vlib::NoThrow([&] { return VLIBCPsBody(szName, pPids, max); });
}
