// The components of a walk below a folder others can write, the folders on the way, and
// how a refused or failed walk is reported.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

bool vlib::walk::Components(std::string_view rel, std::vector<std::string_view> &parts)
{
    // Empty and "." components are dropped, so "a//./b/" gives "a" and "b".
    while (!rel.empty()) {
        size_t slash = rel.find('/');
        std::string_view part = rel.substr(0, slash);
        rel = slash == std::string_view::npos ? std::string_view() : rel.substr(slash + 1);
        // Refused wherever it stands, even in "a/../b"; parts may then already hold the earlier
        // components.
        if (part == "..") {
            errno = EINVAL;
            return false;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
    }
    return true;
}

bool vlib::walk::EndsInSlash(std::string_view rel)
{
    // True for "a/" and "a/.", false for "a" and for a lone "." without a slash.
    size_t slash = rel.rfind('/');
    if (slash == std::string_view::npos)
        return false;
    std::string_view last = rel.substr(slash + 1);
    return last.empty() || last == ".";
}

int vlib::walk::WalkFolders(int dirFd, const std::vector<std::string_view> &parts, size_t count,
                            unsigned how)
{
    // Works on a duplicate, so dirFd stays the caller's; with count 0 that duplicate is the
    // result.
    UniqueFd at(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; at.Ok() && i < count; ++i) {
        std::string name(parts[i]);
        // Each folder is opened from the descriptor of the one before, so renaming a folder
        // already passed cannot redirect the walk.
        UniqueFd next(OpenFinal(at.Get(), name, O_RDONLY | O_DIRECTORY, 0, how));
        if (!next.Ok()) {
            // Unless kWalkOurs is set, EPERM is turned into ENOTDIR; Failed reports both as
            // refused.
            if (errno == EPERM && !(how & kWalkOurs))
                errno = ENOTDIR;
            return -1;
        }
        at = std::move(next);
    }
    return at.Release();
}

int vlib::walk::Failed(std::string_view what, int err)
{
    // A view need not end in a null byte, so it is printed by length, capped to fit an int.
    int len = (int)std::min<size_t>(what.size(), 4096);
    switch (err) {
    case ENOENT:
        VLIB_ERR(VLIB_ERR_NO_FILE);
        break;
    case ELOOP:
    case ENOTDIR:
    case EINVAL:
    case EPERM:
        VLOG_ERR("[%.*s] is a link, a FIFO, '..', a file of two names or not a file or folder of "
                 "this system (errno=%d), refused.", len, what.data(), err);
        VLIB_ERR(VLIB_ERR_ACCESS);
        break;
    default:
        VLOG_ERR("errno=%d, cannot open [%.*s].", err, len, what.data());
        VLIB_ERR(VLIB_ERR_OPEN);
        break;
    }
    // Logging may have changed errno, so callers get the cause back along with -1.
    errno = err;
    return -1;
}
