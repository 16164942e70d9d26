#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <string>

#include "spaceexp_int.hpp"
#include "velm/lvm.h"
#include "velm/raid.h"
#include "velm/space_expand.h"
#include "velm/space_meta.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/szlist.h"

static void MigrateProgressNotify(SPACE_MIGRATE_REQ *pReq, int event, const char *szItem);

namespace {

constexpr int kLockTimeoutSec = 10;

/* A string list freed when the holder goes. */
struct SzList {
    PVLIB_SZLIST p;
    explicit SzList(int cb) : p(VLIBCSzListAlloc(cb)) {}
    ~SzList() { VLIBCSzListFree(p); }
    SzList(const SzList &) = delete;
    SzList &operator=(const SzList &) = delete;
    bool Push(const char *szItem) { return p && VLIBCSzListPush(&p, szItem) >= 0; }
};

/* A volume space, or a pool with a volume among its logical volumes: its users see the
 * change, not only the migration. */
bool CarriesVolume(const SPACE_INFO *pSpace)
{
    if (pSpace->spaceType == SPACE_TYPE_VOLUME)
        return true;
    if (pSpace->spaceType != SPACE_TYPE_POOL || !pSpace->pVG)
        return false;
    for (const LVM_LV_INFO *lv = pSpace->pVG->pLVList; lv; lv = lv->pNext)
        if (lv->kind == LVM_LV_KIND_VOLUME)
            return true;
    return false;
}

/* The joining partition is a member of the old array in sync with the others: it holds the
 * data already. */
bool JoinsInSync(const SPACE_MIGRATE_REQ *pReq)
{
    if (VELMRaidDiskCount(pReq->pRaid->pDisks, RAID_DISK_IN_SYNC) <= 1)
        return false;
    for (const RAID_DISK *d = pReq->pRaid->pDisks; d; d = d->pNext)
        if (d->status == RAID_DISK_IN_SYNC && velm::SpaceSameDevice(d->szDevPath, pReq->szNewMember))
            return true;
    return false;
}

/* The array made again under its path: RAID 1 over the member that stays and the one that
 * joins, declared clean only when both old members were in sync and the one that joins is
 * one of them; a blank partition declared clean would serve its garbage as data. */
bool Recreate(const SPACE_MIGRATE_REQ *pReq)
{
    const RAID_INFO *pRaid = pReq->pRaid;
    SzList members(64);
    if (!members.Push(pReq->szMember) || !members.Push(pReq->szNewMember)) {
        VLOG_ERR("Failed to alloc list for RAID create");
        return false;
    }
    RAID_METADATA_VERSION version = {pRaid->metaMajor, pRaid->metaMinor};
    int resync = JoinsInSync(pReq) ? 0 : 1;
    RAID_CREATE_PARAM param = {pRaid->szPath, &version, RAID_LEVEL_1, 0, 2, pRaid->ullComponentSize, members.p, resync};
    if (VELMRaidCreate(&param) < 0) {
        VLOG_ERR("Failed to create %s (RAID-1): designed: 2, spare: 0", pRaid->szPath);
        return false;
    }
    return true;
}

/* The kernel turns a two-member RAID 1 into RAID 5 when "raid5" is written to its level. */
bool LevelToRaid5(const RAID_INFO *pRaid)
{
    static const char kLevel[] = "raid5\n";
    const ssize_t len = (ssize_t)sizeof(kLevel) - 1;
    int fd = -1, err = ENOMEM;
    ssize_t n = -1;
    try {
        // The kernel's entry exists while the array does: never create one.
        fd = open(vlib::rooted("/sys/block/md" + std::to_string(pRaid->mdNum) + "/md/level").c_str(),
                  O_WRONLY | O_CLOEXEC);
        err = errno;
    } catch (const std::bad_alloc &) {
        fd = -1;
    }
    if (fd >= 0) {
        n = write(fd, kLevel, (size_t)len);
        err = n < 0 ? errno : EIO;
        close(fd);
    }
    if (n != len) {
        VLOG_ERR("Failed to change '%s' (RAID-1) to (RAID-5), errno=%d", pRaid->szPath, err);
        VLIB_ERR(fd < 0 ? VLIB_ERR_OPEN : VLIB_ERR_WRITE);
        return false;
    }
    return true;
}

/* The array stopped, made again as RAID 1, resynchronised and turned into RAID 5. An
 * array stopped and not made again is assembled as it was; once made again, it stays. */
bool Convert(SPACE_MIGRATE_REQ *pReq, char (&szOldUUID)[64])
{
    const RAID_INFO *pRaid = pReq->pRaid;
    MigrateProgressNotify(pReq, SPACE_PROGRESS_ARRAYS_SECOND, pRaid->szPath);
    if (VELMRaidUUIDGet(pRaid->szPath, szOldUUID, sizeof(szOldUUID)) != 1) {
        VLOG_ERR("Failed to get original UUID of RAID: %s", pRaid->szPath);
        return false;
    }
    if (VELMRaidStop(pRaid->szPath) < 0) {
        VLOG_ERR("Failed to stop '%s'", pRaid->szPath);
        return false;
    }
    if (!Recreate(pReq)) {
        VELMRaidAssembleByInfo(pRaid);
        return false;
    }
    if (VELMRaidRebuildWait(pRaid->szPath, RAID_STATUS_NORMAL) < 0) {
        VLOG_ERR("RAID '%s' rebuilding err. Stop waiting", pRaid->szPath);
        // The wait leaves the error record as it was when the rebuild ends in a wrong state.
        VLIB_ERR(VELM_ERR_MD_REQUEST);
        return false;
    }
    return LevelToRaid5(pRaid);
}

/* The space's blocks, on its disks and the one that joins, name the new array UUID. */
bool BlocksToNewUUID(const SPACE_MIGRATE_REQ *pReq, const char *szOldUUID)
{
    const char *szPath = pReq->pRaid->szPath;
    char szNewUUID[64] = "";
    if (VELMRaidUUIDGet(szPath, szNewUUID, sizeof(szNewUUID)) != 1) {
        VLOG_ERR("Failed to get new UUID of RAID: %s", szPath);
        return false;
    }
    SzList disks(256);
    if (!disks.Push(pReq->szNewMember)) {
        VLOG_ERR("Fail to allocate list");
        return false;
    }
    SPACE_BLOCK_UPDATE update = {pReq->pSpace, 0, nullptr, szOldUUID, szNewUUID, disks.p};
    if (VELMSpaceBlockUpdate(&update) < 0) {
        VLOG_ERR("Failed to update velm-block of %s and %s", pReq->szNewMember, pReq->pSpace->szPath);
        return false;
    }
    return true;
}

/* One more try after a failed activation; only the first counts for the result. */
bool Reactivate(const char *szVG)
{
    if (VELMLvmVGActivate(szVG) == 0)
        return true;
    VLOG_ERR("Failed to activate %s", szVG);
    if (VELMLvmVGActivate(szVG) != 0)
        VLOG_ERR("Failed to activate %s", szVG);
    return false;
}

/* What runs under the action lock, with the space's volume group (if any) deactivated.
 * converted tells whether the array became RAID 5. */
int MigrateLocked(SPACE_MIGRATE_REQ *pReq, bool &converted)
{
    const LVM_VG_INFO *pVG = pReq->pSpace->pVG;
    if (pVG && VELMLvmVGDeactivate(pVG->szPath) < 0) {
        VLOG_ERR("Failed to deactivate %s", pVG->szPath);
        return -1;
    }
    char szOldUUID[64] = "";
    converted = Convert(pReq, szOldUUID);
    if (!converted)
        VLOG_ERR("failed to migrate RAID %s", pReq->pRaid->szPath);
    bool ok = converted && BlocksToNewUUID(pReq, szOldUUID);
    if (pVG && !Reactivate(pVG->szPath))
        ok = false;
    return ok ? 0 : -1;
}

/* A space right on the array keys its virtual layers by the array's UUID. */
void LayersToNewUUID(const SPACE_MIGRATE_REQ *pReq)
{
    SPACE_INFO *pSpace = pReq->pSpace;
    if (pSpace->devType != SPACE_DEV_MD || pSpace->pVG)
        return;
    char szUUID[64] = "";
    if (VELMRaidUUIDGet(pReq->pRaid->szPath, szUUID, sizeof(szUUID)) != 1) {
        VLOG_ERR("Failed to get New RAID UUID [%s]", pReq->pRaid->szPath);
        return;
    }
    // The migration's own events already bracket this change.
    VSPACE_CHANGE_REQ change = {VSPACE_CHANGE_RAID_UUID, pSpace, nullptr, szUUID, nullptr};
    if (VELMVSpaceChangeAll(&change) < 0)
        VLOG_ERR("failed to change UUID of all virtual spaces on %s", pSpace->szReference);
}

}  // namespace

