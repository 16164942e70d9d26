// Folders and files the updater places on a data volume, handled by descriptor: others can
// write there, so no link is followed and nothing is re-walked by path.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "updt/relocate.h"
#include "velm/fs.h"
#include "vlib/root.h"
#include "vlib/szlist.h"
#include "volume_int.hpp"
#include "vlib/walk.hpp"

namespace updtvol {

namespace {

// Depth starts at 0 for the entry the caller named, so a folder at depth 63 is still listed and
// one at 64 makes the whole call fail. The bound matters because each level of the recursion keeps
// descriptors open.
constexpr int kMaxDepth = 64;

// The listing of a folder open as fd (taken over), or null (fd closed) past the depth limit.
DIR *Listing(int fd, int depth)
{
    // On success the stream owns fd: the caller may go on using fd for the *at calls, but only
    // until closedir, and must not close it itself.
    DIR *d = fd >= 0 && depth < kMaxDepth ? fdopendir(fd) : nullptr;
    if (!d && fd >= 0)
        close(fd);
    return d;
}

// An entry that is already gone counts as removed, so a tree that vanishes meanwhile, or a second
// call, still gives true.
bool RemoveAt(int dirFd, const char *name, int depth)
{
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *d = Listing(fd, depth);
    if (!d)
        return false;
    bool ok = true;
    while (struct dirent *e = readdir(d)) {
        // The recursive call stands left of && so that the remaining entries are still removed
        // after one has failed.
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            ok = RemoveAt(fd, e->d_name, depth + 1) && ok;
    }
    closedir(d);
    return ok && (unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool SyncAt(int fd, int depth)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return fsync(fd) == 0;
    // closedir closes the descriptor it was given, while fd belongs to the caller and is needed
    // below, so a duplicate is listed. Both share one read position, which the listing moves.
    DIR *d = Listing(fcntl(fd, F_DUPFD_CLOEXEC, 0), depth);
    if (!d)
        return false;
    bool ok = true;
    while (struct dirent *e = readdir(d)) {
        if (!ok || strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct stat est;
        if (fstatat(fd, e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
        } else if (S_ISDIR(est.st_mode) || S_ISREG(est.st_mode)) {
            // The entry can be exchanged after fstatat: O_NOFOLLOW refuses a link, and O_NONBLOCK
            // keeps the open from hanging on a FIFO.
            int child = openat(fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            ok = child >= 0 && SyncAt(child, depth + 1);
            if (child >= 0)
                close(child);
        }
    }
    closedir(d);
    // The folder itself is synced last, and only when everything below it was.
    return ok && fsync(fd) == 0;
}

}  // namespace

bool RemoveTree(int dirFd, const std::string &name)
{
    return RemoveAt(dirFd, name.c_str(), 0);
}

bool SyncTree(int fd)
{
    return SyncAt(fd, 0);
}

int MakeFreshFolder(int dirFd, const std::string &prefix, std::string &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned r = 0;
        // Without random bytes the attempt number still changes the value, so a retry tries
        // another name.
        if (getrandom(&r, sizeof(r), 0) != (ssize_t)sizeof(r))
            r = (unsigned)getpid() * 2654435761u + (unsigned)attempt;
        char suffix[16];
        // Padding keeps the length fixed: 0x1a2b becomes "00001a2b".
        snprintf(suffix, sizeof(suffix), "%08x", r);
        name = prefix + suffix;
        // mkdirat fails with EEXIST on whatever stands there, even a link, so an existing folder
        // is never taken over; only that error leads to another attempt.
        if (mkdirat(dirFd, name.c_str(), 0700) == 0)
            return vlib::WalkOpenAt(dirFd, name, O_RDONLY | O_DIRECTORY, 0, vlib::kWalkOurs);
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

bool Present(int dirFd, const std::string &name)
{
    struct stat st;
    // A link counts as present even when its target is missing.
    return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool ReadSmall(int dirFd, const std::string &name, std::string &text)
{
    vlib::UniqueFd fd(vlib::WalkOpenAt(dirFd, name, O_RDONLY, 0, vlib::kWalkOurs));
    text.clear();
    char buf[4096];
    for (ssize_t n; fd.Ok() && (n = read(fd.Get(), buf, sizeof(buf))) != 0;) {
        // The size is tested before appending, so text can pass 64 KiB by up to one buffer. On
        // false it may hold a partial read.
        if (n < 0 || text.size() > 64 * 1024)
            return false;
        text.append(buf, (size_t)n);
    }
    return fd.Ok();
}

int OpenPatchDir(const char *szPatchDir)
{
    if (szPatchDir && strcmp(szPatchDir, ".") == 0)
        return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return szPatchDir && *szPatchDir ? vlib::WalkOpen(szPatchDir, O_RDONLY | O_DIRECTORY) : -1;
}

int VolumeMounted(const std::string &volume)
{
    VLIB_SZLIST *pList = VLIBCSzListAlloc(1024);
    if (!pList || VELMFSPathEnum(nullptr, &pList) != 0) {
        VLIBCSzListFree(pList);
        return -1;
    }
    const std::string sys = vlib::SysPath(volume);
    int found = 0;
    for (int i = 0; i < pList->nItem && !found; ++i) {
        const char *mnt = VLIBCSzListGet(pList, i);
        // Only an exact match counts: a volume that is a plain folder below some mount point gives
        // 0.
        found = mnt && sys == mnt;
    }
    VLIBCSzListFree(pList);
    return found;
}

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        // Empty lines are dropped, and a last line needs no line end: "a\n\nb" gives "a" and "b".
        if (nl > at)
            lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// A new entry belongs before the two archive rows, which must stay last.
const Placed kPlaced[] = {
    {UPDT_VOL_PACKAGES, "packages", true},
    {UPDT_VOL_INDEXDB, "indexdb.tgz", false},
    {UPDT_VOL_TOOLS, nullptr, true},
    {UPDT_VOL_UPGRADE_TAR, nullptr, false},
    {UPDT_VOL_UPGRADE_TGZ, UPDT_HDA1_ARCHIVE, false},
};
const int kPlacedCount = (int)(sizeof(kPlaced) / sizeof(kPlaced[0]));

bool IsSystemArchive(const std::string &name)
{
    return name == UPDT_VOL_UPGRADE_TAR || name == UPDT_VOL_UPGRADE_TGZ;
}

}  // namespace updtvol
