// The folder that holds the last component of a path below a folder others can write.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vlib/walk.hpp"
#include "walk_int.hpp"

using namespace vlib::walk;

namespace {

// Cuts rel before its last component, opens what precedes it and hands back the rest in leaf:
// "a/b/c" opens "a/b/" and gives "c".
int ParentFrom(int dirFd, std::string_view rel, std::string &leaf, unsigned how)
{
    std::vector<std::string_view> parts;
    if (!Components(rel, parts))
        return Failed(rel, errno);
    // Paths such as "", "." or "//" have no component that could be the leaf.
    if (parts.empty())
        return Failed(rel, EINVAL);
    // The parent is dirFd itself, so a duplicate is returned, which the caller can close without
    // closing dirFd.
    if (parts.size() == 1) {
        leaf.assign(parts.back());
        int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        return fd >= 0 ? fd : Failed(rel, errno);
    }
    // The parts are views into rel, so the pointer difference is the last one's offset: 4 in
    // "a/b/c".
    std::string folder(rel.substr(0, (size_t)(parts.back().data() - rel.data())));
    int fd = vlib::WalkOpenAt(dirFd, folder, O_RDONLY | O_DIRECTORY, 0, how);
    if (fd >= 0)
        leaf.assign(parts.back());
    return fd;
}

}  // namespace

int vlib::WalkParentAt(int dirFd, std::string_view rel, std::string &leaf, unsigned how)
{
    // AT_FDCWD is negative and must be caught before the check below; fcntl could not duplicate it
    // either.
    if (dirFd == AT_FDCWD) {
        UniqueFd cwd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return cwd.Ok() ? ParentFrom(cwd.Get(), rel, leaf, how) : Failed(rel, errno);
    }
    if (dirFd < 0)
        return Failed(rel, EBADF);
    return ParentFrom(dirFd, rel, leaf, how);
}

int vlib::WalkParent(std::string_view absPath, std::string &leaf, unsigned how)
{
    if (absPath.empty() || absPath[0] != '/')
        return Failed(absPath, EINVAL);
    UniqueFd root(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Ok())
        return Failed(absPath, errno);
    return ParentFrom(root.Get(), absPath.substr(1), leaf, how);
}

int vlib::WalkMakeDirAt(int dirFd, std::string_view rel, mode_t mode, unsigned how)
{
    std::string leaf;
    UniqueFd parent(WalkParentAt(dirFd, rel, leaf, how));
    if (!parent.Ok())
        return -1;
    // An existing name is no failure here: OpenFinal decides whether it will do, and mode then
    // changes nothing.
    if (mkdirat(parent.Get(), leaf.c_str(), mode) != 0 && errno != EEXIST)
        return Failed(rel, errno);
    int fd = OpenFinal(parent.Get(), leaf, O_RDONLY | O_DIRECTORY, 0, how);
    return fd >= 0 ? fd : Failed(rel, errno);
}

std::string vlib::FdPath(int fd)
{
    // Names the pid instead of "self", so the path means this process's descriptor whoever opens
    // it, while fd stays open.
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
}
