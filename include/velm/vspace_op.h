/* Virtual-space layer operations: the table of layer implementations (HA, SNAPSHOT_ORG,
 * FCACHE), the records its operations take, the walks over the layer stack and the public
 * operations that create, delete and change the layers of a space while keeping the
 * layer status file in step. */
#ifndef VELM_VSPACE_OP_H
#define VELM_VSPACE_OP_H

#include "velm/space.h"
#include "velm/vspace.h"
#include "vlib/szhash.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the device buffer a Create or Load operation fills. */
#define VSPACE_DEV_MAX 128

/* Result of an operation whose slot the row leaves empty. */
#define VSPACE_OP_MISSING (-99)

/* Error codes of the layer operations. */
#define VSPACE_ERR_REFUSED       0x0300 /* the layer's CanDo refused the action */
#define VSPACE_ERR_STEP          0x8100 /* a step of create, delete, delete-all or change-all failed */
#define VSPACE_ERR_NO_IMPLEMENT  0xBC00 /* no implementation row (or operation) for the layer */
#define VSPACE_ERR_PRESENT       0xC000 /* the layer is already present */
#define VSPACE_ERR_NOT_SUPPORTED 0xD100 /* the layer is not supported here */

/* VSPACE_ACTION */
#define VSPACE_ACTION_CREATE      0
#define VSPACE_ACTION_DELETE      1
#define VSPACE_ACTION_LOAD        2
#define VSPACE_ACTION_UNLOAD      3
#define VSPACE_ACTION_UPDATE_SIZE 11
#define VSPACE_ACTION_CHANGE_ALL  12
#define VSPACE_ACTION_MAX         12

/* VSPACE_CHANGE_FLAG */
#define VSPACE_CHANGE_REFERENCE 1
#define VSPACE_CHANGE_RAID_UUID 2

/* Walk filter stages of VSpaceStageCheck. */
#define VSPACE_STAGE_BELOW 1 /* the layers before the target */
#define VSPACE_STAGE_ABOVE 2 /* the layers after the target */
#define VSPACE_STAGE_FROM  3 /* the target alone */

/* Events of the progress record: the arrays changed by the two passes of an expansion (the
 * second also names the array a migration converts), and the brackets around a change of a
 * space that carries a volume and around a migration. */
#define SPACE_PROGRESS_ARRAYS_FIRST  4
#define SPACE_PROGRESS_ARRAYS_SECOND 5
#define SPACE_PROGRESS_CHANGE_BEGIN  8
#define SPACE_PROGRESS_CHANGE_END    9
#define SPACE_PROGRESS_MIGRATE_BEGIN 10
#define SPACE_PROGRESS_MIGRATE_END   11

/* What the space and layer operations hand to a caller's progress callback. */
typedef struct _tag_SPACE_PROGRESS {
    int event;
    PVLIB_SZLIST pItems; /* array or device paths, or null */
    SPACE_INFO *pSpace;  /* or null */
} SPACE_PROGRESS;

typedef struct _tag_VSPACE_OP_INPUT {
    const char *szDevice; /* under the layer for Create and Load; the layer's own for Delete and UnLoad */
    SPACE_INFO *pSpace;
    void *pExtra;         /* configuration for Create and Load; device under the layer for Delete */
} VSPACE_OP_INPUT;

typedef struct _tag_VSPACE_RESIZE_INPUT {
    SPACE_INFO *pSpace;
    const char *szUnderDevice;
} VSPACE_RESIZE_INPUT;

typedef struct _tag_VSPACE_CAN_DO_INPUT {
    int spaceType; /* SPACE_TYPE of the space */
    void *pConf;   /* the layer's configuration, or null */
    int action;    /* VSPACE_ACTION_* */
    int flags;     /* bit 0 set for action 0 */
} VSPACE_CAN_DO_INPUT;

typedef struct _tag_VSPACE_CONF_QUERY {
    SPACE_INFO *pSpace;
    void *pConfs; /* a configuration list from ConfGet */
} VSPACE_CONF_QUERY;

typedef struct _tag_VSPACE_CHANGE_INPUT {
    int flags; /* VSPACE_CHANGE_* */
    SPACE_INFO *pSpace;
    const char *szUuid; /* the space's current UUID */
    const char *szNewRaidUUID;
    const char *szNewReference;
} VSPACE_CHANGE_INPUT;

typedef struct _tag_VSPACE_CHANGE_REQ {
    int flags; /* VSPACE_CHANGE_* */
    SPACE_INFO *pSpace;
    const char *szNewReference;
    const char *szNewRaidUUID;
    void (*pfnCallback)(SPACE_PROGRESS *pProgress);
} VSPACE_CHANGE_REQ;

typedef struct _tag_VSPACE_CONF_ENTRY {
    int type;     /* layer bit; 0 ends the array */
    void *pConfs; /* that layer's ConfGet result */
} VSPACE_CONF_ENTRY;

