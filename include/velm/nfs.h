/* NFS client rules of shared folders, kept in the NFS server's export table /etc/exports
 * and, for folders on external disks (and every folder on models with expansion units),
 * also in /etc/exports_map under the disk's GUID so that they come back with the disk. */
#ifndef VELM_NFS_H
#define VELM_NFS_H

#include "platform/exportent.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_NFS_EXPORTS "/etc/exports"
#define VELM_NFS_EXPORTS_MAP "/etc/exports_map"

/* Privilege. */
#define VELM_NFS_READ_ONLY 0
#define VELM_NFS_READ_WRITE 1
/* Squash: 0 no root squash (anonymous user 1025), 1 root to user 1024, 2 root to 1025. */
#define VELM_NFS_NO_SQUASH 0
#define VELM_NFS_SQUASH_1024 1
#define VELM_NFS_SQUASH_1025 2
/* Async: 0 asynchronous, 1 synchronous writes. */

typedef struct _tag_VELMNFSRULE {
    char szClient[1024];
    int privilege;
    int squash;
    int async;
    struct _tag_VELMNFSRULE *pNext;
} VELMNFSRULE;

typedef struct _tag_VELMNFSEXTRULE {
    char szClient[1024];
    int privilege;
    int squash;
    int async;
    int insecure;  /* unprivileged client ports accepted */
    int krb5;
    int krb5i;
    int krb5p;
    int sys;
    struct _tag_VELMNFSEXTRULE *pNext;
} VELMNFSEXTRULE;

/* A folder's rules, of one kind: free with the free function of that kind. */
typedef struct _tag_VELMNFSRULELIST {
    char szPath[508];
    union {
        VELMNFSRULE *pRule;
        VELMNFSEXTRULE *pExtRule;
    };
} VELMNFSRULELIST;

/* The rules of a folder (a path that names one folder inside a volume in one spelling:
 * absolute, no empty, "." or ".." component, no component with a blank at either end, no
 * control byte, a volume's name first, such as "volume1" or "volumeUSB1"; in the exports
 * map also a disk key, a text that does not begin with "/"; anything else 0x0D00):
 * 1 with a new list in *ppList, 0 when it has none, -1 on error. */
int VELMNFSRuleGet(const char *szTable, const char *szPath, VELMNFSRULELIST **ppList);
int VELMNFSExtRuleGet(const char *szTable, const char *szPath, VELMNFSRULELIST **ppList);

/* Replaces the entries of the folder (or key) in the table by the list's rules, or
 * removes them when pList is null. The key and the list's path follow the rule above. A
 * client text that is empty, begins with "-" or holds a
 * blank, a control character, "(", ")", ",", "#" or a double quote is refused (0x0D00, table
 * unchanged). 0 / -1. */
int VELMNFSRuleSet(const char *szTable, const char *szPath, const VELMNFSRULELIST *pList);
int VELMNFSRuleRemove(const char *szTable, const char *szPath);
int VELMNFSExtRuleSet(const char *szTable, const char *szKey, const VELMNFSRULELIST *pList);

/* Sets the folder's rules in /etc/exports and, where the exports map keeps them, in
 * /etc/exports_map under the folder's key. 0 / -1. */
int VELMNFSRuleSetAll(const char *szPath, const VELMNFSRULELIST *pList);

/* Moves the rules of a folder to its new path. 0 / -1. */
int VELMNFSRuleChangePath(const char *szTable, const char *szOldPath, const char *szNewPath);

/* Conversions between the two rule kinds into a new list. 0 / -1. */
int VELMNFSMapRuleToExtRule(const VELMNFSRULELIST *pList, VELMNFSRULELIST **ppExtList);
int VELMNFSMapExtRuleToRule(const VELMNFSRULELIST *pExtList, VELMNFSRULELIST **ppList);

void VELMNFSRuleListFree(VELMNFSRULELIST *pList);
void VELMNFSExtRuleListFree(VELMNFSRULELIST *pList);

/* Loads the export library (one handle for the process) and hands out its entry
 * points; VELMNFSDlClose unloads it. 0 / -1. */
int VELMNFSDlOpenFunc(PLAT_SETEXPORTENT_FN *pSet, PLAT_GETEXPORTENT_FN *pGet, PLAT_ENDEXPORTENT_FN *pEnd);
void VELMNFSDlClose(void);

#ifdef __cplusplus
}
#endif

#endif
