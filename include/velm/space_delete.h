/* Deleting a space from the top down (layers, mirror, logical volume or group, arrays,
 * super blocks, map) and forgetting a space's SSD-cache attachment. */
#ifndef VELM_SPACE_DELETE_H
#define VELM_SPACE_DELETE_H

#include "velm/space.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when deleted or when nothing is at the path; -1 on error. */
int VELMSpaceDelete(const char *szPath);
/* The same delete, the entry the flash-cache layer calls. */
int VELMSpaceDeleteEntry(const char *szPath);
/* 0 forgotten (or nothing to forget); -1 on error. */
int VELMSpaceCacheInfoDelete(SPACE_INFO *pSpace);

#ifdef __cplusplus
}
#endif

#endif
