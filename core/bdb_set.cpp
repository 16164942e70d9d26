/*
 * Stores one scrambled value under a key of a cache file. VLIBCBdbSet checks its arguments, has
 * the file's verdict record removed before anything is written, scrambles the data into a buffer
 * of its own, so the caller's bytes stay untouched, and hands that buffer to PutScrambled. The key
 * itself is stored as given.
 */
#include <errno.h>
#include <stdlib.h>

#include "bdb_internal.hpp"
#include "vlib/log.h"

/* Values up to this size are scrambled on the stack; longer ones on the heap. */
static const size_t kStackValueBytes = 1024;

static int PutScrambled(DB *db, const void *pKey, size_t cbKey, void *pScrambled, size_t cbData)
{
    DBT key = {const_cast<void *>(pKey), cbKey}, value = {pScrambled, cbData};
    // del returns 1 for an absent key, so only a negative result is a failure and a first store
    // goes on to put.
    if (((const char *)pKey)[0] == '#' && db->del(db, &key, 0) < 0) {
        /* A metadata key keeps one record even where duplicates are allowed. */
        int err = errno;
        VLOG_ERR("errno=%d/%m, db->del failed.", err);
        VLIB_ERR(vlib::BdbErrCode(err, true, VLIB_ERR_BDB_PUT));
        return -1;
    }
    if (db->put(db, &key, &value, 0) != 0) {
        int err = errno;
        VLOG_ERR("errno=%d/%m, db->put failed.", err);
        VLIB_ERR(vlib::BdbErrCode(err, true, VLIB_ERR_BDB_PUT));
        return -1;
    }
    return 0;
}

int VLIBCBdbSet(VLIB_BDB *pDb, const void *pKey, size_t cbKey, const void *pData, size_t cbData)
{
    if (!pDb || !pDb->db || !pKey || !cbKey || !pData || !cbData) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    unsigned char onStack[kStackValueBytes];
    // 1024 bytes still fit the stack buffer; 1025 take a malloc, which the comparison with onStack
    // at the end frees.
    unsigned char *scrambled = cbData <= sizeof(onStack) ? onStack : (unsigned char *)malloc(cbData);
    if (!scrambled) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int ret = -1;
    vlib::BdbWillChange(pDb);
    if (!vlib::BdbScramble(pData, cbData, scrambled))
        VLIB_ERR(VLIB_ERR_BDB_PUT);
    else
        ret = PutScrambled(pDb->db, pKey, cbKey, scrambled, cbData);
    if (scrambled != onStack)
        free(scrambled);
    return ret;
}
