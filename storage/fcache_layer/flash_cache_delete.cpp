#include <syslog.h>

#include "fcache_layer.hpp"
#include "ssd/ssd_int.hpp"
#include "velm/space.h"
#include "velm/space_delete.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

#define FCACHE_LOG_ERR(fmt, ...) \
    VLOG_ERR(fmt " [0x%04X %s:%d]", ##__VA_ARGS__, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet())

/* The library's configurations, freed with the library's own free function. */
class Confs {
public:
    explicit Confs(velm::FlashCacheLib &lib) : lib_(lib) {}
    ~Confs()
    {
        if (list_)
            if (auto *del = FCACHE_GET(lib_, FCACHE_CONFIG_FREE_FN, FCACHE_SYM_CONFIG_FREE))
                del(list_);
    }
    Confs(const Confs &) = delete;
    Confs &operator=(const Confs &) = delete;

    /* The configuration of the space's reference in *ppConf (null when there is none): 0,
     * or -1 when the configurations cannot be read. */
    int Of(const SPACE_INFO *pSpace, FCACHE_CONF **ppConf)
    {
        *ppConf = nullptr;
        auto *get = FCACHE_GET(lib_, FCACHE_CONFIG_GET_FN, FCACHE_SYM_CONFIG_GET);
        auto *search = FCACHE_GET(lib_, FCACHE_CONF_SEARCH_FN, FCACHE_SYM_CONF_SEARCH);
        if (!get || !search)
            return -1;
        if (get(nullptr, &list_) < 0) {
            VLIB_ERR(velm::kFlashCacheFailed);
            VLOG_ERR("Failed to get cache config");
            return -1;
        }
        FCACHE_QUERY query = {FCACHE_QUERY_REFERENCE, {0, 0}, nullptr, const_cast<char *>(pSpace->szReference)};
        if (list_ && search(&query, list_, ppConf) != 1)
            *ppConf = nullptr;
        return 0;
    }

private:
    velm::FlashCacheLib &lib_;
    FCACHE_CONF *list_ = nullptr;
};

/* What is left to take off: the SSD the cache is kept on (mode 1) and its SSD space. */
struct Left {
    int mode;
    const char *szSsd;
    FCACHE_CONF *pConf;  // null without a configuration
};

/* A cache kept on its SSD (mode 1) is told not to hurry its removal, then unloaded. */
int Unload(velm::FlashCacheLib &lib, const FCACHE_STAT *st, const char *szCache, const char *szUnder)
{
    if (st->mode == FCACHE_MODE_LOAD) {
        auto *sysctls = FCACHE_GET(lib, FCACHE_DO_SYSCTLS_FN, FCACHE_SYM_DO_SYSCTLS);
        if (!sysctls)
            return -1;
        if (sysctls(FCACHE_SYSCTL_FAST_REMOVE, 0, st->szSsdDevice, const_cast<char *>(szUnder)) < 0) {
            VLIB_ERR(velm::kFlashCacheFailed);
            FCACHE_LOG_ERR("failed to set fast_remove to 0 of cache [%s].", szCache);
            return -1;
        }
    }
    auto *unload = FCACHE_GET(lib, FCACHE_UNLOAD_FN, FCACHE_SYM_UNLOAD);
    if (!unload)
        return -1;
    if (unload(const_cast<char *>(szCache)) < 0) {
        VLIB_ERR(velm::kFlashCacheFailed);
        FCACHE_LOG_ERR("failed to unload cache [%s].", szCache);
        return -1;
    }
    return 0;
}

/* The SSD of a kept cache is destroyed. The configuration says first that the cache is no
 * longer kept there: a removal that ends after the destroy (a later step failing, the power
 * lost) is then finished without destroying the SSD again, which the library refuses for an
 * SSD it no longer holds. A destroy that fails puts the mark back. */
int Destroy(velm::FlashCacheLib &lib, const Left &left)
{
    if (left.mode != FCACHE_MODE_LOAD)
        return 0;
    auto *destroy = FCACHE_GET(lib, FCACHE_DESTROY_FN, FCACHE_SYM_DESTROY);
    if (!destroy)
        return -1;
    if (left.pConf) {
        left.pConf->mode = 0;
        if (velm::FlashCacheConfStore(left.pConf) < 0) {
            left.pConf->mode = FCACHE_MODE_LOAD;
            return -1;
        }
    }
    if (destroy(const_cast<char *>(left.szSsd ? left.szSsd : "")) < 0) {
        VLIB_ERR(velm::kFlashCacheFailed);
        FCACHE_LOG_ERR("failed to destory cache [%s].", left.szSsd ? left.szSsd : "");
        if (left.pConf) {
            left.pConf->mode = FCACHE_MODE_LOAD;
            if (velm::FlashCacheConfStore(left.pConf) < 0)
                VLOG_ERR("the SSD of %s is not destroyed, its configuration says not kept", left.pConf->szReference);
        }
        return -1;
    }
    return 0;
}

/* The SSD cache space the cache stood on goes with it. A removal finished from the
 * configuration deletes the SSD space of the configuration's UUID, none when it is gone. */
int SsdSpaceRemove(const Left &left, bool fromConf)
{
    const char *path = left.szSsd ? left.szSsd : "";
    SPACE_INFO *list = nullptr;
    int rc = 0;
    if (fromConf) {
        int n = VELMSpaceInfoEnumByType(SPACE_TYPE_SSD_CACHE, &list);
        SPACE_INFO *ssd = n > 0 ? velm::FlashCacheSsdSpaceOf(list, left.pConf->szSsdSpaceUUID) : nullptr;
        rc = n < 0 ? -1 : 0;
        path = ssd ? ssd->szPath : nullptr;
    }
    if (rc == 0 && path && VELMSpaceDeleteEntry(path) != 0)
        rc = -1;
    VELMSpaceInfoListFree(list);
    if (rc < 0)
        FCACHE_LOG_ERR("Fail to delete SSD cache space.");
    return rc;
}

int ConfRemove(velm::FlashCacheLib &lib, const SPACE_INFO *pSpace)
{
    auto *del = FCACHE_GET(lib, FCACHE_CONFIG_DELETE_FN, FCACHE_SYM_CONFIG_DELETE);
    if (!del)
        return -1;
    FCACHE_QUERY query = {FCACHE_QUERY_REFERENCE, {0, 0}, nullptr, const_cast<char *>(pSpace->szReference)};
    if (del(&query) < 0) {
        VLIB_ERR(velm::kFlashCacheFailed);
        VLOG_ERR("failed to remove cache config of %s", pSpace->szReference);
        return -1;
    }
    return 0;
}

int Remove(velm::FlashCacheLib &lib, VSPACE_OP_INPUT *pIn, const FCACHE_STAT *stats)
{
    Confs confs(lib);
    FCACHE_CONF *conf = nullptr;
    // A loaded cache needs its configuration only to mark its SSD destroyed; one kept there
    // is not unloaded while the configurations cannot be read.
    if ((!stats || stats->mode == FCACHE_MODE_LOAD) && confs.Of(pIn->pSpace, &conf) != 0)
        return -1;
    if (!stats && !conf) {
        VLOG(LOG_NOTICE, "neither cache [%s] nor configuration of %s left: removed", pIn->szDevice,
             pIn->pSpace->szReference);
        return 0;
    }
    if (!stats)
        VLOG(LOG_NOTICE, "cache [%s] unloaded already: its removal is finished", pIn->szDevice);
    Left left = stats ? Left{stats->mode, stats->szSsdDevice, conf} : Left{conf->mode, conf->szCacheDevice, conf};
    if (stats && Unload(lib, stats, pIn->szDevice, static_cast<const char *>(pIn->pExtra)) < 0)
        return -1;
    if (Destroy(lib, left) < 0 || SsdSpaceRemove(left, !stats) < 0)
        return -1;
    return ConfRemove(lib, pIn->pSpace);
}

}  // namespace

