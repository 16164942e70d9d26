/* Virtual-space layers: the layer status file /tmp/vspace_layer.status (one line per
 * space, keyed by the space's UUID, naming the devices stacked over it), its lock, its
 * copy /etc/space/vspace_layer.conf and the layer map of one space. */
#ifndef VELM_VSPACE_H
#define VELM_VSPACE_H

#include <stdio.h>

#include "velm/space.h"
#include "vlib/szhash.h"

#ifdef __cplusplus
extern "C" {
#endif

/* VSPACE_TYPE: layer bits, stacked over the space's device from HA up to FCACHE. */
#define VSPACE_TYPE_FCACHE       1
#define VSPACE_TYPE_SNAPSHOT_ORG 2
#define VSPACE_TYPE_HA           4
#define VSPACE_TYPE_ALL          7

/* Lock modes. */
#define VSPACE_LOCK_SHARED    1
#define VSPACE_LOCK_EXCLUSIVE 2

/* One item of an entry, in entry order; type is the layer bit, -1 for other names. */
typedef struct _tag_VSPACE_LAYER_ITEM {
    int type;
    char *szName;
    char *szValue;
    struct _tag_VSPACE_LAYER_ITEM *pNext;
} VSPACE_LAYER_ITEM;

/* What a reader looks for: a space UUID (or a reference for the layer path look-up) or a
 * space device path. */
typedef struct _tag_VSPACE_LAYER_QUERY {
    char *szKey;
    char *szSpacePath;
} VSPACE_LAYER_QUERY;

int VELMVSpaceLayerLock(int mode, FILE **ppLock);
void VELMVSpaceLayerUnlock(FILE **ppLock);
int VELMVSpaceLayerGet(const char *szFile, VSPACE_LAYER_QUERY *pQuery, PVLIB_SZHASH *ppMap,
                       VSPACE_LAYER_ITEM **ppItems);
int VELMVSpaceLayerEntryParse(const char *szEntry, PVLIB_SZHASH *ppMap, VSPACE_LAYER_ITEM **ppItems);
void VELMVSpaceLayerListFree(VSPACE_LAYER_ITEM **ppItems);
char *VELMVSpaceLayerEntryToStr(const VLIB_SZHASH *pMap);
int VELMVSpaceLayerSet(const char *szUuid, const VLIB_SZHASH *pMap);
int VELMVSpaceLayerDelete(const char *szUuid, int archive);
FILE *VELMVSpaceLayerOpen(FILE **ppLock, const char *szMode);
void VELMVSpaceLayerClose(FILE *fp, FILE **ppLock);
int VELMVSpaceLayerArchive(void);
int VELMVSpaceLayerInit(const SPACE_INFO *pSpace, PVLIB_SZHASH *ppMap);
int VELMVSpaceCommonInputGet(const SPACE_INFO *pSpace, char **pszUuid, PVLIB_SZHASH *ppMap);
void VELMVSpaceCommonInputFree(char *szUuid, PVLIB_SZHASH pMap);
int VELMVSpaceLayerNumGet(const SPACE_INFO *pSpace, int *pMask);
int VELMVSpaceInfoCheck(SPACE_INFO *pSpace);
int VELMVSpaceLayerSpacePathGet(const char *szDevPath, char *szOut, int cbOut);
int VELMVSpaceLayerPathGet(int type, const VSPACE_LAYER_QUERY *pQuery, char *szOut, int cbOut);
const char *VSpaceLayerNameGet(int type);
int VSpaceTopLayerPathGet(const VLIB_SZHASH *pMap, char *szOut, int cbOut);
int VSpaceLayerDevGet(const VLIB_SZHASH *pMap, int type, char *szOut, int cbOut);
int VSpaceInfoFill(const VLIB_SZHASH *pMap, SPACE_INFO *pSpace);

#ifdef __cplusplus
}
#endif

#endif
