/*
 * Blocks until an array's rebuild is over, reading the array afresh every 30 seconds, then checks
 * the final status against a mask. Failed readings and a lingering degraded state have limits, but
 * the rebuild itself may last as long as it needs.
 */
#include "platform/clock.h"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

constexpr unsigned kPollSec = 30;
constexpr int kMaxFailedReadings = 6;
constexpr int kMaxDegradedReadings = 6;

// Right after a rebuild ends the kernel may still count the array degraded for a while.
bool SettlingDegraded(const RAID_INFO &info)
{
    // True when the active disks fill the slots and the status still says degraded, as with 5
    // disks, 1 spare and 4 active.
    return info.raidDisks - info.spareDisks == info.activeDisks && info.status == RAID_STATUS_DEGRADED;
}

}  // namespace

int VELMRaidRebuildWait(const char *szPath, int statusMask)
{
    if (!szPath) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int failed = 0, degraded = 0, status = 0, rebuilding = 0;
    for (bool first = true;; first = false) {
        if (!first)
            PLATPause(kPollSec);
        RAID_INFO *info = nullptr;
        int rc = VELMRaidInfoGet(szPath, &info);
        if (rc != 1) {
            // The count is not reset by a good reading, so six failures in total, not in a row,
            // end the wait.
            if (++failed >= kMaxFailedReadings) {
                VLOG_ERR("Failed to get %s info, error=[0x%X], return=%d, retry=%d", szPath, VLIBCErrGet(), rc,
                         failed);
                if (rc == 0)
                    VLIB_ERR(VELM_ERR_MD_INACTIVE);
                return -1;
            }
            continue;
        }
        status = info->status;
        rebuilding = info->rebuild.state;
        bool settling = SettlingDegraded(*info);
        VELMRaidInfoFree(info);
        if (rebuilding != RAID_REBUILD_IDLE)
            continue;
        // At most six readings, about three minutes, are spent here; after that degraded is taken
        // as final.
        if (settling && degraded < kMaxDegradedReadings) {
            ++degraded;
            continue;
        }
        break;
    }
    // A zero mask accepts whatever status the array ended with.
    if (statusMask != 0 && !(statusMask & status)) {
        VLOG_ERR("%s build error, status is %d, rebuilding: %d", szPath, status, rebuilding);
        VLIB_ERR(VELM_ERR_MD_REQUEST);
        return -1;
    }
    return 0;
}
