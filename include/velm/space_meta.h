/* Storage spaces: the action locks that serialize storage actions between processes, the
 * family's working folder /tmp/space, and the meta status file that gathers each space's
 * description and reuse identifier, and the metadata store of a storage pool. */
#ifndef VELM_SPACE_META_H
#define VELM_SPACE_META_H

#include <stdint.h>

#include "vlib/szhash.h"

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

/* Takes the lock of one bit, waiting up to timeout seconds (-1: up to an hour, 0: one try).
 * The lock's semaphore set is used only when root made and owns it and it is closed to
 * others; any other set at its key is removed and made anew. Returns the semaphore id to hand to VELMSpaceUnlock, or -1 (0x2E00 when the time passed,
 * 0x0D00 for a bit that names no lock). */
int VELMSpaceLock(int lockBit, int timeout);
/* Gives a lock back; a negative id only records 0x0D00. */
void VELMSpaceUnlock(int semId);
/* Makes /tmp/space (0755) when missing; anything else standing there (a link, a file,
 * another user's folder or one others can write) is set aside first (logged). 0 when it is
 * then a folder of this user that others cannot write, -1 otherwise. */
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

/* The pool metadata store in "<group>/velm_vg_reserved_area": a header of 72 bytes (magic,
 * version and live-record count, integers big-endian) followed by records of a 1024-byte
 * key and a 1024-byte value; a free record's key is "@deleted". */
#define POOL_META_MAGIC       "VELMARIS_POOL_META_SUPER_BLOCK"
#define POOL_META_AREA        "velm_vg_reserved_area"
#define POOL_META_DELETED     "@deleted"
#define POOL_META_VERSION     1
#define POOL_META_TEXT_SIZE   1024
#define POOL_META_HEADER_SIZE 72
#define POOL_META_RECORD_SIZE 2048

typedef struct _tag_POOL_META_HEADER {
    char szMagic[64];
    uint32_t version;
    uint32_t count;
} POOL_META_HEADER;

typedef struct _tag_POOL_META_RECORD {
    char szKey[POOL_META_TEXT_SIZE];
    char szValue[POOL_META_TEXT_SIZE];
} POOL_META_RECORD;

typedef struct _tag_POOL_META {
    int fd;  /* -1 when not open */
    char szPath[257];
    POOL_META_HEADER header;
} POOL_META;

/* The operations of an open store; lookups start at the descriptor's position, which must
 * be the first record (Add and Delete leave it there, the others where they stopped). */
typedef struct _tag_POOL_META_OPERATORS {
    int (*PoolMetaAdd)(POOL_META *meta, const char *key, const char *value);
    int (*PoolMetaGet)(POOL_META *meta, const char *key, char *buf, int size);
    int (*PoolMetaGetKey)(POOL_META *meta, const char *value, char *buf, int size);
    int (*PoolMetaUpdate)(POOL_META *meta, const char *key, const char *value);
    int (*PoolMetaDelete)(POOL_META *meta, const char *key);
    int (*PoolMetaEnum)(POOL_META *meta, PVLIB_SZHASH *ppHash);
} POOL_META_OPERATORS;

/* One of the two is set; the key wins. */
typedef struct _tag_POOL_META_QUERY {
    const char *szKey;
    const char *szValue;
} POOL_META_QUERY;

int VELMSpacePoolMetaOpen(const char *vgPath, int openFlags, POOL_META *meta, POOL_META_OPERATORS *ops);
int VELMSpacePoolMetaClose(POOL_META *meta);
int VELMSpacePoolMetaHeaderRead(int fd, POOL_META_HEADER *header);
int VELMSpacePoolMetaHeaderSet(POOL_META *meta);
int VELMSpacePoolMetaEnum(const char *vgPath, PVLIB_SZHASH *ppHash);
/* 1 found (cut to size - 1), 0 not found, -1. */
int VELMSpacePoolMetaGet(const char *vgPath, const POOL_META_QUERY *query, char *buf, int size);
/* 0 deleted or not found, -1. */
int VELMSpacePoolMetaDelete(const char *vgPath, const char *key);
/* Removes one logical volume of the pool and its metadata record, under the volume-group
 * action lock. 0 / -1. */
int VELMSpacePoolLvDelete(const char *vgPath, const char *lvPath);

#ifdef __cplusplus
}
#endif

#endif
