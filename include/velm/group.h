/* Groups: the group cache database (three keyed B-tree files under "/tmp/.db.group")
 * with its build and rebuild, directory groups, the domain administrator groups of the
 * file service and the service words of /etc/nsswitch.conf. */
#ifndef VELM_GROUP_H
#define VELM_GROUP_H

#include <stddef.h>
#include <stdio.h>

#include "vlib/bdb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The group cache database: three keyed files in this order. */
typedef struct _tag_VELMGROUPDB {
    VLIB_BDB *pName;   /* ".name.3810": upper-cased name -> "name:x:gid:resolved members" */
    VLIB_BDB *pId;     /* ".id.3810": "%016u" gid -> upper-cased name (duplicates) */
    VLIB_BDB *pDesc;   /* ".desc.3810": upper-cased name -> group_desc line */
} VELMGROUPDB, *PVELMGROUPDB;

#define VELM_GROUPDB_BASE "/tmp/.db.group"
/* A rebuild builds in a private folder named by this, a dot and six random characters. */
#define VELM_GROUPDB_TMP_BASE "/tmp/.db.group.tmp"
#define VELM_GROUPDB_KEY_CURRENT_GID "#CURRENT_GID"

PVELMGROUPDB VELMGroupDBOpen(void);
void VELMGroupDBClose(PVELMGROUPDB pDb);
/* 1 when the group exists (the name as stored copied into szOut), else 0. */
int VELMGroupDBCheckExists(PVELMGROUPDB pDb, const char *szUpperName, size_t cbName, char *szOut,
                           size_t cbOut);

int GroupDBOpen(PVELMGROUPDB *ppDb, const char *szBase);
int VELMGroupDBOpenFile(PVELMGROUPDB *ppDb, const char *szBase);
int VELMGroupDBBuild(PVELMGROUPDB pDb);
int VELMGroupDBRebuild(void);
int VELMGroupDBCheckAndRebuild(PVELMGROUPDB *ppDb);
/* The streams may be NULL (the files are opened here). */
int GroupDbConfSyncTimeSet(PVELMGROUPDB pDb, FILE *fpGroup, FILE *fpGroupDesc);
int GroupDBLDAPBuild(VLIB_BDB *pNameDb);

/* Sets "admin users" of [global] in the file service's configuration. 0 / -1. */
int VELMGroupAddDomainAdminGrp(void);
/* Starts the domain group list build when forced or when the list is stale. 0 / -1. */
int VELMGroupDomainListRefresh(int force);
/* Adds (on 1) or removes (on 0) a service word of a database line of nsswitch.conf. */
int VELMLDAPNssSet(const char *szDatabase, const char *szService, int on);
/* Turns the directory service on or off in the passwd, shadow and group lines. */
int VELMLDAPNsswitchSet(int on);

#ifdef __cplusplus
}
#endif

#endif
