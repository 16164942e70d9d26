// A set of keyed cache files built from account files: opened together, built under a
// temporary base of the building process, moved over the live files one by one, and
// found stale when a file is damaged, replaced or older than its source. The user cache
// and the group cache are two such sets; CacheSet<H> says what tells them apart.
#ifndef VELM_SHARES_CACHE_SET_HPP
#define VELM_SHARES_CACHE_SET_HPP

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "user_int.hpp"
#include "vlib/bdb.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace velm {

/* Files of the live set below this size are damaged. */
constexpr long long kCacheMinSize = 8192;
/* How often a look-up tries to rebuild a set of two builds before it gives up. */
constexpr int kCacheMixedAttempts = 3;
/* Longest path of a cache file. */
constexpr size_t kCachePathMax = 4096;

struct CacheFile {
    const char *suffix;
    int dup;          /* duplicate keys */
    bool isPrivate;   /* mode 0600: the values hold password hashes */
};

/* A source file whose modification time the cache file of that index keeps. */
struct CacheSource {
    int file;
    const char *path;
};

template <typename H>
struct CacheSet {
    const char *liveBase;
    const char *tmpBase;
    int nFiles;
    const CacheFile *files;            /* in handle order */
    VLIB_BDB *H::*const *members;      /* in handle order */
    const int *reopenOrder;
    const int *renameOrder;
    int nSources;
    const CacheSource *sources;        /* compared by the staleness check, in order */
    int (*build)(H *);
    const char *szRebuildName;         /* for the log lines */
    bool logAllocFailure;
    bool logReopenFailure;
    bool rebuildAsRoot;
    /* The directory's account lists, read only while it is bound: the file of that index
     * keeps the list's state under the list's own key. */
    int nListSources = 0;
    const CacheSource *listSources = nullptr;
};

/* Opens a cache file of the live set (or one a build just made): only a file of this
 * system, regular, of the superuser or the effective user, of one name and closed to the
 * writes of others (a link, a FIFO, a hard link or someone else's file planted at the name
 * counts as missing, so the rebuild moves a real one over it), and the database is opened
 * on the file checked. Null when missing or refused (0x0700, 0x0300). */
VLIB_BDB *CacheOpenLive(const std::string &path, int dup, bool isPrivate);
/* Creates a cache file of a building set exclusively: a name that is taken by a link,
 * a directory or another owner's file is refused and never opened; a leftover of this
 * user's own failed build is removed first. Null (0x0300, 0x0900). */
VLIB_BDB *CacheCreateExclusive(const std::string &path, int dup, bool isPrivate);
/* Moves the finished file name of the scratch folder over the same name of the live set
 * and records it whole, so that the next process to open it need not check it; the record
 * of the file it replaced goes. 0 / -1 as Place. */
int CachePlaceRecorded(vlib::Scratch &scratch, const std::string &name);
/* The meta key under which every file of a built set keeps the set's own mark: files of
 * two sets (a rebuild cut off between its moves, two rebuilds moving in turn) are no set. */
constexpr char kCacheSetIdKey[] = "#VELM@SET@ID";
/* Marks every open file of a set as of one build: a new random mark, followed by the name of
 * the private folder the set is built in (builtIn). false on a failure. */
bool CacheSetIdMark(VLIB_BDB *const *ppFiles, int nFiles, const std::string &builtIn);
/* Whether the open files are of one build (their mark into *pMark when given); -1 on a failed
 * read. */
int CacheSetIdSame(VLIB_BDB *const *ppFiles, int nFiles, std::string *pMark = nullptr);
/* Removes the private build folder that the set mark names when it still stands, root's,
 * empty and no longer locked, in the folder of the live base: its build was killed after it
 * had placed every file, and no rebuild follows to sweep it. One look-up of that name
 * otherwise. */
void CacheBuildFolderSweep(const char *szLiveBase, const char *szTmpBase, const std::string &mark);
/* Error code of a failed stat of a source: 0x0300, 0x0200, 0x0600 or 0x2700. */
int CacheStatErrCode(int err);
/* Whether a directory list has changed since the build that kept its state under the list's
 * own key: another time, a list gone or come, the directory bound or unbound since. 1
 * changed, 0 the same or nothing kept, -1 on a failed read. */
int CacheListSourceChanged(VLIB_BDB *pDb, const std::string &path);

