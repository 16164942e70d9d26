#include <string>
#include <vector>

#include "kvfile_internal.hpp"
#include "proc_child.hpp"
#include "vlib/proc.h"

static int VLIBCProcNameIsRunningBody(const char *szName)
{
    if (!szName)
        return 0;
    std::vector<std::string> lines;
    if (!vlib::PsListing("-I", lines))
        return 0;
    for (const std::string &line : lines) {
        if (line.find(szName) != std::string::npos && line.find("grep") == std::string::npos)
            return 1;
    }
    return 0;
}

int VLIBCProcNameIsRunning(const char *szName)
{
    int rc = vlib::NoThrow([&] { return VLIBCProcNameIsRunningBody(szName); });
    return rc < 0 ? 0 : rc;
}