/* {event, [item] (no item: an empty list), the request's space} to the request's callback. */
static void MigrateProgressNotify(SPACE_MIGRATE_REQ *pReq, int event, const char *szItem)
{
    if (!pReq->fnProgress)
        return;
    SzList items(64);
    if (!items.p || (szItem && !items.Push(szItem))) {
        VLOG_ERR("failed to alloc disks");
        return;
    }
    SPACE_PROGRESS progress = {event, items.p, pReq->pSpace};
    pReq->fnProgress(&progress);
}

int VELMSpaceMigrateRaid1To5(SPACE_MIGRATE_REQ *pReq)
{
    if (!pReq || !pReq->pSpace || !pReq->pRaid || !pReq->szMember || !pReq->szNewMember) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    SPACE_INFO *pSpace = pReq->pSpace;
    bool volume = CarriesVolume(pSpace);
    if (volume)
        MigrateProgressNotify(pReq, SPACE_PROGRESS_CHANGE_BEGIN, nullptr);
    MigrateProgressNotify(pReq, SPACE_PROGRESS_MIGRATE_BEGIN, pSpace->szReference);
    int rc = -1;
    bool converted = false;
    int lock = VELMSpaceLock(SPACE_LOCK_LVM_VG, kLockTimeoutSec);
    if (lock < 0) {
        VLOG_ERR("lock 'storage manager failed, velmerr=[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
    } else {
        rc = MigrateLocked(pReq, converted);
        VELMSpaceUnlock(lock);
    }
    if (converted)
        LayersToNewUUID(pReq);
    MigrateProgressNotify(pReq, SPACE_PROGRESS_MIGRATE_END, pSpace->szReference);
    if (volume)
        MigrateProgressNotify(pReq, SPACE_PROGRESS_CHANGE_END, nullptr);
    return rc;
}
