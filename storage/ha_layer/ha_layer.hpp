// The high-availability layer: the replicated device of the high-availability library put
// directly over a volume space's own device. The library knows a space by its path; it
// creates, names, resizes and removes the device, this layer keeps nothing of its own.
#ifndef VELM_HA_LAYER_HPP
#define VELM_HA_LAYER_HPP

#include "velm/vspace_op.h"

int HA_Create(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX]);
int HA_Delete(VSPACE_OP_INPUT *pIn);
int HA_Load(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX]);
int HA_UnLoad(VSPACE_OP_INPUT *pIn);
int HA_UpdateSize(VSPACE_RESIZE_INPUT *pIn);
int HA_IsAlive(VSPACE_OP_INPUT *pIn, int *pAlive);
int HA_Init(int action);
int HA_CanDo(VSPACE_CAN_DO_INPUT *pIn);
int HA_IsSupport(void);
int HA_ConfSearch(VSPACE_CONF_QUERY *pIn, void **ppFound);
void *HA_ConfGet(void);
void HA_ConfFree(void *pConfs);

namespace velm {

/* Logs "bad parameters" and sets 0x0D00; gives -1. */
int HALayerBadParams();
/* Asks the library for the space's replicated device into szOut (128 bytes); -1 (logged). */
int HALayerDrbdName(const SPACE_INFO *pSpace, char szOut[VSPACE_DEV_MAX]);

}  // namespace velm

#endif
