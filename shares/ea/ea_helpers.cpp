#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

int velm::ea::RunTool(const char *szAbs, const char *a1, const char *a2, const char *a3, const char *a4)
{
    std::string tool = vlib::rooted(szAbs);
    int rc = VLIBCExec(tool.c_str(), a1, a2, a3, a4);
    return rc == 255 ? -1 : rc;
}

velm::ea::PathParts velm::ea::SplitPath(const std::string &path)
{
    std::string p = path;
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    PathParts parts;
    size_t slash = p.rfind('/');
    parts.slash = slash != std::string::npos;
    parts.dir = parts.slash ? p.substr(0, slash) : std::string();
    parts.name = parts.slash ? p.substr(slash + 1) : p;
    return parts;
}

int velm::ea::NameTooLong()
{
    VLIB_ERR(VELM_ERR_EA_NAME_TOO_LONG);
    errno = ENAMETOOLONG;
    return -1;
}

const char *const velm::ea::kHiddenDirs[2] = {VELM_EA_DIR, "@tmp"};

int velm::ea::WalkPath(const std::string &path, int flags, mode_t mode, unsigned how)
{
    if (!path.empty() && path[0] == '/')
        return vlib::WalkOpen(path, flags, mode, how);
    return vlib::WalkOpenAt(AT_FDCWD, path, flags, mode, how);
}

int velm::ea::WalkPathParent(const std::string &path, std::string &leaf)
{
    if (!path.empty() && path[0] == '/')
        return vlib::WalkParent(path, leaf);
    return vlib::WalkParentAt(AT_FDCWD, path, leaf);
}

int velm::ea::OneNameForWriting(int fd, int flags, const std::string &what)
{
    if (fd < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_nlink > 1) {
        VLOG_ERR("%s has a second name, refused.", what.c_str());
        VLIB_ERR(VLIB_ERR_ACCESS);
        close(fd);
        errno = EPERM;
        return -1;
    }
    if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        close(fd);
        return -1;
    }
    return fd;
}

std::string velm::ea::SelfFdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}