/* Stops at the first failing step; what was done before stays done, and the next call
 * finishes it: a cache already unloaded is taken off from its configuration. */
int FlashCache_Delete(VSPACE_OP_INPUT *pIn)
{
    if (!pIn || !pIn->szDevice || !pIn->pSpace || !pIn->pExtra)
        return velm::FlashCacheBadParams();
    velm::FlashCacheLib lib;
    auto *statGet = FCACHE_GET(lib, FCACHE_STAT_GET_FN, FCACHE_SYM_STAT_GET);
    if (!statGet)
        return -1;
    FCACHE_QUERY query = {FCACHE_QUERY_DEVICE, {0, 0}, const_cast<char *>(pIn->szDevice), nullptr};
    FCACHE_STAT *stats = nullptr;
    int found = statGet(&query, &stats);
    int rc = -1;
    if (found < 0 || (found > 0 && !stats)) {
        VLIB_ERR(velm::kFlashCacheFailed);
        FCACHE_LOG_ERR("failed to get statistic of flashcache [%s], ret=%d", pIn->szDevice, found);
    } else {
        rc = Remove(lib, pIn, found > 0 ? stats : nullptr);
    }
    if (stats) {
        if (auto *statFree = FCACHE_GET(lib, FCACHE_STAT_FREE_FN, FCACHE_SYM_STAT_FREE))
            statFree(&stats);
    }
    return rc;
}
