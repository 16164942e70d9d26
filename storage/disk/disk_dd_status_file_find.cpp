// The status file of a running disk copy: "/tmp/velmdd.<disk>.<pid>". Only a file of this
// system (the superuser's, of one name, closed to others) whose name ends in a whole
// process number above 1 counts, since the copy it names may be killed; any other file is
// left alone.
#include <glob.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "disk_int.hpp"
#include "vlib/fileutil.h"
#include "vlib/proc.h"
#include "vlib/root.h"

namespace {

// The process number after the last '.', or 0 when it is not a whole number above 1.
pid_t PidOfName(const char *szPath)
{
    const char *dot = strrchr(szPath, '.');
    if (!dot || !dot[1] || strlen(dot + 1) > 9)
        return 0;
    for (const char *p = dot + 1; *p; ++p)
        if (*p < '0' || *p > '9')
            return 0;
    long pid = strtol(dot + 1, nullptr, 10);
    return pid > 1 && pid <= INT_MAX ? (pid_t)pid : 0;
}

/* A file of this system: the superuser's, regular, of one name (a hard link planted under
 * such a name leads to a file elsewhere), closed to the writes of others. */
bool IsSuperuserFile(const char *szPath)
{
    return VLIBCFileIsRootOwned(szPath) == 1;
}

}  // namespace

int velm::DiskDdStatusFileFind(const char *szDisk, std::string &path, pid_t *pPid)
{
    std::string pattern = vlib::rooted("/tmp/velmdd.") + GlobEscaped(DiskBaseName(szDisk)) + ".*";
    glob_t g;
    if (glob(pattern.c_str(), 0, nullptr, &g) != 0) {
        globfree(&g);
        return -1;
    }
    int found = -1;
    for (size_t i = 0; i < g.gl_pathc && found < 0; ++i) {
        const char *match = g.gl_pathv[i];
        pid_t pid = PidOfName(match);
        if (pid == 0 || !IsSuperuserFile(match))
            continue;
        if (!VLIBCProcPidAlive(pid)) {
            unlink(match);
            continue;
        }
        path = match;
        *pPid = pid;
        found = 0;
    }
    globfree(&g);
    return found;
}
