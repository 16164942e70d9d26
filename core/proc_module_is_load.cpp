/*
 * Answers from sysfs whether a module is present: 1 when /sys/module holds a directory of its
 * name, 0 when nothing is there, -1 with an error set otherwise.
 */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/proc.h"
#include "vlib/root.h"

static int VLIBCProcModuleIsLoadBody(const char *szModule)
{
    /* A name is one path component below /sys/module. */
    if (!szModule || !*szModule || strchr(szModule, '/') || !strcmp(szModule, "..")) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string path = vlib::rooted(std::string("/sys/module/") + szModule);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // Only a missing entry counts as not loaded; another failure, such as EACCES, leaves the
        // answer unknown.
        if (errno == ENOENT)
            return 0;
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        VLIB_ERR(VLIB_ERR_NO_MODULE);
        return -1;
    }
    return 1;
}

int VLIBCProcModuleIsLoad(const char *szModule)
{
    // Building the path allocates, so the body can throw.
    return vlib::NoThrow([&] { return VLIBCProcModuleIsLoadBody(szModule); });
}
