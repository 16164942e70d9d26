// Companion files written anew beside what stands at their name, never through it.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "vlib/log.h"
#include "vlib/walk.hpp"

using namespace velm::ea;

namespace {

/* What stands at the name may be replaced: nothing, or a regular file of one name. */
bool Replaceable(int dirFd, const std::string &name, bool &there)
{
    struct stat st;
    there = fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there)
        return errno == ENOENT;
    if (S_ISREG(st.st_mode) && st.st_nlink == 1)
        return true;
    VLOG_ERR("[%s] is a link, a FIFO, a device, a folder or a file of two names: refused.", name.c_str());
    errno = EPERM;
    return false;
}

}  // namespace

bool velm::ea::CopyBytes(int in, int out)
{
    char buf[65536];
    for (off_t off = 0;;) {
        ssize_t n = ReadAt(in, buf, sizeof(buf), off);
        if (n < 0) {
            VLIB_ERR(VLIB_ERR_READ);
            return false;
        }
        if (n == 0)
            return true;
        if (!WriteAt(out, buf, (size_t)n, off)) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return false;
        }
        off += n;
    }
}

namespace {

/* ReplaceAt, with the new file put in place by rename flags (RENAME_NOREPLACE: only where
 * nothing stands); 1 when something stood there and flags kept it. */
int WriteAnew(int dirFd, const std::string &name, mode_t mode, bool keep, unsigned flags,
              const std::function<bool(int)> &write)
{
    bool there = false;
    if (!Replaceable(dirFd, name, there)) {
        VLIB_ERR(errno == EPERM ? VLIB_ERR_ACCESS : VLIB_ERR_STAT);
        return -1;
    }
    if (there && (flags & RENAME_NOREPLACE))
        return 1;
    // A short name of its own (a companion's name may already be as long as a name can
    // be), hidden as a "._" file from copies and from Mac clients.
    std::string tmp;
    Fd out(vlib::MakeTempAt(dirFd, "._velm.", 0600, tmp));
    if (!out.Ok()) {
        VLIB_ERR(errno == ENOSPC ? VLIB_ERR_NO_SPACE : VLIB_ERR_OPEN);
        return -1;
    }
    bool ok = true;
    if (keep && there) {
        Fd old(vlib::WalkOpenAt(dirFd, name, O_RDONLY));
        struct stat st;
        ok = old.Ok() && fstat(old.Get(), &st) == 0 && st.st_nlink == 1 && CopyBytes(old.Get(), out.Get());
        if (ok)
            mode = st.st_mode & 07777;
    }
    ok = ok && write(out.Get());
    if (ok && (fchmod(out.Get(), mode) != 0 || fsync(out.Get()) != 0)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        ok = false;
    }
    int placed = ok ? renameat2(dirFd, tmp.c_str(), dirFd, name.c_str(), flags) : -1;
    if (ok && placed != 0 && !(errno == EEXIST && (flags & RENAME_NOREPLACE)))
        VLIB_ERR(VLIB_ERR_RENAME);
    if (placed != 0) {
        const bool taken = ok && errno == EEXIST && (flags & RENAME_NOREPLACE);
        unlinkat(dirFd, tmp.c_str(), 0);
        return taken ? 1 : -1;
    }
    // The new companion outlasts a power cut only once its folder's rename is synced.
    if (fsync(dirFd) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 0;
}

}  // namespace

int velm::ea::ReplaceAt(int dirFd, const std::string &name, mode_t mode, bool keep,
                        const std::function<bool(int)> &write)
{
    return WriteAnew(dirFd, name, mode, keep, 0, write);
}

int velm::ea::PlaceNewAt(int dirFd, const std::string &name, mode_t mode, const std::function<bool(int)> &write)
{
    return WriteAnew(dirFd, name, mode, false, RENAME_NOREPLACE, write);
}
