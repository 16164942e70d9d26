#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/xattr.h"

#include "ea_int.hpp"
#include "vlib/log.h"
#include "vlib/walk.hpp"

velm::ea::ForkAccess::ForkAccess(int fd, mode_t mode) : fd_(fd), mode_(mode)
{
    if (mode & S_IXUSR)
        return;
    root_.emplace();
    if (fchmod(fd, (mode | S_IXUSR) & 07777) != 0)
        VLOG_ERR("Fail to chmod. %m");
    else
        changed_ = true;
}

velm::ea::ForkAccess::~ForkAccess()
{
    if (changed_ && fchmod(fd_, mode_ & 07777) != 0)
        VLOG_ERR("Fail to chmod. %m");
}

/* The fork is reached only with the owner-execute bit, which a file of more than one name
 * must not be given: through a second name below a share the change is made to a file
 * elsewhere (another user's private file). Such a file's fork is written never, and read
 * only when it has the bit already. */
static bool ModeChangeRefused(const char *szPath, const struct stat &st)
{
    if (!S_ISREG(st.st_mode) || st.st_nlink < 2 || (st.st_mode & S_IXUSR))
        return false;
    VLOG_ERR("[%s] is a file of %lu names, its mode is not changed to reach its fork, refused.",
             szPath, (unsigned long)st.st_nlink);
    VLIB_ERR(VLIB_ERR_ACCESS);
    errno = EPERM;
    return true;
}

// The file is opened once, never through a link; its mode changes and its fork are reached
// through the descriptor.
int velm::ea::ForkTargetGet(const char *szPath, bool writing, ForkTarget &t)
{
    unsigned how = vlib::kWalkFileOrFolder | (writing ? vlib::kWalkChange : 0);
    t.file.Reset(WalkPath(szPath, O_RDONLY, 0, how));
    struct stat st;
    if (!t.file.Ok() || fstat(t.file.Get(), &st) != 0) {
        int err = errno;
        if (writing)
            VLOG_ERR("Fail to stat(%s). %m", szPath);
        else if (err != ELOOP && err != ENOTDIR && err != EPERM && err != EINVAL)
            VLIB_ERR(err == ENOENT ? VLIB_ERR_NO_FILE : VLIB_ERR_STAT);
        errno = err;
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        VLIB_ERR(VLIB_ERR_NO_FILE);
        return -1;
    }
    if (ModeChangeRefused(szPath, st))
        return -1;
    t.access.emplace(t.file.Get(), st.st_mode);
    char fork[4200];
    if (PLATForkPath(SelfFdPath(t.file.Get()).c_str(), fork, sizeof(fork)) != 0 || stat(fork, &t.st) != 0) {
        if (writing || errno != ENOENT)
            VLOG_ERR("Fail to stat(%s). %m", fork);
        return -1;
    }
    t.path = fork;
    return 0;
}
