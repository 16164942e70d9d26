// Renames and removals of files in and below /tmp while it is known by its makers' records:
// a file moved right into /tmp is recorded at its new name first, and a file of the system's
// replaced or removed there stays known while another name is left to it, so that a second
// name of it is never taken for the file another program makes at that name.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_root_owned.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

namespace {

/* The rooted /tmp when it is known by records and path (a path the system names, or one under
 * the root) lies in it or below it; in in, whether right in it. */
vlib::UniqueFd TmpOf(const std::string &path, bool &in)
{
    const std::string sys = vlib::SysPath(path);
    if (sys.compare(0, 5, "/tmp/") != 0 || sys.size() == 5)
        return vlib::UniqueFd();
    in = sys.find('/', 5) == std::string::npos;
    vlib::UniqueFd tmp(open(vlib::rooted("/tmp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (tmp.Ok() && !vlib::walk::KnownByRecords(tmp.Get()))
        tmp.Reset();
    return tmp;
}

/* A regular file at path, by a descriptor that opens nothing; -1 for anything else. */
int FileAt(const std::string &path)
{
    vlib::UniqueFd fd(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    return fd.Ok() && fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) ? fd.Release() : -1;
}

}  // namespace

int vlib::walk::RenameKnown(const std::string &from, const std::string &to, unsigned flags, RenameCall call)
{
    auto rename = [call, flags](const std::string &a, const std::string &b) {
        if (call)
            return call(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), flags);
        return flags ? renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), flags) : ::rename(a.c_str(), b.c_str());
    };
    bool in = false;
    UniqueFd tmp(TmpOf(to, in));
    if (!tmp.Ok())
        return rename(from, to);
    std::string folder, leaf, kept;
    MakersLock makers(tmp.Get());
    UniqueFd file(FileAt(in ? from : to));
    if (in && !file.Ok() && errno != ENOENT)
        errno = EPERM;
    if (!makers.Ok() || !FolderAndName(to, folder, leaf) || (in && !file.Ok()) ||
        (file.Ok() && (in ? makers.Record(leaf, file.Get()) : makers.Keep(file.Get(), kept)) != 0)) {
        if (errno == 0)
            errno = EIO;
        return -1;
    }
    /* Right in /tmp the file moved is recorded at its name first; below it, the file it
     * replaces stays known while another name is left to it. */
    int rc = rename(from, to);
    int err = errno;
    if (in)
        makers.Settle(rc == 0);
    else
        makers.Forget(kept);
    errno = err;
    return rc;
}

int vlib::walk::UnlinkKnown(const std::string &path)
{
    bool in = false;
    UniqueFd tmp(TmpOf(path, in));
    if (!tmp.Ok())
        return unlink(path.c_str());
    std::string kept;
    MakersLock makers(tmp.Get());
    UniqueFd file(FileAt(path));
    if (!makers.Ok() || (file.Ok() && makers.Keep(file.Get(), kept) != 0)) {
        if (errno == 0)
            errno = EIO;
        return -1;
    }
    int rc = unlink(path.c_str());
    int err = errno;
    makers.Forget(kept);
    errno = err;
    return rc;
}
