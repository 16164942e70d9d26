// Stand-in for the extended status calls: statx fills the standard fields field by
// field at the kernel record's offsets; a creation time set through VELMUtime lives
// in an extended attribute and wins over the file system's birth time.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <new>

#include "ctime_impl.hpp"
#include "fattr_sim.hpp"
#include "platform/fattr.h"

// Moving one of these members stops the build here instead of silently shifting what callers read.
static_assert(offsetof(VELMSTAT, st_mode) == 16);
static_assert(offsetof(VELMSTAT, st_size) == 48);
static_assert(offsetof(VELMSTAT, st_atim) == 72);
static_assert(offsetof(VELMSTAT, st_mtim) == 80);
static_assert(offsetof(VELMSTAT, st_ctim) == 88);
static_assert(offsetof(VELMSTAT, st_crtim) == 104);

// Maps a call number to its forced errno; a call without an entry runs normally.
static std::map<int, int> gForced;

void VELMPlatCallFail(int nr, int err)
{
    if (err)
        gForced[nr] = err;
    else
        gForced.erase(nr);
}

namespace velmplat {

int ForcedError(int nr)
{
    auto it = gForced.find(nr);
    return it == gForced.end() ? 0 : it->second;
}

namespace {

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};

// The first match in readdir order wins, so with both "Foo" and "FOO" present the directory's own
// order decides.
bool FindCaseless(const std::string &dir, const std::string &name, std::string &found)
{
    // An empty dir stands for the root, because CaselessResolve starts an absolute path with an
    // empty prefix.
    std::unique_ptr<DIR, DirCloser> d(opendir(dir.empty() ? "/" : dir.c_str()));
    if (!d)
        return false;
    while (struct dirent *ent = readdir(d.get())) {
        if (strcasecmp(ent->d_name, name.c_str()) == 0) {
            found = ent->d_name;
            return true;
        }
    }
    // Reaching the end of a directory does not set errno, so the miss is reported here.
    errno = ENOENT;
    return false;
}

VELMSTAT_TIME Time32(const struct statx_timestamp &t)
{
    return VELMSTAT_TIME{(int32_t)t.tv_sec, (int32_t)t.tv_nsec};
}

void FillBasic(const struct statx &sx, VELMSTAT *pSt)
{
    pSt->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    pSt->st_ino = sx.stx_ino;
    pSt->st_mode = sx.stx_mode;
    pSt->st_nlink = sx.stx_nlink;
    pSt->st_uid = sx.stx_uid;
    pSt->st_gid = sx.stx_gid;
    pSt->st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    pSt->st_size = (int64_t)sx.stx_size;
    pSt->st_blksize = (int32_t)sx.stx_blksize;
    pSt->st_blocks = (int64_t)sx.stx_blocks;
    pSt->st_atim = Time32(sx.stx_atime);
    pSt->st_mtim = Time32(sx.stx_mtime);
    pSt->st_ctim = Time32(sx.stx_ctime);
}

// Picks the xattr call that reaches the same object statx described: the open descriptor, the link
// itself, or the link's target.
ssize_t ReadCrTimeAttr(int dirfd, const char *szPath, int atFlags, char *buf, size_t cb)
{
    if (atFlags & AT_EMPTY_PATH)
        return fgetxattr(dirfd, VELM_CRTIME_XATTR, buf, cb);
    if (atFlags & AT_SYMLINK_NOFOLLOW)
        return lgetxattr(szPath, VELM_CRTIME_XATTR, buf, cb);
    return getxattr(szPath, VELM_CRTIME_XATTR, buf, cb);
}

VELMSTAT_TIME CreationTime(int dirfd, const char *szPath, int atFlags, const struct statx &sx)
{
    char buf[64];
    // One byte is held back for the terminator, which the attribute value does not carry.
    ssize_t n = ReadCrTimeAttr(dirfd, szPath, atFlags, buf, sizeof(buf) - 1);
    if (n > 0) {
        buf[n] = '\0';
        long long sec = 0;
        long nsec = 0;
        // The text is "seconds nanoseconds", so "1700000000 5" gives those two numbers. A missing
        // or malformed value falls through to the birth time.
        if (sscanf(buf, "%lld %ld", &sec, &nsec) == 2)
            return VELMSTAT_TIME{(int32_t)sec, (int32_t)nsec};
    }
    // The mask tells whether the file system supplied a birth time; without one the creation time
    // is zero.
    if (sx.stx_mask & STATX_BTIME)
        return Time32(sx.stx_btime);
    return VELMSTAT_TIME{0, 0};
}

// The attribute word the file-attribute stand-in keeps (platform/fattr.h).
uint32_t AttrBits(int dirfd, const char *szPath, int atFlags)
{
    if (atFlags & AT_EMPTY_PATH)
        return FileAttrBits(dirfd, nullptr);
    // A descriptor of -1 makes FileAttrBits go by path, and the last argument keeps it on the link
    // itself for a no-follow call.
    return FileAttrBits(-1, szPath, !(atFlags & AT_SYMLINK_NOFOLLOW));
}

}  // namespace

