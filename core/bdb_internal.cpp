#include "bdb_internal.hpp"
#include "bdb_verify.hpp"

#include <errno.h>
#include <fcntl.h>
#include <initializer_list>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlib/error.h"
#include "vlib/log.h"

namespace vlib {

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

static void RemoveBadFormat(const char *szPath)
{
    VLIB_ERR(VLIB_ERR_BDB_FORMAT);
    unlink(szPath);
    VLOG_ERR("[%s] format error, remove it.", szPath);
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

static void RecordOpenFailure(const char *szPath, int err)
{
    switch (err) {
    case EINVAL:
        if (NotADatabase(szPath)) {
            RemoveBadFormat(szPath);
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
    if (DamagedFile(szPath)) {
        RemoveBadFormat(szPath);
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
    pDb->cursorType = VLIB_BDB_CURSOR_NEXT;
    return pDb;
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
