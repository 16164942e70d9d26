/* SSD caches: the loader of the flash-cache library (velm/fcache.h), the preparation of
 * new SSD disks for a cache space, the SSD cache space of a cached volume, and how much
 * cache the memory allows. */
#ifndef VELM_SSD_H
#define VELM_SSD_H

#include <stdint.h>

#include "velm/space.h"
#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The cached volume's reference or space path, or the SSD space's own path. */
typedef struct _tag_SSD_CACHE_QUERY {
    char *szReference;
    char *szSpacePath;
    char *szSsdPath;
} SSD_CACHE_QUERY;

/* The address of symbol in the library, opened into *pHandle by the first look-up with a
 * null *pHandle (szLibPath as the appliance sees it); NULL on failure (0x0D00 bad
 * arguments, 0x0900 the library does not open, 0x8000 no such symbol). */
void *VELMSpaceDlSymGet(void **pHandle, const char *szLibPath, const char *szSymbol);
/* Closes a handle of VELMSpaceDlSymGet; null is ignored. */
void VELMSpaceDlClose(void *handle);

/* Takes each disk ("sdb" or "/dev/sdb") out of the system arrays and the swap list and
 * gives it one partition of type 0xfd from sector 256 to its end; 0 and the list of the new
 * partitions in *ppPartitions (the caller frees it), -1. */
int VELMSpaceSSDCacheDiskInit(PVLIB_SZLIST pDisks, PVLIB_SZLIST *ppPartitions);
/* 0 and the SSD cache space (a list to free with VELMSpaceInfoListFree); -1. */
int VELMSpaceSSDCacheInfoGet(const SSD_CACHE_QUERY *pQuery, SPACE_INFO **ppSpace);
/* 0 with the bytes of cache that may still be made and whether that is usable; -1. */
int VELMSpaceSSDCacheSizeEvaluate(uint64_t *pullBytes, int *pUsable);

#ifdef __cplusplus
}
#endif

#endif
