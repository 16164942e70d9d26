#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fs_kind_sim.hpp"
#include "platform/xattr.h"
#include "vlib/root.h"

namespace {

// A file cannot hold "rsrc" on this host: a declared HFS+ folder keeps the fork of
// <root>/<path> as <root>/simfs/rsrc/<path>, made empty on demand for a regular file, as
// the driver shows every file's fork.
std::string StandInFork(const std::string &seenPath)
{
    const std::string path = velmplat::SeenPath(seenPath);
    std::string root = VLIBCRootGet();
    if (root.empty() || path.compare(0, root.size() + 1, root + "/") != 0)
        return path + "/rsrc";
    std::string fork = root + "/simfs/rsrc" + path.substr(root.size());
    for (size_t at = root.size() + 1; (at = fork.find('/', at)) != std::string::npos; at++)
        mkdir(fork.substr(0, at).c_str(), 0755);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        int fd = open(fork.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
    return fork;
}

}  // namespace

int PLATForkPath(const char *szPath, char *szBuf, size_t cbBuf)
{
    if (!szPath || !szBuf) {
        errno = EINVAL;
        return -1;
    }
    try {
        std::string fork = velmplat::DeclaredHfs(szPath) ? StandInFork(szPath) : std::string(szPath) + "/rsrc";
        if (fork.size() + 1 > cbBuf) {
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(szBuf, fork.c_str(), fork.size() + 1);
        return 0;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}
