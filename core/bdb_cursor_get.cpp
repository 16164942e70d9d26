#include <errno.h>
#include <sys/stat.h>

#include "bdb_internal.hpp"
#include "vlib/log.h"

static u_int SeqFlag(int type)
{
    switch (type) {
    case VLIB_BDB_CURSOR_KEY:
        return R_CURSOR;
    case VLIB_BDB_CURSOR_FIRST:
        return R_FIRST;
    case VLIB_BDB_CURSOR_LAST:
        return R_LAST;
    case VLIB_BDB_CURSOR_PREV:
        return R_PREV;
    default:
        return R_NEXT;
    }
}

/* Fewest bytes a record takes in a B-tree file: two index slots and two item headers. */
static const size_t kMinRecordBytes = 8;

/* A walk longer than the file's size can hold goes round in a damaged file. */
static bool WalkFits(VLIB_BDB *pDb)
{
    if (++pDb->walked <= pDb->walkMax)
        return true;
    /* Pages this handle has not written out yet count as the file's. */
    pDb->db->sync(pDb->db, 0);
    struct stat st;
    int fd = pDb->db->fd(pDb->db);
    if (fd >= 0 && fstat(fd, &st) == 0)
        pDb->walkMax = (size_t)st.st_size / kMinRecordBytes + 1;
    return pDb->walked <= pDb->walkMax;
}

int VLIBCBdbCursorGet(VLIB_BDB *pDb, int skipMeta, void **ppKey, size_t *pcbKey, void **ppValue,
                      size_t *pcbValue)
{
    if (!pDb || !pDb->db || !ppKey || !pcbKey || !ppValue || !pcbValue) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int type = pDb->cursorType;
    if (type == VLIB_BDB_CURSOR_KEY && (!*ppKey || !*pcbKey)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (type == VLIB_BDB_CURSOR_KEY || type == VLIB_BDB_CURSOR_FIRST || type == VLIB_BDB_CURSOR_LAST)
        pDb->walked = pDb->walkMax = 0;
    for (;;) {
        DBT key = {nullptr, 0}, value = {nullptr, 0};
        if (type == VLIB_BDB_CURSOR_KEY) {
            key.data = *ppKey;
            key.size = *pcbKey;
        }
        int ret = pDb->db->seq(pDb->db, &key, &value, SeqFlag(type));
        if (ret < 0) {
            int err = errno;
            VLOG_ERR("errno=%d/%m, db->seq failed.", err);
            VLIB_ERR(vlib::BdbErrCode(err, false, VLIB_ERR_BDB_GET));
            return -1;
        }
        if (ret == 1) {
            VLIB_ERR(VLIB_ERR_BDB_END);
            return -1;
        }
        if (!WalkFits(pDb)) {
            VLOG_ERR("walk of more records than the file can hold: the file is damaged");
            VLIB_ERR(VLIB_ERR_BDB_GET);
            return -1;
        }
        if (skipMeta == 1 && key.size > 0 && ((const char *)key.data)[0] == '#') {
            /* Step past the metadata record in the walk's direction. */
            type = (type == VLIB_BDB_CURSOR_LAST || type == VLIB_BDB_CURSOR_PREV)
                       ? VLIB_BDB_CURSOR_PREV
                       : VLIB_BDB_CURSOR_NEXT;
            continue;
        }
        if (VLIBCBdbDbtCopyout(&key, ppKey, pcbKey, 0) != 0 ||
            VLIBCBdbDbtCopyout(&value, ppValue, pcbValue, 1) != 0)
            return -1;
        return 0;
    }
}