/* One layer implementation; any operation may be null. Rows bottom up, type 0 ends. */
typedef struct _tag_VSPACE_IMPLEMENT {
    int type;
    const char *szName;
    int (*pfnCreate)(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX]);
    int (*pfnDelete)(VSPACE_OP_INPUT *pIn);
    int (*pfnLoad)(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX]);
    int (*pfnUnLoad)(VSPACE_OP_INPUT *pIn);
    int (*pfnChange)(VSPACE_CHANGE_INPUT *pIn);
    int (*pfnUpdateSize)(VSPACE_RESIZE_INPUT *pIn);
    int (*pfnIsAlive)(VSPACE_OP_INPUT *pIn, int *pAlive);
    int (*pfnInit)(int action);
    int (*pfnCanDo)(VSPACE_CAN_DO_INPUT *pIn);
    int (*pfnIsSupport)(void);
    int (*pfnConfSearch)(VSPACE_CONF_QUERY *pIn, void **ppFound);
    void *(*pfnConfGet)(void);
    void (*pfnConfFree)(void *pConfs);
    int (*pfnReserved)(void);
} VSPACE_IMPLEMENT;

/* Public operations. */
int VELMVSpaceCreate(SPACE_INFO *pSpace, int type, void *pConf, char *szOut, int cbOut);
int VELMVSpaceDelete(SPACE_INFO *pSpace, int type, char *szOut, int cbOut);
int VELMVSpaceDeleteAll(SPACE_INFO *pSpace, char *szOut, int cbOut);
int VELMVSpaceCanDo(SPACE_INFO *pSpace, int action, int type, int *pNotify);
int VELMVSpaceChangeAll(VSPACE_CHANGE_REQ *pReq);
int VELMVSpaceConfEnum(VSPACE_CONF_ENTRY **ppOut);
void VELMVSpaceConfEnumFree(VSPACE_CONF_ENTRY *pArray);

/* Operation library. */
const VSPACE_IMPLEMENT *VSpaceImplementFind(int type);
int VSpaceUnderDevGet(int type, const VLIB_SZHASH *pMap, char *szOut, int cbOut);
int VSpaceUnloadAbove(const char *szUuid, SPACE_INFO *pSpace, int type, const VLIB_SZHASH *pMap, int mode,
                      char *szOut, int cbOut);
int VSpaceReloadAbove(int type, const char *szDevice, const char *szUuid, SPACE_INFO *pSpace,
                      const VLIB_SZHASH *pMap, char *szOut, int cbOut);
int VSpaceLayerCreate(int type, const char *szDevice, SPACE_INFO *pSpace, void *pConf, PVLIB_SZHASH *ppMap,
                      char *szOut, int cbOut);
int VSpaceLayerLoad(int type, SPACE_INFO *pSpace, const char *szDevice, void *pConf, PVLIB_SZHASH *ppMap,
                    char *szOut, int cbOut);
int VSpaceLayerLoadOrCreate(const VSPACE_IMPLEMENT *pRow, const char *szDevice, SPACE_INFO *pSpace, void *pConf,
                            PVLIB_SZHASH *ppMap, char *szOut, int cbOut);
int VSpaceLayerUnload(int type, const char *szLayerDevice, SPACE_INFO *pSpace, PVLIB_SZHASH *ppMap, char *szOut,
                      int cbOut);
int VSpaceLayerUnloadChecked(const VSPACE_IMPLEMENT *pRow, const char *szLayerDevice, SPACE_INFO *pSpace,
                             PVLIB_SZHASH pMap);
int VSpaceLayerRemove(int type, const char *szLayerDevice, SPACE_INFO *pSpace, PVLIB_SZHASH *ppMap, char *szOut,
                      int cbOut);
int VSpaceUnloadAll(SPACE_INFO *pSpace, PVLIB_SZHASH *ppMap, char *szOut, int cbOut, int *pMask);
int VSpaceUpdateSize(SPACE_INFO *pSpace, int mask, const VLIB_SZHASH *pMap, char *szOut, int cbOut);
int VSpaceCanUpdateSize(int mask);
int VSpaceChange(SPACE_INFO *pSpace, int flags, const char *szNewReference, const char *szUuid,
                 const char *szNewRaidUUID, int mask);
void *VSpaceConfGet(int type);
void *VSpaceConfSearch(int type, VSPACE_CONF_QUERY *pQuery);
void VSpaceConfFree(int type, void *pConfs);
int VSpaceLayerSetAndFill(const char *szUuid, const VLIB_SZHASH *pMap, SPACE_INFO *pSpace, char *szOut,
                          int cbOut);
int VSpaceStageCheck(int stage, int layerType, int targetType, int *pReached, int *pStop);

#ifdef __cplusplus
}
#endif

#endif
