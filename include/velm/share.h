/* Shares (shared folders): the share record, share names, the share database (a keyed
 * B-tree cache of /usr/velm/etc/smb.conf at /tmp/.db.velmshare.3810) with the
 * regeneration of smb.conf from it, and the share look-ups. */
#ifndef VELM_SHARE_H
#define VELM_SHARE_H

#include <stddef.h>
#include <stdio.h>

#include "vlib/bdb.h"
#include "vlib/szhash.h"
#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of the share functions besides the core library's. */
#define VELM_ERR_SHARE_NAME      0x1200 /* not a valid share name */
#define VELM_ERR_SHARE_EXISTS    0x1300
#define VELM_ERR_SHARE_NOT_FOUND 0x1400
#define VELM_ERR_NO_COMPONENT    0x9A00 /* a path that is not absolute */
#define VELM_ERR_ACCESS_TYPE     0xB600 /* an access type without a known bit */
#define VELM_ERR_NOT_ON_VOLUME   0xBE00

/* Default right of everybody on a share. */
#define VELM_SHARE_RO     1
#define VELM_SHARE_RW     2
#define VELM_SHARE_NOACC  4

/* FTP flags. */
#define VELM_SHARE_FTP_NO_LIST     1
#define VELM_SHARE_FTP_NO_MODIFY   2
#define VELM_SHARE_FTP_NO_DOWNLOAD 4

/* VELMSHARESTATUS: the status bits of a share. The two low bits are the encryption
 * state: 0 plain, 2 encrypted and mounted, 3 encrypted and locked. */
typedef unsigned int VELMSHARESTATUS;
#define VELM_SHARE_STATUS_LOCKED        0x001
#define VELM_SHARE_STATUS_ENCRYPTED     0x002
#define VELM_SHARE_STATUS_AUTODECRYPT   0x004
#define VELM_SHARE_STATUS_FORBIDDEN     0x008
#define VELM_SHARE_STATUS_SERVICE       0x010
#define VELM_SHARE_STATUS_MEDIAINDEX    0x020
#define VELM_SHARE_STATUS_FILEINDEX     0x040
#define VELM_SHARE_STATUS_ACL           0x080
#define VELM_SHARE_STATUS_RECYCLE       0x100
#define VELM_SHARE_STATUS_RECYCLE_ADMIN 0x200
#define VELM_SHARE_STATUS_HIDE_UNREADABLE 0x400
#define VELM_SHARE_ENC_MASK   0x003
#define VELM_SHARE_ENC_MOUNTED 0x002
#define VELM_SHARE_ENC_LOCKED  0x003

/* A share in one heap block: the fixed fields, then the strings packed from the end of
 * the block (the name in the last bytes, the read-only list lowest). Every string
 * pointer points inside the block; an absent or empty one points at the block's last
 * byte, which is always NUL. Released with VELMShareFree. */
typedef struct _tag_VELMSHARE {
    char *szName;
    char *szComment;
    char *szPath;
    char *szDenyList;   /* "invalid users" (or "forbidden"): users and "@groups" refused */
    char *szRWList;     /* "write list" */
    char *szROList;     /* "read list" */
    int fType;          /* VELM_SHARE_RO, VELM_SHARE_RW or VELM_SHARE_NOACC */
    int browseable;
    int ftpFlags;
    VELMSHARESTATUS status;
    int cbAlloc;        /* capacity of the block */
    int cbUsed;         /* bytes in use: the fixed part and the strings */
    int lenEncKey;      /* 16 or 32 */
} VELMSHARE, *PVELMSHARE;

/* The share record. */
PVELMSHARE VELMShareAlloc(const VELMSHARE *pTemplate);
void VELMShareFree(PVELMSHARE pShare);
/* 1 for a valid share name, else 0. */
int BlVLIBIsShareName(const char *szName);
/* A record from a share section's keys; NULL. */
PVELMSHARE ShareAllocFromConf(const char *szName, const VLIB_SZHASH *pSection);
int ShareFTypeGetFromConf(const char *szGuestOk, const char *szWriteable);
int ShareFTypeSetToConf(int fType, char *szGuestOk, char *szWriteable, size_t cbGuestOk,
                        size_t cbWriteable);
/* Removes repeated names of a comma list in place: 1 rewritten, 0 empty, -1. */
int RemoveSameUsers(char *szUserList);
VELMSHARESTATUS VELMShareNameAttrGet(const char *szName);
int ShareIsOnESATA(const char *szName);
int ShareIsWholeUSBVolume(const char *szName);
int VELMShareIsShareRecycle(const char *szPath);
/* Name classes: 0x01 service share, 0x02 a name users cannot create, 0x08 external,
 * 0x10 eSATA; all bits for NULL. */
#define VELM_SHARE_CLASS_SERVICE  0x01
#define VELM_SHARE_CLASS_RESERVED 0x02
#define VELM_SHARE_CLASS_EXTERNAL 0x08
#define VELM_SHARE_CLASS_ESATA    0x10
int ShareNameClassGet(const char *szName);
int ShareNameIsMapped(const char *szName, int *pClass);

