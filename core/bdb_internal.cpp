#include "bdb_internal.hpp"
#include "bdb_verify.hpp"

#include <errno.h>
#include <fcntl.h>
#include <initializer_list>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlib/bdb_verdict.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

namespace vlib {

constexpr int kWriterWaitTries = 200;  // 2 s in steps of 10 ms

int BdbErrCode(int err, bool withNoSpace, int fallback)
{
    if (err == EIO)
        return VLIB_ERR_IO;
    if (err == EINTR)
        return VLIB_ERR_INTERRUPTED;
    if (withNoSpace && err == ENOSPC)
        return VLIB_ERR_NO_SPACE;
    return fallback;
}

/* True only when the file exists and no B-tree open of it can read it, so a valid
 * file that the caller's flags or duplicate setting refused is never removed. */
static bool NotADatabase(const char *szPath)
{
    struct stat st;
    if (stat(szPath, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    BTREEINFO dupInfo;
    memset(&dupInfo, 0, sizeof(dupInfo));
    dupInfo.flags = R_DUP;
    for (const BTREEINFO *pInfo : {(const BTREEINFO *)nullptr, (const BTREEINFO *)&dupInfo}) {
        errno = 0;
        DB *db = dbopen(szPath, O_RDONLY, 0, DB_BTREE, pInfo);
        if (db) {
            db->close(db);
            return false;
        }
        if (errno != EINVAL)
            return false;
    }
    return true;
}

/* A lock of the whole file on its open file, without waiting: a read lock for a writer, a
 * write lock (on a descriptor open for writing) for a remover. The files are open to
 * everyone's reading, and a read-only descriptor can take a flock of either kind: another
 * user could hold every writer off with one. It can take no write lock of the records, so
 * only the system's own removers ever hold writers off. A kernel without locks of the open
 * file takes flocks. False (errno EWOULDBLOCK when another holds it) when not taken. */
static bool LockWhole(int fd, bool forWriting)
{
    struct flock fl = {};
    fl.l_type = forWriting ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0)
        return true;
    if (errno == EACCES)
        errno = EWOULDBLOCK;
    if (errno != EINVAL)
        return false;
    return flock(fd, (forWriting ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

enum class Removal { Removed, WriterAtWork, IntactNow };

/* A file that looks damaged may only be one a writer has not flushed yet: writers hold a
 * read lock of their file while they have it open, so it is removed only under a write
 * lock, when it is still damaged and still the file at its name. Removed: 0xB100
 * (logged); WriterAtWork: 0x0400 (logged); IntactNow: it was being written and is whole. */
static Removal RemoveBadFormat(const char *szPath, bool (*stillBad)(const char *))
{
    int fd = open(szPath, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && !LockWhole(fd, true)) {
        close(fd);
        VLOG_ERR("[%s] reads as damaged while a writer has it open, left as it is.", szPath);
        VLIB_ERR(VLIB_ERR_LOCK_BUSY);
        return Removal::WriterAtWork;
    }
    struct stat held, named;
    bool same = fd >= 0 && fstat(fd, &held) == 0 && stat(szPath, &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    bool bad = !same || stillBad(szPath);
    if (same && bad) {
        /* No later rebuild sees the file go: its record would stay in /tmp for good. */
        BdbVerdictDrop(held);
        unlink(szPath);
    }
    if (fd >= 0)
        close(fd);
    if (!bad)
        return Removal::IntactNow;
    VLIB_ERR(VLIB_ERR_BDB_FORMAT);
    VLOG_ERR("[%s] format error, remove it.", szPath);
    return Removal::Removed;
}

/* A damaged file is removed before the library's page search can loop on it or serve
 * part of it: the caller rebuilds it as it rebuilds a file of bad format. */
static bool DamagedFile(const char *szPath)
{
    struct stat st;
    if (stat(szPath, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return false;
    return !BdbFileIntact(szPath);
}

/* The database opens its file by path and waits on a FIFO there for ever: only a regular
 * file is handed to it, made here first (empty, which it takes for a new file) when the open
 * may create one. What cannot be opened here is left to the database's open to report.
 * False with 0x0900 (logged) when something else than a regular file stands there. */
static bool RegularOrMade(const char *szPath, int flags, mode_t mode)
{
    int fd = open(szPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && (flags & O_CREAT))
        fd = open(szPath, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST)
        fd = open(szPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (!regular) {
        VLOG_ERR("[%s] is no regular file, not opened as a cache.", szPath);
        VLIB_ERR(VLIB_ERR_OPEN);
    }
    return regular;
}

static void RecordOpenFailure(const char *szPath, int err)
{
    switch (err) {
    case EINVAL:
        if (NotADatabase(szPath)) {
            RemoveBadFormat(szPath, NotADatabase);
        } else {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            VLOG_ERR("[%s] cannot be opened with these flags.", szPath);
        }
        break;
    case EACCES:
        VLIB_ERR(VLIB_ERR_ACCESS);
        break;
    case ENOSPC:
        VLIB_ERR(VLIB_ERR_NO_SPACE);
        break;
    case ENOENT:
        VLIB_ERR(VLIB_ERR_NO_FILE);
        break;
    default:
        VLIB_ERR(VLIB_ERR_OPEN);
        errno = err;
        VLOG(LOG_NOTICE, "errno=%d/%m, dbopen failed.", err);
        break;
    }
}

/* On the file the database opened, never on what its path names by now. */
static void NarrowMode(int fd, bool isPrivate)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return;
    mode_t mode = st.st_mode & 07777;
    mode_t want = isPrivate ? (mode & 0700) : (mode & ~(mode_t)(S_IWGRP | S_IWOTH));
    if (want != mode && fchmod(fd, want) != 0)
        VLOG_ERR("errno=%d/%m, chmod failed.", errno);
}

/* A writer's read lock, held with its descriptor until the close: a reader that finds the
 * unflushed file damaged then leaves it. A write lock (a reader checking it) is waited for
 * a little; a file removed meanwhile is only logged, and the writer's close reports it. */
static void HoldAsWriter(int fd, const char *szPath)
{
    for (int i = 0; fd >= 0 && i < kWriterWaitTries; ++i) {
        if (LockWhole(fd, false))
            return;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        usleep(10000);
    }
    VLOG_ERR("errno=%d/%m, [%s] is written without its writer's lock.", errno, szPath);
}

VLIB_BDB *BdbOpenMode(const char *szPath, int flags, int dup, mode_t mode, bool isPrivate)
{
    if (!szPath || !*szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    VLIB_BDB *pDb = (VLIB_BDB *)calloc(1, sizeof(*pDb));
    if (!pDb) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    if (!RegularOrMade(szPath, flags, mode) ||
        (DamagedFile(szPath) && RemoveBadFormat(szPath, DamagedFile) != Removal::IntactNow)) {
        free(pDb);
        return nullptr;
    }
    BTREEINFO info;
    memset(&info, 0, sizeof(info));
    info.flags = R_DUP;
    errno = 0;
    pDb->db = dbopen(szPath, flags, mode, DB_BTREE, dup == 1 ? &info : nullptr);
    if (!pDb->db) {
        RecordOpenFailure(szPath, errno);
        free(pDb);
        return nullptr;
    }
    if (geteuid() == 0)
        NarrowMode(pDb->db->fd(pDb->db), isPrivate);
    if ((flags & O_ACCMODE) != O_RDONLY)
        HoldAsWriter(pDb->db->fd(pDb->db), szPath);
    pDb->cursorType = VLIB_BDB_CURSOR_NEXT;
    return pDb;
}

void BdbWillChange(VLIB_BDB *pDb)
{
    struct stat st;
    if (pDb->changing || fstat(pDb->db->fd(pDb->db), &st) != 0)
        return;
    BdbVerdictDrop(st);
    pDb->changing = 1;
}

int BdbSetInt(VLIB_BDB *pDb, const char *szKey, size_t cbKey, int32_t value)
{
    return VLIBCBdbSet(pDb, szKey, cbKey, &value, sizeof(value));
}

int BdbGetInt(VLIB_BDB *pDb, const char *szKey, size_t cbKey, int32_t *pValue)
{
    void *pBuf = nullptr;
    size_t cb = 0;
    int ret = -1;
    if (VLIBCBdbGet(pDb, szKey, cbKey, &pBuf, &cb) == 0 && cb == sizeof(int32_t)) {
        memcpy(pValue, pBuf, sizeof(int32_t));
        ret = 0;
    }
    VLIBCBdbFree(pBuf);
    return ret;
}

}  // namespace vlib
