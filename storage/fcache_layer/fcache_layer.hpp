// The flash-cache layer: an SSD cache over a volume, made, loaded, unloaded and destroyed
// by the flash-cache library, whose configurations (FCACHE_CONF) say which SSD space
// caches which volume. The layer's configuration is one FCACHE_CONF; its configuration
// list is the library's list of them all.
#ifndef VELM_FCACHE_LAYER_HPP
#define VELM_FCACHE_LAYER_HPP

#include <stdint.h>

#include "velm/fcache.h"
#include "velm/vspace_op.h"

int FlashCache_Create(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX]);
int FlashCache_Delete(VSPACE_OP_INPUT *pIn);
int FlashCache_Load(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX]);
int FlashCache_UnLoad(VSPACE_OP_INPUT *pIn);
int FlashCache_Change(VSPACE_CHANGE_INPUT *pIn);
int FlashCache_IsAlive(VSPACE_OP_INPUT *pIn, int *pAlive);
int FlashCache_Init(int action);
int FlashCache_CanDo(VSPACE_CAN_DO_INPUT *pIn);
int FlashCache_IsSupport(void);
int FlashCache_ConfSearch(VSPACE_CONF_QUERY *pIn, void **ppFound);
void *FlashCache_ConfGet(void);
void FlashCache_ConfFree(void *pConfs);
int FlashCache_Slot13(void);

/* The largest cache in KiB a cache device may give a backing device; 0 when none. */
uint64_t FlashCache_MaxSizeGet(const char *szCacheDevice, const char *szBackingDevice);

namespace velm {

/* Logs "bad parameters" and sets 0x0D00; gives -1. */
int FlashCacheBadParams();
/* Makes a cache of the configuration's mode and parameters over szBacking on szCache
 * (the size the two allow); its device in szOut (128 bytes). -1 (logged). */
int FlashCacheMake(const FCACHE_CONF *pConf, const char *szCache, const char *szBacking, char *szOut);
/* Stores a configuration in the library. -1 (logged). */
int FlashCacheConfStore(FCACHE_CONF *pConf);
/* The SSD cache space of the list whose UUID is szUuid, or null. */
SPACE_INFO *FlashCacheSsdSpaceOf(SPACE_INFO *pList, const char *szUuid);

}  // namespace velm

#endif
