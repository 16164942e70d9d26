// Opens a file of a folder others can write only when this system wrote it; a writer
// creating it sets aside whatever else was planted at its name.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "file_root_owned.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

namespace {

constexpr int kAttempts = 4;

/* The descriptor when the open found a file of ours (truncated when asked), else -1 with
 * errno: ENOENT nothing there, EPERM something else there, another code a failure. The
 * folder is the one the system names; the file in it is opened by the one walk. */
int OpenOurs(const char *szPath, int flags, mode_t mode)
{
    std::string_view path(szPath);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    vlib::UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Ok())
        return -1;
    int fd = vlib::WalkOpenAt(dir.Get(), name, flags, mode, vlib::kWalkOurs);
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR || errno == EINVAL))
        errno = EPERM;
    return fd;
}

}  // namespace

int VLIBCFileRootOwnedOpen(const char *szPath, int flags, unsigned int mode)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    mode_t safeMode = (mode_t)mode & 0755;
    for (int i = 0; i < kAttempts; ++i) {
        int fd = OpenOurs(szPath, flags, safeMode);
        if (fd >= 0)
            return fd;
        if (errno == ENOENT && !(flags & O_CREAT)) {
            VLIB_ERR(VLIB_ERR_NO_FILE);
            return -1;
        }
        if (errno != EPERM) {
            VLOG_ERR("errno=%d/%m, cannot open [%s].", errno, szPath);
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        if (!(flags & O_CREAT)) {
            VLOG_ERR("[%s] is not a file of this system, refused.", szPath);
            VLIB_ERR(VLIB_ERR_ACCESS);
            return -1;
        }
        if (VLIBCFileRootOwnedSetAside(szPath) < 0)
            return -1;
    }
    VLOG_ERR("[%s] keeps being replaced, refused.", szPath);
    VLIB_ERR(VLIB_ERR_ACCESS);
    return -1;
}
