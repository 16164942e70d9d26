/* Storage spaces: the action locks that serialize storage actions between processes, the
 * family's working folder /tmp/space, and the meta status file that gathers each space's
 * description and reuse identifier. */
#ifndef VELM_SPACE_META_H
#define VELM_SPACE_META_H

#ifdef __cplusplus
extern "C" {
#endif

/* SPACE_LOCK_TYPE: one bit names one action lock. */
#define SPACE_LOCK_BATCH                   1
#define SPACE_LOCK_LVM_VG                  2
#define SPACE_LOCK_ISCSI_PROGRESS          4
#define SPACE_LOCK_ISCSI_LUN_CONF          8
#define SPACE_LOCK_ISCSI_TRG_CONF          16
#define SPACE_LOCK_ISCSI_MAPPING_CONF      32
#define SPACE_LOCK_ISCSI_ACL_CONF          64
#define SPACE_LOCK_SERVICE                 128
#define SPACE_LOCK_LUNBKPFILE_CONF         256
#define SPACE_LOCK_ISCSI_FAMILY_CONF       512
#define SPACE_LOCK_ISCSI_SNAPSHOT_PROGRESS 1024
typedef int SPACE_LOCK_TYPE;

#define SPACE_TMP_FOLDER  "/tmp/space"
#define SPACE_LOCK_FOLDER "/tmp/space/lock"

/* Takes the lock of one bit, waiting up to timeout seconds (-1: without limit, 0: one try).
 * Returns the semaphore id to hand to VELMSpaceUnlock, or -1 (0x2E00 when the time passed,
 * 0x0D00 for a bit that names no lock). */
int VELMSpaceLock(int lockBit, int timeout);
/* Gives a lock back; a negative id only records 0x0D00. */
void VELMSpaceUnlock(int semId);
/* Makes /tmp/space (0755) when missing; 0 when it is a folder of this user that others
 * cannot write, -1 otherwise. */
int VELMSpaceTmpFolderCreate(void);

/* The meta status file: one section per space path with the keys "desc" and
 * "reuse_space_id". */
#define SPACE_META_FILE "/tmp/space/space_meta.status"

typedef struct _tag_SPACE_META {
    char name[128];
    char reuse_space_id[128];
    char desc[512];
    struct _tag_SPACE_META *next;
} SPACE_META;

/* A null field matches anything; a given one must be equal. */
typedef struct _tag_SPACE_META_FILTER {
    char *name;
    char *reuse_space_id;
    char *desc;
} SPACE_META_FILTER;

SPACE_META *VELMSpaceMetaAlloc(void);
void VELMSpaceMetaListFree(SPACE_META *pList);
int VELMSpaceMetaPush(SPACE_META **ppList, SPACE_META *pRecord);
/* 1 and *ppFound (when given) = the first record the filter matches; 0 when none. */
int VELMSpaceMetaSearch(const SPACE_META_FILTER *pFilter, SPACE_META *pList, SPACE_META **ppFound);
/* Replaces the file with the records of the list, in list order. 0 / -1. */
int VELMSpaceMetaDump2File(const SPACE_META *pList);
/* The number of records of the file the filter (null: all) matches, their list in *ppOut
 * when given (unchanged when the file is missing); -1 on error. */
int VELMSpaceMetaEnum(const SPACE_META_FILTER *pFilter, SPACE_META **ppOut);
/* 0 with the records of that name; -1 when there is none (0x2200) or on error. */
int VELMSpaceMetaGet(const char *szName, SPACE_META **ppOut);

#ifdef __cplusplus
}
#endif

#endif
