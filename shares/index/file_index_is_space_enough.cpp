/*
 * Tells whether the volume that holds a share's index database has room for it: 1 for yes, 0 for
 * no, -1 on failure. The share path leads to the database path, that to its volume, and the volume
 * to its free blocks.
 */
#include <limits.h>
#include <stdint.h>
#include <sys/vfs.h>

#include "index_int.hpp"
#include "platform/blockdev.h"
#include "velm/ea.h"
#include "vlib/error.h"
#include "vlib/log.h"

/* The index database needs at least 10 MiB free for ordinary users. */
static const uint64_t kIndexRoomMin = 10485759;

int VELMFileIndexIsSpaceEnough(const char *szSharePath)
{
    if (!szSharePath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char db[PATH_MAX];
    if (VELMEAPathGet(VELM_EA_TYPE_FILEDIR, szSharePath, VELM_FILEINDEX_DB_SUFFIX, db, sizeof(db),
                      VELM_EA_KIND_COMPANION) != 0)
        return -1;
    char vol[PATH_MAX];
    if (VELMShareVolPathGet(db, vol, sizeof(vol)) != 0) {
        VLIB_ERR(VELM_ERR_NO_VOLUME_ROOT);
        return -1;
    }
    struct statfs st;
    if (PLATStatfs(vol, &st) != 0) {
        VLOG_ERR("statfs(%s) fail %m", vol);
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    uint64_t avail = (uint64_t)st.f_bavail * (uint64_t)st.f_bsize;
    // With 4096-byte blocks, 2560 free blocks give 10485760 and pass; 2559 do not.
    return avail > kIndexRoomMin ? 1 : 0;
}