/* The share database. */
typedef struct _tag_VELMSHAREDB {
    VLIB_BDB *pDb;
} VELMSHAREDB, *PVELMSHAREDB;

#define VELM_SHAREDB_PATH "/tmp/.db.velmshare.3810"
/* A rebuild builds in a private folder named by this, a dot and six random characters. */
#define VELM_SHAREDB_TMP_PATH "/tmp/.db.velmshare.tmp"
#define VELM_SMB_CONF "/usr/velm/etc/smb.conf"

/* Section types. */
#define VELM_SECTION_SHARE    0
#define VELM_SECTION_RESERVED 1

/* A filter of the share walk: match is required and returns 0 to accept; init and fini
 * are both given or both NULL. */
typedef struct _tag_VELMSHAREDB_FILTER {
    int (*init)(struct _tag_VELMSHAREDB_FILTER *pFilter, void *pArg);
    int (*match)(struct _tag_VELMSHAREDB_FILTER *pFilter, const VELMSHARE *pShare, int mask);
    void (*fini)(struct _tag_VELMSHAREDB_FILTER *pFilter);
} VELMSHAREDB_FILTER;

/* 1 a new database was built, 0 an existing one opened, -1. */
int VELMShareDBOpen(PVELMSHAREDB *ppDb, const char *szPath);
PVELMSHAREDB VELMShareDBOpenDefault(void);
int VELMShareDBCheckAndRebuild(PVELMSHAREDB *ppDb);
int VELMShareDBRebuild(void);
int VELMShareDBBuild(FILE *fpConf, PVELMSHAREDB pDb);
int ShareDBSetOne(PVELMSHAREDB pDb, const VLIB_SZLIST *pLines, const VLIB_SZHASH *pKeys,
                  const char *szName, int secType);
int VELMShareDBClose(PVELMSHAREDB pDb);
int VELMShareDBSet(PVELMSHAREDB pDb, const char *szOldName, const VELMSHARE *pShare);
int VELMShareDBDelete(PVELMSHAREDB pDb, const char *szName);
int VELMShareDBGet(PVELMSHAREDB pDb, const char *szName, PVELMSHARE *ppShare);
int VELMShareDBCheckExists(PVELMSHAREDB pDb, const char *szKey, size_t cbKey, char *szBuf,
                           size_t cbBuf);
int VELMShareDBCursorGet(PVELMSHAREDB pDb, PVELMSHARE *ppShare);
/* The stored value of a record (free with free()); its size is the word at offset 44. */
void *VELMShareDBPack(const VELMSHARE *pShare);
/* A stored value of cbValue bytes back into the caller's record (grown). 0, or -1
 * (0x4000 a damaged value). */
int VELMShareDBUnPack(const void *pValue, size_t cbValue, PVELMSHARE *ppShare);
int VELMShareDBDump(PVELMSHAREDB pDb);
int VELMShareDBEnumInternal(PVELMSHAREDB pDb, PVLIB_SZLIST *ppList, VELMSHAREDB_FILTER *pFilter,
                            void *pArg, int mask);
/* The enumeration masks. */
#define VELM_SHARE_ENUM_INTERNAL   0x001
#define VELM_SHARE_ENUM_USB        0x002
#define VELM_SHARE_ENUM_ESATA      0x004
#define VELM_SHARE_ENUM_ENC_LOCKED 0x100
#define VELM_SHARE_ENUM_ENC_MOUNTED 0x200
#define VELM_SHARE_ENUM_ALL        0x307
int VELMShareDBEnumTypeMatched(const VELMSHARE *pShare, int mask);
/* Attribute type of the look-up by attribute: a path. */
#define VELM_SHARE_ATTR_PATH 1
int VELMShareGetByAttrStr(const char *szAttr, int attrType, PVELMSHARE *ppShare);
int VELMShareDBGetByAttrStr(PVELMSHAREDB pDb, const char *szAttr, int attrType,
                            PVELMSHARE *ppShare);
int VELMShareCheckFolderState(const char *szPath);
int VELMShareSectionTypeGet(const char *szName);
int VELMShareParseSectionName(const char *szLine, char *szBuf, size_t cbBuf);

/* Look-ups. */
int VELMShareGet(const char *szName, PVELMSHARE *ppShare);
int VELMSharePathGet(const char *szName, char *szBuf, int cbBuf);
int VELMShareVolPathGet(const char *szSharePath, char *szBuf, int cbBuf);
int VELMShareEnum(PVLIB_SZLIST *ppList, int mask);

/* Creates a share (szOldName its own name) or changes the share of szOldName; copy
 * options may be NULL. 0 / -1. */
struct _tag_VELMCOPYARGS;
int VELMShareSet(const char *szOldName, PVELMSHARE pShare, const struct _tag_VELMCOPYARGS *pArgs);

/* The share remembered in /usr/velm/etc/share_right.map under a section key (a disk's
 * GUID, '|' and a partition number): 1 found, 2 found and a share of that name also
 * exists (0x1300), 0 not found, -1 on error. On 1 or 2 *ppShare is the caller's. */
int VELMShareMapGet(const char *szKey, PVELMSHARE *ppShare);

#ifdef __cplusplus
}
#endif

#endif
