/* LVM: the volume-group and logical-volume records the space functions keep, the
 * records read back from the LVM tools, LVM path parsing, and every LVM command. */
#ifndef VELM_LVM_H
#define VELM_LVM_H

#include <stdint.h>

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LVM_LV_KIND_VOLUME 1
#define LVM_LV_KIND_ISCSI  2

#define LVM_VG_STATUS_CRASHED 0
#define LVM_VG_STATUS_NORMAL  1

/* One logical volume. */
typedef struct _tag_LVM_LV_INFO {
    char szName[128];
    char szPath[257];        /* group path, '/', name */
    char szUUID[256];
    char szMapperPath[269];  /* "/dev/mapper/" group name '-' volume name */
    char szReference[1024];  /* the volume path or iSCSI target the volume carries */
    int32_t kind;            /* LVM_LV_KIND_* */
    uint64_t ullSize;        /* bytes */
    struct _tag_LVM_LV_INFO *pNext;
} LVM_LV_INFO;

/* The volume group of a storage pool as the space map describes it; shared by
 * reference count. */
typedef struct _tag_LVM_VG_INFO {
    int32_t refCount;
    char szName[64];   /* the path without "/dev/" */
    char szPath[128];  /* "/dev/vg1" */
    char szUUID[256];
    int32_t designedPVCount;
    uint64_t ullTotalSize;
    uint64_t ullFreeSize;
    uint64_t ullExtentSize;
    int32_t status;    /* LVM_VG_STATUS_* */
    PVLIB_SZLIST pPVList;
    LVM_LV_INFO *pLVList;
} LVM_VG_INFO;

/* One volume group as the LVM tools report it. */
typedef struct _tag_LVM_VG_SB {
    char szName[64];
    char szPath[128];
    char szUUID[256];
    uint64_t ullSize;
    uint64_t ullFree;
    uint64_t ullExtentSize;
    PVLIB_SZLIST pPVList;
    LVM_LV_INFO *pLVList;
} LVM_VG_SB;

typedef struct _tag_LVM_VG_SB_LIST {
    LVM_VG_SB *pVG;
    struct _tag_LVM_VG_SB_LIST *pNext;
} LVM_VG_SB_LIST;

/* One physical volume as pvs reports it. */
typedef struct _tag_LVM_PV_SB {
    char szPVPath[128];
    char szVGPath[128];  /* "/dev/" and the group name, only for names beginning "vg" */
    char szVGUUID[256];
    int32_t pvCount;
} LVM_PV_SB;

typedef struct _tag_LVM_PV_SB_LIST {
    LVM_PV_SB *pPV;
    struct _tag_LVM_PV_SB_LIST *pNext;
} LVM_PV_SB_LIST;

/* A parsed group or volume path. */
typedef struct _tag_LVM_PATH_INFO {
    int32_t vgNum;
    char szVGPath[128];  /* "/dev/vg%d" */
    char szVGName[64];   /* "vg%d" */
    char szLVName[257];  /* empty for a group path */
} LVM_PATH_INFO;

/* Filter of VELMLvmVGSBListSearch; a null member is not compared. */
typedef struct _tag_LVM_VG_SB_FILTER {
    const char *szUUID;
    const char *szPVPath;
} LVM_VG_SB_FILTER;

/* Records. */
LVM_VG_INFO *VELMLvmVGInfoAlloc(void);
void VELMLvmVGInfoFree(LVM_VG_INFO *pVG);
LVM_LV_INFO *VELMLvmLVInfoAlloc(void);
void VELMLvmLVInfoListAppend(LVM_LV_INFO **ppList, LVM_LV_INFO *pLV);
LVM_LV_INFO *VELMLvmLVInfoListDup(const LVM_LV_INFO *pList);
void VELMLvmLVInfoListFree(LVM_LV_INFO *pList);
LVM_VG_SB *VELMLvmVGSBAlloc(void);
void VELMLvmVGSBFree(LVM_VG_SB *pVG);
void VELMLvmVGSBListFree(LVM_VG_SB_LIST *pList);
int VELMLvmPVSBListPush(LVM_PV_SB_LIST **ppList, LVM_PV_SB *pPV);
void VELMLvmPVSBListFree(LVM_PV_SB_LIST *pList);

/* Reading. */
int VELMLvmIsSupported(void);
int VELMLvmVGSBEnum(LVM_VG_SB_LIST **ppList);
int VELMLvmVGSBEnumLV(const char *szVGPath, LVM_LV_INFO **ppList);
int VELMLvmVGSBEnumPV(const char *szVGPath, PVLIB_SZLIST *ppList);
int VELMLvmVGSBListSearch(LVM_VG_SB_LIST *pList, const LVM_VG_SB_FILTER *pFilter,
                          LVM_VG_SB **ppFound);
int VELMLvmPVSBEnum(LVM_PV_SB_LIST **ppList);
int VELMLvmPVParseLine(const char *szLine, LVM_PV_SB *pPV);
/* The volume's UUID as lvs prints it: 0, or -1 (0x4000 when lvs printed none). */
int VELMLvmLVUUIDGet(const char *szLVPath, char *szBuf, int cbBuf);
int VELMLvmGetLVPath(const char *szPVPath, char *szBuf, int cbBuf);
int VELMLvmPathParse(const char *szPath, LVM_PATH_INFO *pInfo);

/* Changing: 0 / -1. */
int VELMLvmVGActivate(const char *szVGPath);
int VELMLvmVGDeactivate(const char *szVGPath);
int VELMLvmVGExpand(const char *szVGPath, const char *szDevice);
int VELMLvmVGRemove(const char *szVGPath);
int VELMLvmLVExpand(const char *szVGPath, const char *szLVName, uint64_t ullSizeMB);
int VELMLvmLVRemove(const char *szVGPath, const char *szLVName);
int VELMLvmPVCreate(const char *szDevice);
int VELMLvmPVRemove(const char *szDevice);
int VELMLvmPVScan(void);
int VELMLvmRemove(const char *szVGPath, const VLIB_SZLIST *pPVList);
void VELMLvmRemoveDev(const char *szVGPath);
int VELMLvmRmLVPath(const char *szPVPath);
int VELMLvmRemoveAll(void);

#ifdef __cplusplus
}
#endif

#endif
