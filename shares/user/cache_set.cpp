#include "cache_set.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "vlib/bdb_verdict.hpp"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

namespace velm {

static VLIB_BDB *OpenCacheFile(const std::string &path, int flags, int dup, bool isPrivate)
{
    return isPrivate ? VLIBCBdbOpenPrivate(path.c_str(), flags, dup)
                     : VLIBCBdbOpen(path.c_str(), flags, dup);
}

/* Whether the database opened the file checked: its name may have been turned into
 * another file in between (by a rebuild moving a new set in, or by someone else). */
static bool OnCheckedFile(VLIB_BDB *pDb, int checkedFd)
{
    struct stat opened, checked;
    int fd = pDb->db->fd(pDb->db);
    return fd >= 0 && fstat(fd, &opened) == 0 && fstat(checkedFd, &checked) == 0 &&
           opened.st_dev == checked.st_dev && opened.st_ino == checked.st_ino;
}

static VLIB_BDB *Replaced(const std::string &path)
{
    VLOG_ERR("[%s] keeps being replaced while it is opened, refused.", path.c_str());
    VLIB_ERR(VLIB_ERR_ACCESS);
    return nullptr;
}

VLIB_BDB *CacheOpenLive(const std::string &path, int dup, bool isPrivate)
{
    /* The one check on the file itself; the database opens it by its path (it keeps the
     * path to reach the file again), so what it opened must be the file checked. */
    for (int attempt = 0; attempt < 4; ++attempt) {
        vlib::UniqueFd fd(VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0));
        if (!fd.Ok())
            return nullptr;
        VLIB_BDB *pDb = OpenCacheFile(path, O_RDWR, dup, isPrivate);
        if (!pDb || OnCheckedFile(pDb, fd.Get()))
            return pDb;
        VLIBCBdbClose(pDb);
    }
    return Replaced(path);
}

VLIB_BDB *CacheCreateExclusive(const std::string &path, int dup, bool isPrivate)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
            VLOG_ERR("[%s] already exists, refused.", path.c_str());
            VLIB_ERR(VLIB_ERR_ACCESS);
            return nullptr;
        }
        unlink(path.c_str());
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  isPrivate ? 0600 : 0644);
    if (fd < 0) {
        VLOG_ERR("errno=%d/%m, cannot create [%s].", errno, path.c_str());
        VLIB_ERR(errno == EEXIST ? VLIB_ERR_ACCESS : VLIB_ERR_OPEN);
        return nullptr;
    }
    /* The empty file is ours alone; the database takes it over from its first byte. */
    vlib::UniqueFd made(fd);
    VLIB_BDB *pDb = OpenCacheFile(path, O_RDWR | O_CREAT | O_TRUNC, dup, isPrivate);
    if (!pDb || OnCheckedFile(pDb, made.Get()))
        return pDb;
    VLIBCBdbClose(pDb);
    return Replaced(path);
}

/* The finished file, held from before its move: a writer that opens it once it stands at its
 * live name waits for the record, and its first change removes it. -1 when it cannot be held. */
static int HeldForRecord(vlib::Scratch &scratch, const std::string &name)
{
    EuidRoot asRoot;
    vlib::UniqueFd built(openat(scratch.Fd(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return built.Ok() && vlib::BdbVerdictHold(built.Get()) ? built.Release() : -1;
}

int CachePlaceRecorded(vlib::Scratch &scratch, const std::string &name)
{
    vlib::UniqueFd built(HeldForRecord(scratch, name));
    /* What the move replaced, looked at as it moves: a look before it could find the file
     * another rebuild's move is replacing meanwhile. */
    struct stat replaced = {};
    if (scratch.Place(name, name, &replaced) != 0)
        return -1;
    const bool replacing = replaced.st_ino != 0;
    /* Only once it is gone: a rebuild of another process recording it meanwhile then sees
     * that it went, and takes its record back itself. */
    EuidRoot asRoot;
    if (replacing)
        vlib::BdbVerdictDrop(replaced);
    if (built.Ok())
        vlib::BdbVerdictRecord(built.Get());
    return 0;
}

bool CacheSetIdMark(VLIB_BDB *const *ppFiles, int nFiles, const std::string &builtIn)
{
    uint64_t id[2] = {0, 0};
    if (getrandom(id, sizeof(id), 0) != (ssize_t)sizeof(id)) {
        struct timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        id[0] = (uint64_t)now.tv_sec << 32 ^ (uint64_t)now.tv_nsec;
        id[1] = (uint64_t)getpid();
    }
    std::string mark((const char *)id, sizeof(id));
    mark += builtIn;
    for (int i = 0; i < nFiles; i++)
        if (!ppFiles[i] || VLIBCBdbSet(ppFiles[i], kCacheSetIdKey, sizeof(kCacheSetIdKey), mark.data(), mark.size()) != 0)
            return false;
    return true;
}

/* The set mark of one file; empty when it has none. false on a failed read. */
static bool SetIdOf(VLIB_BDB *pDb, std::string &id)
{
    void *pBuf = nullptr;
    size_t cb = 0;
    id.clear();
    if (VLIBCBdbGet(pDb, kCacheSetIdKey, sizeof(kCacheSetIdKey), &pBuf, &cb) != 0)
        return VLIBCErrGet() == VLIB_ERR_NOT_FOUND;
    id.assign((const char *)pBuf, cb);
    VLIBCBdbFree(pBuf);
    return true;
}

int CacheSetIdSame(VLIB_BDB *const *ppFiles, int nFiles, std::string *pMark)
{
    std::string first, id;
    for (int i = 0; i < nFiles; i++) {
        if (!SetIdOf(ppFiles[i], i == 0 ? first : id))
            return -1;
        if ((i == 0 ? first : id).empty() || (i > 0 && id != first))
            return 0;
    }
    if (pMark)
        *pMark = first;
    return 1;
}

void CacheBuildFolderSweep(const char *szLiveBase, const char *szTmpBase, const std::string &mark)
{
    constexpr size_t kRandomBytes = 16;
    const std::string prefix = BaseLeaf(szTmpBase) + ".";
    const std::string leaf = mark.size() > kRandomBytes ? mark.substr(kRandomBytes) : std::string();
    if (leaf.compare(0, prefix.size(), prefix) != 0 || leaf.find('/') != std::string::npos)
        return;
    vlib::UniqueFd folder(open(vlib::rooted(BaseFolder(szLiveBase)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st, there;
    if (!folder.Ok() || fstatat(folder.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != 0)
        return;
    /* The build that made the live set placed every file and ended before it removed its
     * folder, which is empty then: removed once its lock is free (a build that still runs
     * holds it). Anything else in it is left to the next rebuild's sweep. */
    EuidRoot asRoot;
    vlib::UniqueFd left(openat(folder.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!left.Ok() || flock(left.Get(), LOCK_EX | LOCK_NB) != 0 || fstat(left.Get(), &st) != 0 ||
        fstatat(folder.Get(), leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != there.st_dev ||
        st.st_ino != there.st_ino)
        return;
    if (unlinkat(folder.Get(), leaf.c_str(), AT_REMOVEDIR) == 0)
        VLOG_ERR("[%s] was left by a build that ended before it removed it, removed.", leaf.c_str());
}

int CacheStatErrCode(int err)
{
    switch (err) {
    case EACCES:
        return VLIB_ERR_ACCESS;
    case ENOMEM:
        return VLIB_ERR_NO_MEMORY;
    case ENOENT:
        return VELM_ERR_NO_SOURCE;
    default:
        return VLIB_ERR_STAT;
    }
}

}  // namespace velm
