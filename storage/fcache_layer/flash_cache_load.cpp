/*
 * Starts a volume's cache from its configuration. The SSD space is found by the configuration's
 * UUID, its array is read to renew the disk list and health, and the renewed configuration is
 * stored before any cache is started. Mode FCACHE_MODE_LOAD then loads the existing cache, while
 * other modes make one. The name of the resulting device reaches szOut only on success.
 */
#include <libgen.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fcache_layer.hpp"
#include "ssd/ssd_int.hpp"
#include "velm/disk.h"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/szlist.h"

namespace {

#define FCACHE_LOG_ERR(fmt, ...) \
    VLOG_ERR(fmt " [0x%04X %s:%d]", ##__VA_ARGS__, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet())

/* "<container>-<disk>" of one member. */
bool MemberPlace(const char *szMember, std::string &place)
{
    char disk[128] = "";
    if (VELMDiskPartitionNumRemove(szMember, disk, sizeof(disk)) < 0) {
        FCACHE_LOG_ERR("Fail to remove partition number of [%s].", szMember);
        return false;
    }
    DISK_PATH_INFO info;
    if (VELMDiskPathParse(disk, &info) < 0) {
        FCACHE_LOG_ERR("Failed to get disk info.");
        return false;
    }
    // The name is what follows the last slash, or the whole text without one: "/dev/sda" gives
    // "sda".
    const char *name = strrchr(disk, '/') ? strrchr(disk, '/') + 1 : disk;
    int cnr = 0, idx = 0;
    if (VELMDiskGetCnrIdxShift(&info, name, &cnr, &idx) < 0) {
        FCACHE_LOG_ERR("Failed to get the disk location.");
        return false;
    }
    // Container 1 and index 4 give "1-4". The casts print a negative number as a large positive
    // one, so the dash between the two stays the only one.
    place = std::to_string((unsigned)cnr) + "-" + std::to_string((unsigned)idx);
    return true;
}

/* The configuration's disk list and health from the SSD space's array. Sets crashed. */
int Refresh(FCACHE_CONF *pConf, const SPACE_INFO *pSsd, bool &crashed)
{
    RAID_INFO *raid = nullptr;
    int got = VELMRaidInfoGet(pSsd->szPath, &raid);
    if (got < 0) {
        FCACHE_LOG_ERR("Fail to find RAID info of [%s].", pSsd->szPath);
        return -1;
    }
    if (got == 0 || !raid) {
        VLOG_ERR("RAID info of [%s] not found", pSsd->szPath);
        VELMRaidInfoFree(raid);
        return -1;
    }
    crashed = (raid->status & RAID_STATUS_CRASHED) != 0;
    pConf->healthy = crashed ? 0 : 1;
    std::string list;
    bool ok = true;
    // Ends at the first member that cannot be placed. The partial list is then dropped and the
    // configuration keeps its old disk list, since a shortened one would pass for the whole array.
    for (RAID_DISK *d = raid->pDisks; d && ok; d = d->pNext) {
        std::string place;
        ok = MemberPlace(d->szDevPath, place);
        // The comma goes before each place but the first: "0-1", then "0-1,0-2".
        list += (list.empty() ? "" : ",") + place;
    }
    // Done with here, ahead of the checks below, so none of their returns has to free it; list
    // holds its own text.
    VELMRaidInfoFree(raid);
    char *copy = ok ? strdup(list.c_str()) : nullptr;
    if (ok && !copy) {
        VLOG_ERR("Fail to join new disk list.");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    if (!ok)
        return -1;
    // The old list is released only once its replacement exists, so running out of memory leaves
    // the configuration with a valid pointer.
    free(pConf->szDiskList);  // the library's records are plain heap blocks
    pConf->szDiskList = copy;
    return 0;
}

int LoadOn(FCACHE_CONF *pConf, const SPACE_INFO *pSsd, const char *szDevice, char szOut[VSPACE_DEV_MAX])
{
    bool crashed = false;
    if (Refresh(pConf, pSsd, crashed) < 0 || velm::FlashCacheConfStore(pConf) < 0)
        return -1;
    if (crashed) {
        VLOG_ERR("SSD cache crashed, skip loading");
        return -1;
    }
    char dev[VSPACE_DEV_MAX] = "";
    // A new cache is made on the path the SSD space has now; a kept one is loaded from the device
    // named in the configuration.
    if (pConf->mode != FCACHE_MODE_LOAD) {
        if (velm::FlashCacheMake(pConf, pSsd->szPath, szDevice, dev) < 0)
            return -1;
    } else {
        velm::FlashCacheLib lib;
        auto *load = FCACHE_GET(lib, FCACHE_LOAD_FN, FCACHE_SYM_LOAD);
        if (!load)
            return -1;
        if (load(pConf->szCacheDevice, const_cast<char *>(szDevice), dev, sizeof(dev)) < 0) {
            VLOG_ERR("Fail to load SSD cache");
            VLIB_ERR(velm::kFlashCacheFailed);
            return -1;
        }
    }
    snprintf(szOut, VSPACE_DEV_MAX, "%s", dev);
    return 0;
}

}  // namespace

/* The configuration is refreshed from the SSD space first, so a crashed SSD is recorded
 * as unhealthy even though its cache is not started. */
int FlashCache_Load(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX])
{
    if (!pIn || !pIn->szDevice || !pIn->pExtra || !szOut)
        return velm::FlashCacheBadParams();
    auto *conf = static_cast<FCACHE_CONF *>(pIn->pExtra);
    SPACE_INFO *list = nullptr;
    int n = VELMSpaceInfoEnumByType(SPACE_TYPE_SSD_CACHE, &list);
    SPACE_INFO *ssd = n > 0 ? velm::FlashCacheSsdSpaceOf(list, conf->szSsdSpaceUUID) : nullptr;
    int rc = -1;
    if (n <= 0 || !list) {
        FCACHE_LOG_ERR("No SSD Cache found,");
        VLIB_ERR(VSPACE_ERR_STEP);
    } else if (!ssd) {
        FCACHE_LOG_ERR("No SSD Cache space found, UUID: %s", conf->szSsdSpaceUUID ? conf->szSsdSpaceUUID : "");
        VLIB_ERR(VSPACE_ERR_STEP);
    } else {
        rc = LoadOn(conf, ssd, pIn->szDevice, szOut);
    }
    // ssd was picked from this list, so the list must outlive LoadOn. It is freed on the failing
    // branches as well.
    VELMSpaceInfoListFree(list);
    return rc;
}
