#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "share_int.hpp"
#include "user/cache_set.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"

namespace {

/* A rebuild's file that is no database: closed first, so that the library's last flush
 * still finds its file, then removed. The error record keeps the build's failure. */
void Discard(PVELMSHAREDB pDb, const char *szPath)
{
    int code = VLIBCErrGet();
    const char *szFile = VLIBCErrFileGet();
    int line = VLIBCErrLineGet();
    VLIBCBdbClose(pDb->pDb);
    pDb->pDb = nullptr;
    unlink(szPath);
    VLIBCErrSetEx(code, szFile, line);
}

/* Creates the rebuild's file exclusively and fills it from smb.conf. 0 / -1. */
int CreateAndBuild(PVELMSHAREDB pDb, const char *szPath)
{
    pDb->pDb = velm::CacheCreateExclusive(szPath, 0, false);
    if (!pDb->pDb || VLIBCBdbDeprecatedSet(pDb->pDb, 0) != 0) {
        VLOG_ERR("VLIBCBdbOpen [%s] failed. velmerr=0x%04X", szPath, VLIBCErrGet());
        if (pDb->pDb)
            Discard(pDb, szPath);
        return -1;
    }
    vlib::FilePtr fp(fopen(velm::SmbConfPath().c_str(), "re"));
    if (!fp) {
        Discard(pDb, szPath);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (VELMShareDBBuild(fp.get(), pDb) != 0) {
        /* A half-built file is no database. */
        Discard(pDb, szPath);
        return -1;
    }
    /* The close writes back and syncs what the build left in memory: a close that failed
     * left a file that is not the database built, so it never replaces the live one. */
    const int closed = VLIBCBdbClose(pDb->pDb);
    pDb->pDb = nullptr;
    if (closed != 0) {
        VLOG_ERR("the share db built in [%s] could not be written whole. velmerr=0x%04X", szPath,
                 VLIBCErrGet());
        unlink(szPath);
        return -1;
    }
    pDb->pDb = velm::CacheOpenLive(szPath, 0, false);
    if (!pDb->pDb) {
        VLOG_ERR("VLIBCBdbOpen [%s] failed. velmerr=0x%04X", szPath, VLIBCErrGet());
        return -1;
    }
    return 0;
}

}  // namespace

int VELMShareDBOpen(PVELMSHAREDB *ppDb, const char *szPath)
{
    if (!ppDb || !szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        PVELMSHAREDB pNew = (PVELMSHAREDB)calloc(1, sizeof(VELMSHAREDB));
        if (!pNew) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        const std::string live = velm::ShareDBPath();
        const bool isLive = live == szPath || strcmp(szPath, VELM_SHAREDB_PATH) == 0;
        int ret = 0;
        if (isLive) {
            pNew->pDb = velm::CacheOpenLive(live, 0, false);
            if (!pNew->pDb) {
                ret = 1;
                const bool rebuilt = VELMShareDBRebuild() == 0;
                const int code = VLIBCErrGet();
                const char *szFile = VLIBCErrFileGet();
                const int line = VLIBCErrLineGet();
                pNew->pDb = velm::CacheOpenLive(live, 0, false);
                if (!pNew->pDb) {
                    VLOG_ERR("share db is still not ready after rebuild");
                    /* The rebuild's failure is the one to tell, not the open's after it. */
                    if (!rebuilt)
                        VLIBCErrSetEx(code, szFile, line);
                }
            }
        } else {
            ret = 1;
            if (CreateAndBuild(pNew, szPath) != 0 && pNew->pDb) {
                VLIBCBdbClose(pNew->pDb);
                pNew->pDb = nullptr;
            }
        }
        if (!pNew->pDb) {
            free(pNew);
            return -1;
        }
        if (*ppDb)
            VELMShareDBClose(*ppDb);
        *ppDb = pNew;
        return ret;
    });
}