/* The open files of the handle, in handle order. */
template <typename H>
std::vector<VLIB_BDB *> CacheFiles(const CacheSet<H> &set, H *pDb)
{
    std::vector<VLIB_BDB *> files;
    for (int i = 0; i < set.nFiles; i++)
        files.push_back(pDb->*set.members[i]);
    return files;
}

/* Closes every open file of the handle; false when a close failed (what it had to write
 * back is not on disk). */
template <typename H>
bool CacheClose(const CacheSet<H> &set, H *pDb)
{
    if (!pDb)
        return true;
    bool ok = true;
    for (int i = 0; i < set.nFiles; i++)
        if (pDb->*set.members[i] && VLIBCBdbClose(pDb->*set.members[i]) != 0)
            ok = false;
    free(pDb);
    return ok;
}

template <typename H>
int CacheOpen(const CacheSet<H> &set, H **ppDb, const char *szBase)
{
    VLIB_CHECK_ARG(nullptr != ppDb, -1);
    VLIB_CHECK_ARG(nullptr != szBase, -1);
    H *pNew = (H *)calloc(1, sizeof(H));
    if (!pNew) {
        if (set.logAllocFailure)
            VLOG_ERR("errno=%d/%m, malloc failed", errno);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    const bool live = vlib::rooted(set.liveBase) == szBase;
    bool noted = false;
    EuidRoot asRoot;
    for (int i = 0; i < set.nFiles; i++) {
        const CacheFile &f = set.files[i];
        std::string path = std::string(szBase) + f.suffix;
        if (path.size() >= kCachePathMax) {
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            CacheClose(set, pNew);
            return -1;
        }
        if (live) {
            pNew->*set.members[i] = CacheOpenLive(path, f.dup, f.isPrivate);
            noted = noted || !(pNew->*set.members[i]);
            continue;
        }
        VLIB_BDB *pDb = CacheCreateExclusive(path, f.dup, f.isPrivate);
        if (pDb && VLIBCBdbDeprecatedSet(pDb, 0) != 0) {
            VLIBCBdbClose(pDb);
            pDb = nullptr;
        }
        if (!pDb) {
            VLOG_ERR("VLIBCBdbOpen [%s] failed. velmerr=0x%04X", path.c_str(), VLIBCErrGet());
            CacheClose(set, pNew);
            CacheClose(set, *ppDb);
            *ppDb = nullptr;
            return -1;
        }
        pNew->*set.members[i] = pDb;
        noted = true;
    }
    CacheClose(set, *ppDb);
    *ppDb = pNew;
    return noted ? 1 : 0;
}

/* Closes every open file of the handle and opens it again, so that it reads what the
 * build wrote. 0 / -1. */
template <typename H>
int CacheReopen(const CacheSet<H> &set, H *pDb, const char *szBase)
{
    EuidRoot asRoot;
    for (int n = 0; n < set.nFiles; n++) {
        const int i = set.reopenOrder[n];
        if (!(pDb->*set.members[i]))
            continue;
        /* The close writes the build back: a file whose close failed is no cache. */
        const int closed = VLIBCBdbClose(pDb->*set.members[i]);
        pDb->*set.members[i] = nullptr;
        std::string path = std::string(szBase) + set.files[i].suffix;
        if (closed != 0) {
            VLOG_ERR("[%s] could not be written whole. velmerr=0x%04X", path.c_str(), VLIBCErrGet());
            return -1;
        }
        pDb->*set.members[i] = CacheOpenLive(path, set.files[i].dup, set.files[i].isPrivate);
        if (!(pDb->*set.members[i])) {
            VLOG_ERR("VLIBCBdbOpen [%s] failed. velmerr=0x%04X", path.c_str(), VLIBCErrGet());
            return -1;
        }
    }
    return 0;
}

template <typename H>
int CacheOpenFile(const CacheSet<H> &set, H **ppDb, const char *szBase)
{
    VLIB_CHECK_ARG(nullptr != ppDb, -1);
    H *pNew = nullptr;
    int ret = CacheOpen(set, &pNew, szBase);
    if (ret < 0)
        return -1;
    if (ret == 1 && (set.build(pNew) != 0 || CacheReopen(set, pNew, szBase) != 0)) {
        CacheClose(set, pNew);
        return -1;
    }
    CacheClose(set, *ppDb);
    *ppDb = pNew;
    return ret;
}

/* The folder of a base and its last name ("/tmp/.db.user": "/tmp" and ".db.user"). */
inline std::string BaseFolder(const char *szBase)
{
    const std::string base(szBase);
    return base.substr(0, base.rfind('/'));
}
inline std::string BaseLeaf(const char *szBase)
{
    const std::string base(szBase);
    return base.substr(base.rfind('/') + 1);
}

/* Builds a complete set under tmpBase and moves it over the live set file by file. 0 / -1. */
template <typename H>
int CacheBuildAndPlace(const CacheSet<H> &set, vlib::Scratch &scratch, const std::string &tmpBase)
{
    H *pTmp = nullptr;
    if (CacheOpenFile(set, &pTmp, tmpBase.c_str()) < 0) {
        VLOG_ERR("%s: the new set could not be built (velmerr=0x%04X), the last good one is kept.",
                 set.szRebuildName, VLIBCErrGet());
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    const std::string builtIn = scratch.Path().substr(scratch.Path().rfind('/') + 1);
    if (!CacheSetIdMark(CacheFiles(set, pTmp).data(), set.nFiles, builtIn)) {
        VLOG_ERR("%s: the new set could not be marked, velmerr=0x%04X", set.szRebuildName, VLIBCErrGet());
        CacheClose(set, pTmp);
        return -1;
    }
    /* Closed before the moves: every byte of the set is on disk under its new name. */
    if (!CacheClose(set, pTmp)) {
        VLOG_ERR("%s: a file of the new set could not be closed, velmerr=0x%04X",
                 set.szRebuildName, VLIBCErrGet());
        return -1;
    }
    std::optional<EuidRoot> asRoot;
    if (set.rebuildAsRoot)
        asRoot.emplace();
    const std::string leaf = BaseLeaf(set.liveBase);
    for (int n = 0; n < set.nFiles; n++) {
        const std::string name = leaf + set.files[set.renameOrder[n]].suffix;
        if (CachePlaceRecorded(scratch, name) != 0)
            return -1;
    }
    return 0;
}

/* Builds a complete set in a private folder (root's, made beside the live set under a name
 * no one can predict, and removed with whatever a failed build left in it) and moves it
 * over the live set. A failed build keeps the last good set. 0 / -1. */
template <typename H>
int CacheRebuild(const CacheSet<H> &set)
{
    vlib::Scratch scratch(BaseFolder(set.liveBase));
    {
        EuidRoot asRoot;
        if (scratch.Make(BaseLeaf(set.tmpBase) + ".") != 0)
            return -1;
    }
    const int ret = CacheBuildAndPlace(set, scratch, scratch.PathOf(BaseLeaf(set.liveBase)));
    EuidRoot asRoot;
    scratch.Remove();
    return ret;
}

enum class CacheState { Current, Replaced, Stale };

/* The first reason, in the files' order, to reopen or rebuild (the set's mark into mark when
 * it is current); -1 on a failed read. */
template <typename H>
int CacheFileState(const CacheSet<H> &set, H *pDb, CacheState &state, std::string &mark)
{
    const std::string liveBase = vlib::rooted(set.liveBase);
    state = CacheState::Current;
    for (int i = 0; i < set.nFiles; i++) {
        const std::string path = liveBase + set.files[i].suffix;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            VLOG_ERR("stat(%s) failed, so rebuild db. (errno=%s)", path.c_str(), strerror(errno));
            state = CacheState::Stale;
            return 0;
        }
        if ((long long)st.st_size < kCacheMinSize) {
            VLOG_ERR("st_size(%s)=%lld, so rebuild db.", path.c_str(), (long long)st.st_size);
            state = CacheState::Stale;
            return 0;
        }
        int flag = VLIBCBdbDeprecatedGet(pDb->*set.members[i]);
        if (flag < 0)
            return -1;
        if (flag == 1) {
            state = CacheState::Replaced;
            return 0;
        }
    }
    const int same = CacheSetIdSame(CacheFiles(set, pDb).data(), set.nFiles, &mark);
    if (same < 0)
        return -1;
    if (same == 0) {
        VLOG_ERR("the files of %s are not of one build, so rebuild db.", vlib::rooted(set.liveBase).c_str());
        state = CacheState::Stale;
        return 0;
    }
    for (int n = 0; n < set.nSources; n++) {
        const CacheSource &src = set.sources[n];
        struct stat st;
        if (stat(vlib::rooted(src.path).c_str(), &st) != 0) {
            VLIB_ERR(CacheStatErrCode(errno));
            return -1;
        }
        int need = VLIBCBdbIsNeedToRebuild(pDb->*set.members[src.file], (int32_t)st.st_mtime);
        if (need < 0)
            return -1;
        if (need == 1) {
            state = CacheState::Stale;
            return 0;
        }
    }
    for (int n = 0; n < set.nListSources; n++) {
        const CacheSource &src = set.listSources[n];
        int changed = CacheListSourceChanged(pDb->*set.members[src.file], vlib::rooted(src.path));
        if (changed < 0)
            return -1;
        if (changed == 1) {
            state = CacheState::Stale;
            return 0;
        }
    }
    return 0;
}

template <typename H>
int CacheCheckAndRebuild(const CacheSet<H> &set, H **ppDb)
{
    VLIB_CHECK_ARG(nullptr != ppDb, -1);
    VLIB_CHECK_ARG(nullptr != *ppDb, -1);
    for (int i = 0; i < set.nFiles; i++)
        VLIB_CHECK_ARG(nullptr != (*ppDb)->*set.members[i], -1);
    CacheState state;
    std::string mark;
    if (CacheFileState(set, *ppDb, state, mark) < 0)
        return -1;
    if (state == CacheState::Current) {
        CacheBuildFolderSweep(set.liveBase, set.tmpBase, mark);
        return 0;
    }
    if (state == CacheState::Stale) {
        if (CacheRebuild(set) != 0) {
            VLOG_ERR("%s failed, velmerr=0x%04X", set.szRebuildName, VLIBCErrGet());
            return -1;
        }
        /* The files this handle holds were replaced; processes that hold them too learn
         * it from the flag and reopen the live set. A damaged file may refuse the flag:
         * this handle is reopened all the same. */
        for (int i = 0; i < set.nFiles; i++)
            if (VLIBCBdbDeprecatedSet((*ppDb)->*set.members[i], 1) != 0)
                VLOG_ERR("cannot mark the replaced file %s, velmerr=0x%04X",
                         set.files[i].suffix, VLIBCErrGet());
    }
    if (CacheOpenFile(set, ppDb, vlib::rooted(set.liveBase).c_str()) < 0) {
        if (set.logReopenFailure)
            VLOG_ERR("VELMUserDBOpenFile() Error, VLIBError=(0x%04X)", VLIBCErrGet());
        return -1;
    }
    return 1;
}

/* The ready live set: rebuilt when a file is missing, checked for staleness otherwise; null
 * when its files are of two builds and it cannot be rebuilt. szWhat names it in the log
 * ("user", "group"). */
template <typename H>
H *CacheOpenReady(const CacheSet<H> &set, const char *szWhat)
{
    const std::string live = vlib::rooted(set.liveBase);
    H *pDb = nullptr;
    int ret = CacheOpen(set, &pDb, live.c_str());
    if (ret < 0)
        return nullptr;
    if (ret == 1) {
        CacheClose(set, pDb);
        pDb = nullptr;
        CacheRebuild(set);
        ret = CacheOpen(set, &pDb, live.c_str());
        if (ret != 0) {
            VLOG_ERR("%s db is still not ready after rebuild", szWhat);
            CacheClose(set, pDb);
            return nullptr;
        }
    }
    /* A set of two builds whose rebuild failed is not handed out: its files disagree (a
     * password changed in one file and not yet in the next). It is tried again a few times
     * (the rebuild of another process may have crossed this one's); a stale set of one build
     * is handed out. */
    for (int attempt = 0; CacheCheckAndRebuild(set, &pDb) < 0; ++attempt) {
        if (CacheSetIdSame(CacheFiles(set, pDb).data(), set.nFiles) == 1)
            break;
        if (attempt == kCacheMixedAttempts - 1) {
            VLOG_ERR("%s db is of two builds and could not be rebuilt, velmerr=0x%04X", szWhat, VLIBCErrGet());
            CacheClose(set, pDb);
            return nullptr;
        }
    }
    return pDb;
}

}  // namespace velm

#endif
