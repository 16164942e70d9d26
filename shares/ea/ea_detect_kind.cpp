#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "vlib/log.h"

int velm::ea::DetectKind(const std::string &path, bool fromDir)
{
    PathParts parts = SplitPath(path);
    if (parts.slash)
        return FsKind(fromDir ? (parts.dir.empty() ? std::string("/") : parts.dir) : path);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        return FsKind(path);
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) {
        VLOG_ERR("Fail to getcwd. %m");
        return -1;
    }
    return FsKind(cwd);
}
