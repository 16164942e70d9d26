/* Keyed cache files: B-tree files of the Berkeley DB 1.85 interface whose values are
 * stored scrambled. Keys beginning with "#" hold metadata, one record each. */
#ifndef VLIB_BDB_H
#define VLIB_BDB_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
/* The Berkeley DB 1.85 header names the BSD types u_int and u_char, which the C library
 * gives only outside strict ISO C; a strict C11 program gets them here. */
#if defined(__GLIBC__) && !defined(__USE_MISC)
typedef unsigned int u_int;
typedef unsigned char u_char;
#endif
#include <db_185.h>

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _tag_VLIB_BDB {
    DB *db;
    int cursorType;
    size_t walked;    /* records read since the walk started at a first, last or given key */
    size_t walkMax;   /* the most records the file's size can hold, as last measured */
    int changing;     /* this handle has changed its file: any verdict on it is dropped */
} VLIB_BDB;

/* What the next VLIBCBdbCursorGet reads. */
#define VLIB_BDB_CURSOR_KEY 1
#define VLIB_BDB_CURSOR_FIRST 2
#define VLIB_BDB_CURSOR_LAST 3
#define VLIB_BDB_CURSOR_NEXT 4
#define VLIB_BDB_CURSOR_PREV 5

#define VLIB_BDB_KEY_SYNC_TIME "#VELM@SYNC@TIME"
#define VLIB_BDB_KEY_FILE_SYNC_TIME "#VELM@SYNC@TIME@%s"
#define VLIB_BDB_KEY_DEPRECATED "#VELM@DEPRECATED"

/* Opens (with O_CREAT: creates, mode 0644) a cache file; dup 1 allows duplicate keys. A
 * file that is no database, or damaged, is removed (NULL, 0xB100) unless a writer holds it
 * open (NULL, 0x0400): a handle open for writing holds a read lock of its file's records
 * (on its open file), which a remover's write lock waits for. */
VLIB_BDB *VLIBCBdbOpen(const char *szPath, int flags, int dup);
/* The same for caches whose values must stay private (password hashes): mode 0600. */
VLIB_BDB *VLIBCBdbOpenPrivate(const char *szPath, int flags, int dup);
/* Closes and frees the handle: -1 when what it had to write back could not be (the file
 * removed under it 0x0700, 0x6C00, 0xA700, 0x2900, 0x8400, else 0x0B00), or for NULL. */
int VLIBCBdbClose(VLIB_BDB *pDb);

int VLIBCBdbGet(VLIB_BDB *pDb, const void *pKey, size_t cbKey, void **ppBuf, size_t *pcbBuf);
int VLIBCBdbSet(VLIB_BDB *pDb, const void *pKey, size_t cbKey, const void *pData, size_t cbData);
int VLIBCBdbDelete(VLIB_BDB *pDb, const void *pKey, size_t cbKey);
void VLIBCBdbFree(void *pBuf);

int VLIBCBdbCursorSetType(VLIB_BDB *pDb, int type);
/* With type 1 the key buffer holds the key to start at. */
int VLIBCBdbCursorGet(VLIB_BDB *pDb, int skipMeta, void **ppKey, size_t *pcbKey, void **ppValue,
                      size_t *pcbValue);

int VLIBCBdbConfSyncTimeSet(VLIB_BDB *pDb, int32_t time);
/* *ppBuf receives a new buffer holding the 4-byte time (free with VLIBCBdbFree). */
int VLIBCBdbConfSyncTimeGet(VLIB_BDB *pDb, void **ppBuf);
int VLIBCBdbIsNeedToRebuild(VLIB_BDB *pDb, int32_t time);
int VLIBCBdbFileSyncTimeSet(VLIB_BDB *pDb, const char *szFileName);
int VLIBCBdbDeprecatedGet(VLIB_BDB *pDb);
int VLIBCBdbDeprecatedSet(VLIB_BDB *pDb, int32_t flag);

int VLIBCBdbDbtSet(DBT *pDbt, const void *pData, size_t cb);
int VLIBCBdbDbtCopyout(const DBT *pDbt, void **ppBuf, size_t *pcbBuf, int decode);
/* The value scrambler: the same call scrambles and unscrambles. */
int VLIBCBdbDbtEncode(const DBT *pDbt, void *ppData, size_t *pcbData);

int VLIBCListDBSetEx(VLIB_BDB *pDb, const char *szName, const VLIB_SZLIST *pList, int metaFlag);
int VLIBCListDBSet(VLIB_BDB *pDb, const char *szName, const VLIB_SZLIST *pList);

#ifdef __cplusplus
}
#endif

#endif
