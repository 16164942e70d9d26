/*
 * Records a file's current modification time in the database, under a key formatted from the
 * file's name.
 */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "bdb_internal.hpp"
#include "vlib/log.h"

int VLIBCBdbFileSyncTimeSet(VLIB_BDB *pDb, const char *szFileName)
{
    VLIB_CHECK_ARG(((void *)0) != pDb, -1);
    VLIB_CHECK_ARG(NULL != szFileName, -1);
    char szKey[256];
    int n = snprintf(szKey, sizeof(szKey), VLIB_BDB_KEY_FILE_SYNC_TIME, szFileName);
    // A cut-off key could match that of another long name, so it is refused.
    if (n < 0 || (size_t)n >= sizeof(szKey)) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    struct stat st;
    if (stat(szFileName, &st) != 0 || st.st_nlink == 0) {
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    // The terminating NUL is part of the key, so a lookup must count it too.
    return vlib::BdbSetInt(pDb, szKey, strlen(szKey) + 1, (int32_t)st.st_mtime);
}
