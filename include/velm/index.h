/* File-index and media-index queues, the file-index daemon request and the model's
 * indexing capabilities. */
#ifndef VELM_INDEX_H
#define VELM_INDEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_ERR_NO_VOLUME_ROOT     0x8300 /* no volume root for the path */
#define VELM_ERR_INDEX_UNSUPPORTED  0xD100 /* file indexing not supported by the model */
#define VELM_ERR_FINDEX_OFF         0xD200 /* the share's file index is off */
#define VELM_ERR_INDEX_NAME_TOO_LONG 0xC300 /* a name or path that does not fit */
#define VELM_ERR_INDEX_TOO_LARGE    0xBF00 /* output larger than the caller's buffer */

#define VELM_FILEINDEX_SOCKET       "/tmp/fileindexd.sck"
#define VELM_FILEINDEX_QUEUE_SUFFIX "VELM@file_index_queue"
#define VELM_FILEINDEX_DB_SUFFIX    "VELM@.fileindexdb"
#define VELM_MEDIA_QUEUE            "/var/spool/velm_indexing_queue"
#define VELM_MEDIA_PIDFILE          "/var/run/velmindexd.pid"
#define VELM_MEDIA_TIMESTAMP        "/tmp/velmindex.timestamp"

/* Operations of the file-index daemon request. */
#define VELM_FILEINDEX_OP_RESUME 0
#define VELM_FILEINDEX_OP_PAUSE  1

/* The 500-byte request: the operation in host byte order, then the share name. */
#define VELM_FILEINDEX_NAME_MAX 492
typedef struct _tag_FILEINDEX_REQUEST {
    int32_t op;
    char szName[496];
} FILEINDEX_REQUEST;

/* File-index queue records (modes). */
#define VELM_FINDEX_ADD      1
#define VELM_FINDEX_DEL_FAIL 2
#define VELM_FINDEX_MOVE_TO  3
#define VELM_FINDEX_RENAME   4
#define VELM_FINDEX_UPDATE   5
#define VELM_FINDEX_DELETE   6
#define VELM_FINDEX_NONE     7
#define VELM_FINDEX_REBUILD  8

/* Media-index queue records (modes). */
#define VELM_MINDEX_FILE_ADD     1
#define VELM_MINDEX_FILE_DEL     2
#define VELM_MINDEX_DIR_ADD      3
#define VELM_MINDEX_FILE_RENAME  4
#define VELM_MINDEX_DIR_DEL      7
#define VELM_MINDEX_O_UPPER      8
#define VELM_MINDEX_O_LOWER      9
#define VELM_MINDEX_REBUILD      10
#define VELM_MINDEX_DIR_RENAME   11

void VELMIndexSupportLoad(void);
int VELMIndexIsMediaSupported(void);
int IndexSupportFlagGet(const char *szKey);
/* Tests: forgets the cached capabilities. */
void VELMIndexSupportReset(void);

int VELMFileIndexNotify(const char *szShareName, int op);
int VELMFileIndexIsSpaceEnough(const char *szSharePath);
void VELMFileIndexAdd(const char *szPath, const char *szPath2, int mode);
int FileIndexShareIsEnabled(const char *szPath);

void VELMMediaIndexAdd(const char *szPath, const char *szPath2, int mode);
void VELMMediaIndexDirAdd(const char *szPath, int mode);
void VELMMediaIndexAddEx(const char *szPath, const char *szPath2, int mode, const char *szPrefix,
                         int blPrefixFlag);

#ifdef __cplusplus
}
#endif

#endif