bool CaselessResolve(const char *szPath, std::string &out)
{
    struct stat st;
    // A path that exists as spelled wins outright, so no directory is scanned for it.
    if (lstat(szPath, &st) == 0) {
        out = szPath;
        return true;
    }
    std::string path(szPath);
    // The prefix lets each step append "/" and a component. With "foo/BAR" on disk, "Foo/bar"
    // grows from "." to "./foo" and then "./foo/BAR".
    std::string cur = path.front() == '/' ? "" : ".";
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string comp = path.substr(pos, end - pos);
        pos = end + 1;
        // Doubled or trailing slashes give empty components, which add nothing to the path.
        if (comp.empty())
            continue;
        std::string cand = cur + "/" + comp;
        // The exact spelling is tried first at each level, so only a component that fails needs a
        // scan.
        if (lstat(cand.c_str(), &st) != 0) {
            std::string found;
            if (!FindCaseless(cur, comp, found))
                return false;
            cand = cur + "/" + found;
        }
        cur = cand;
    }
    out = cur.empty() ? "/" : cur;
    return true;
}

// Only the groups named in flags are written; other fields keep the caller's values, and a failed
// statx writes nothing.
int ExtendedStat(int dirfd, const char *szPath, int atFlags, unsigned int flags, VELMSTAT *pSt)
{
    if (!pSt || (!szPath && !(atFlags & AT_EMPTY_PATH))) {
        errno = EFAULT;
        return -1;
    }
    struct statx sx;
    if (statx(dirfd, szPath ? szPath : "", atFlags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return -1;
    if (flags & VELMST_BASIC)
        FillBasic(sx, pSt);
    if (flags & VELMST_CRTIME)
        pSt->st_crtim = CreationTime(dirfd, szPath, atFlags, sx);
    if (flags & VELMST_ATTR)
        pSt->st_ext[0] = AttrBits(dirfd, szPath, atFlags);
    return 0;
}

int PathStat(int nr, const char *szPath, int atFlags, unsigned int flags, VELMSTAT *pSt)
{
    // The forced error comes before the path is examined, so it is returned even for a null or
    // missing path.
    if (int err = ForcedError(nr)) {
        errno = err;
        return -1;
    }
    // String allocation in the look-up can throw, and callers expect -1 with errno instead of an
    // exception.
    try {
        std::string path;
        if (szPath && (flags & VELMST_IS_CASELESS)) {
            if (!CaselessResolve(szPath, path))
                return -1;
            // szPath now points into path, which must therefore stay alive and unchanged until
            // ExtendedStat returns.
            szPath = path.c_str();
        }
        return ExtendedStat(AT_FDCWD, szPath, atFlags, flags, pSt);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}

}  // namespace velmplat
