#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "share_int.hpp"
#include "user/cache_set.hpp"
#include "vlib/log.h"

namespace {

enum class State { Current, Replaced, Stale, Failed };

State DbState(PVELMSHAREDB pDb)
{
    const std::string live = velm::ShareDBPath();
    struct stat st;
    if (stat(live.c_str(), &st) != 0) {
        VLOG_ERR("stat(%s) failed, so rebuild db. (errno=%s)", live.c_str(), strerror(errno));
        return State::Stale;
    }
    if ((long long)st.st_size < velm::kCacheMinSize) {
        VLOG_ERR("st_size(%s)=%lld, so rebuild db.", live.c_str(), (long long)st.st_size);
        return State::Stale;
    }
    /* A file without its meta keys was made by no build: it is rebuilt. */
    int flag = VLIBCBdbDeprecatedGet(pDb->pDb);
    if (flag < 0)
        return VLIBCErrGet() == VLIB_ERR_NOT_FOUND ? State::Stale : State::Failed;
    if (flag == 1)
        return State::Replaced;
    if (stat(velm::SmbConfPath().c_str(), &st) != 0) {
        VLIB_ERR(velm::CacheStatErrCode(errno));
        return State::Failed;
    }
    /* No sync time at all (a regeneration failed), or an smb.conf another writer changed,
     * even within the second of the database's own: smb.conf decides. */
    int current = velm::ShareDBConfIsCurrent(pDb->pDb, st);
    if (current < 0)
        return State::Failed;
    return current == 1 ? State::Current : State::Stale;
}

}  // namespace

int VELMShareDBCheckAndRebuild(PVELMSHAREDB *ppDb)
{
    if (!ppDb || !*ppDb || !(*ppDb)->pDb) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        State state = DbState(*ppDb);
        if (state == State::Failed)
            return -1;
        if (state == State::Current)
            return 0;
        if (state == State::Stale) {
            if (VELMShareDBRebuild() != 0)
                return -1;
            /* Other processes that hold the replaced file learn it from the flag. */
            if (VLIBCBdbDeprecatedSet((*ppDb)->pDb, 1) != 0)
                VLOG_ERR("cannot mark the replaced share db, velmerr=0x%04X", VLIBCErrGet());
        }
        if (VELMShareDBOpen(ppDb, velm::ShareDBPath().c_str()) < 0) {
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        return 1;
    });
}
