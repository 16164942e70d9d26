/*
 * Takes a member out of an array with mdadm, marking it failed first when asked. The fail step
 * then polls the member list until the disk no longer counts as working, since mdadm refuses to
 * remove an active member; only then does the remove command run.
 */
#include <string.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "raid_int.hpp"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

constexpr int kReadings = 6;
// Any one of these bits means that the fault has not yet taken effect.
constexpr int kStillMember = RAID_DISK_IN_SYNC | RAID_DISK_SPARE_SLOT | RAID_DISK_SPARE;

// 1 once the kernel no longer counts the member as working, 0 while it does, -1.
int Faulted(const char *szPath, const char *szMember)
{
    RAID_DISK *list = nullptr;
    if (VELMRaidDiskListGet(szPath, &list) != 0) {
        VLOG_ERR("Failed to get disk list for %s, errno=0X%X", szPath, VLIBCErrGet());
        return -1;
    }
    // Starts at 1 so that a member missing from the list counts as gone.
    int gone = 1;
    for (RAID_DISK *d = list; d; d = d->pNext)
        if (strcmp(d->szDevPath, szMember) == 0)
            gone = (d->status & kStillMember) ? 0 : 1;
    VELMRaidDiskListFree(list);
    return gone;
}

// "mdadm ARRAY -f MEMBER" or "-r": 0 / -1.
int MemberCommand(const char *szPath, const char *szFlag, const char *szMember)
{
    velm::RaidRunResult r = velm::RaidMdadm({szPath, szFlag, szMember});
    if (!r.Ok()) {
        VLOG_ERR("Failed to remove '%s' from '%s', WEXITSTATUS(err) = %d, err = %d", szMember, szPath,
                 r.exitCode, r.raw);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}

int FailMember(const char *szPath, const char *szMember)
{
    if (MemberCommand(szPath, "-f", szMember) != 0)
        return -1;
    for (int i = 0; i < kReadings; ++i) {
        int rc = Faulted(szPath, szMember);
        // 0 means read again; 1 ends in success, while an unreadable list fails at once without
        // using the remaining readings.
        if (rc != 0)
            return rc > 0 ? 0 : -1;
        // Six readings with a second's pause after each give the kernel about six seconds.
        PLATPause(1);
    }
    VLOG_ERR("Failed to fault dev %s, errno=0X%X", szMember, VLIBCErrGet());
    return -1;
}

}  // namespace

int VELMRaidRemoveDisk(const char *szPath, const char *szMember, int failFirst)
{
    if (!szPath || !szMember) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Without failFirst the member must already be failed or a spare for the removal to succeed.
    if (failFirst && FailMember(szPath, szMember) != 0)
        return -1;
    return MemberCommand(szPath, "-r", szMember);
}
