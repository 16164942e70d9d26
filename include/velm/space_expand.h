/* Growing a hybrid space and converting its RAID 1 arrays to RAID 5, with progress sent to
 * the caller's callback. */
#ifndef VELM_SPACE_EXPAND_H
#define VELM_SPACE_EXPAND_H

#include "velm/space_ops.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A RAID 1 array of a space to be turned into RAID 5 by re-creating it over its first member
 * and one new partition. */
typedef struct _tag_SPACE_MIGRATE_REQ {
    SPACE_INFO *pSpace;
    RAID_INFO *pRaid;             /* the RAID 1 array */
    char *szMember;               /* device path of the member that stays (the first) */
    char *szNewMember;            /* device path of the partition that joins */
    SPACE_PROGRESS_CB fnProgress; /* may be null */
} SPACE_MIGRATE_REQ;

/* Runs the array actions a partition plan yields for the context's hybrid space: members
 * added, arrays migrated and created, rebuilds waited for, the space map rewritten. 0 / -1;
 * nothing done before a failure is undone. */
int VELMSpaceExpandByRaidAction(SPACE_TASK_CTX *pCtx, SPACE_PARTITION *pPlan);

/* Converts the request's RAID 1 array to RAID 5 under the same path, holding the space's
 * "action_lvm_vg" lock with its volume group deactivated, and moves the space's blocks and
 * layers to the new array UUID. 0 / -1. */
int VELMSpaceMigrateRaid1To5(SPACE_MIGRATE_REQ *pReq);

/* Sends {event, [item] (no item: an empty list), no space} to the context's callback, if any. */
void VELMSpaceProgressNotify(SPACE_TASK_CTX *pCtx, int event, const char *szItem);

/* Creates the array szMdPath of that level over the devices (partition paths), adds it to
 * the space's volume group, writes the space's block naming it on the space's disks and the
 * new ones, and grows the volume "lv" over the new room (not for a pool). 0 / -1 (also when
 * a block could not be written, after the volume was grown); nothing
 * done before a failure is undone, except a new array that is not active is removed. */
int VELMSpaceExpandByCreateRaid(SPACE_INFO *pSpace, const char *szMdPath, int level, VLIB_SZLIST *pDevices);

#ifdef __cplusplus
}
#endif

#endif
