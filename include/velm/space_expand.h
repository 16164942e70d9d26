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

#ifdef __cplusplus
}
#endif

#endif
