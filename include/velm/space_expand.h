/* Growing a hybrid space and converting its RAID 1 arrays to RAID 5, with progress sent to
 * the caller's callback. */
#ifndef VELM_SPACE_EXPAND_H
#define VELM_SPACE_EXPAND_H

#include "velm/space_ops.h"

#ifdef __cplusplus
extern "C" {
#endif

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
