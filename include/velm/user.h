/* User accounts: the user record, its look-ups by name and by user number, the
 * resolution of comma-separated user lists, and the user cache database (six keyed
 * B-tree files under "/tmp/.db.user") with its build and rebuild. */
#ifndef VELM_USER_H
#define VELM_USER_H

#include <pwd.h>
#include <shadow.h>
#include <stddef.h>
#include <stdint.h>

#include "vlib/bdb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of the account functions besides the core library's. */
#define VELM_ERR_NO_SOURCE       0x0600 /* a source file is missing */
#define VELM_ERR_GROUP_NOT_FOUND 0x1800
#define VELM_ERR_EMPTY_NAME      0x1A00 /* empty name field in a stored account line */
#define VELM_ERR_USER_NOT_FOUND  0x1D00
#define VELM_ERR_NAME_TOO_LONG   0xC300 /* a name longer than the upper-casing buffer */

/* The type of an account name: with a backslash a domain user, else with an at sign
 * a directory user, else a local user. */
#define VELM_USER_TYPE_LOCAL  1
#define VELM_USER_TYPE_DOMAIN 2
#define VELM_USER_TYPE_LDAP   8

/* A user in one heap block: the fixed fields, then the six strings (name, password,
 * full name, home, shell, misc text) with their NULs. No string field is ever null: one
 * that was not given points at a NUL and reads as empty. Released with VELMUserFree. */
typedef struct _tag_VELMUSER {
    char *szName;
    char *szPasswd;
    uint32_t uid;
    uint32_t gid;
    char *szGecos;
    char *szHome;
    char *szShell;
    int32_t expire;           /* expiry day, days since 1970-01-01; -1 never */
    int32_t cannotChgPasswd;  /* 1 when the user may not change the password */
    char *szMisc;             /* third and later fields of the user's velmuser.conf line */
    int32_t type;             /* VELM_USER_TYPE_* of the name */
    int32_t miscNum;          /* second field of the velmuser.conf line; 0 when none */
    int32_t cbAlloc;          /* size of the block */
} VELMUSER, *PVELMUSER;

/* The user cache database: six keyed files in this order. */
typedef struct _tag_VELMUSERDB {
    VLIB_BDB *pName;      /* ".name.3810": upper-cased name -> passwd line */
    VLIB_BDB *pUid;       /* ".uid.3810": "%016u" uid -> upper-cased name (duplicates) */
    VLIB_BDB *pSmb;       /* ".smb.3810": upper-cased name -> smbpasswd line */
    VLIB_BDB *pMisc;      /* ".misc.3810": upper-cased name -> velmuser.conf line */
    VLIB_BDB *pShadow;    /* ".shadow.3810": upper-cased name -> shadow line */
    VLIB_BDB *pAppPriv;   /* ".appprivilege.3810": upper-cased name -> packed list */
} VELMUSERDB, *PVELMUSERDB;

#define VELM_USERDB_BASE "/tmp/.db.user"
/* A rebuild builds in a private folder named by this, a dot and six random characters. */
#define VELM_USERDB_TMP_BASE "/tmp/.db.user.tmp"
#define VELM_USERDB_KEY_CURRENT_UID "#CURRENT_UID"

/* The record. */
int VELMUserAlloc(PVELMUSER *ppUser, const char *szName, const char *szPasswd, uint32_t uid,
                  uint32_t gid, const char *szGecos, const char *szHome, const char *szShell,
                  int32_t expire, int32_t cannotChgPasswd, const char *szMisc);
void VELMUserFree(PVELMUSER pUser);

/* Look-ups: local users from the cache, domain and directory users from the name service. */
int VELMUserGet(const char *szUserName, PVELMUSER *ppUser);
int VELMUserGetByUid(uint32_t uid, PVELMUSER *ppUser);
/* 1 when the expiry day has ended in local time (zone of /etc/TZ), else 0. */
int VELMUserCheckExpired(int32_t expire);
/* 1 expired, 0 not, -1 when the user cannot be read. */
int VELMUserIsExpired(const char *szUserName);

/* The cache database, ready to read (built or rebuilt as needed); NULL. */
PVELMUSERDB VELMUserDBOpen(void);
void VELMUserDBClose(PVELMUSERDB pDb);
int VELMUserDBGet(PVELMUSERDB pDb, const char *szUpperName, PVELMUSER *ppUser);
/* Stored lines unpacked into a growable block that begins with the C library's record
 * and holds its strings behind it (*ppView NULL the first time). 0 / -1. */
int VELMUserDBPasswdUnpack(const char *szLine, struct passwd **ppView, size_t *pcbView);
int VELMUserDBShadowUnpack(const char *szLine, struct spwd **ppView, size_t *pcbView);
/* 1 when the user exists (the name as stored copied into szOut), else 0. szOut may be
 * NULL only with cbOut 0. */
int VELMUserDBCheckExists(PVELMUSERDB pDb, const char *szUpperName, size_t cbName, char *szOut,
                          size_t cbOut);
/* The name as stored (local, directory or domain user). 0 / -1. */
int USERGetRealUsername(const char *szName, char *szOut, size_t cbOut);

/* Resolves a comma-separated list of users and "@groups" into the names as stored,
 * dropping unknown names, "nobody" and repeats; the result in *pszBuf (grown). The group
 * database is a PVELMGROUPDB (velm/group.h) or NULL. 0 / -1. */
int VELMUserGetValidUserList2(const char *szList, char **pszBuf, size_t *pcbBuf,
                              void *pGroupDb, PVELMUSERDB pUserDb);
/* The same for a NULL-terminated array of names, without a group database. */
int VELMUserGetValidUserList(const char *const *rgszNames, char **pszBuf, size_t *pcbBuf);

/* The LM and NT hash texts of the user's smbpasswd line; both sizes must be 33. */
int VELMUserSmbHashGet(const char *szUserName, char *szLm, size_t cbLm, char *szNt, size_t cbNt);
/* The name written into event-log records (a static buffer the next call overwrites). */
const char *VELMLogUserNameGet(void);

/* The cache files: open, build and rebuild. */
int UserDBOpen(PVELMUSERDB *ppDb, const char *szBase);
int VELMUserDBOpenFile(PVELMUSERDB *ppDb, const char *szBase);
int VELMUserDBBuild(PVELMUSERDB pDb);
int VELMUserDBRebuild(void);
int VELMUserDBCheckAndRebuild(PVELMUSERDB *ppDb);
int UserDbConfSyncTimeSet(PVELMUSERDB pDb);
int UserDBGetLineBuild(VLIB_BDB *pDb, const char *szPath, const char *szSep);
int UserDBLDAPBuild(VLIB_BDB *pNameDb);
/* The build steps of VELMUserDBBuild. */
int UserDBPasswdBuild(PVELMUSERDB pDb);
int UserDBNextUidBuild(PVELMUSERDB pDb);
int UserDBAppPrivBuild(PVELMUSERDB pDb);

#ifdef __cplusplus
}
#endif

#endif
