/* Recycle-bin switches, the share map of shares on external disks, and the per-share
 * file-index database. */
#ifndef VELM_SHARE_RECYCLE_H
#define VELM_SHARE_RECYCLE_H

#include "velm/share.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_SHARE_MAP "/usr/velm/etc/share_right.map"
#define VELM_FINDEX_SCHEMA "/usr/velm/etc.defaults/fileindex.sql"
#define VELM_SQLITE3 "/usr/velm/bin/sqlite3"
#define VELM_HOME_RECYCLE_KEY "enable_homeshare_recyclebin"
#define VELM_OLD_RECYCLE_KEY "cifs_recycle_bin_enabled"

/* Actions of VELMShareFindexSet. */
#define VELM_FINDEX_ACTION_BUILD 1
#define VELM_FINDEX_ACTION_REMOVE 0

int VELMShareRecycleStatusSet(const char *szShare, int blOn);
int VELMShareRecycleAdminOnlySet(const char *szShare, int blOn);
int VELMShareRecycleBinConfUpgrade(void);

/* 0 / -1. szGuid may be NULL. */
int VELMShareMapSet(const char *szOldName, const VELMSHARE *pShare, const char *szGuid);
/* VELMShareMapGet is declared in velm/share.h. */

int VELMShareFindexSet(int action, const char *szName);
/* The path's length, or -1 (0xBF00 when it does not fit the buffer). */
int VELMShareFindexDBPathGet(const char *szName, char *szOutDBPath, int cbOutLen);
int VELMShareFindexQueuePathGet(const char *szName, char *szOutQuenePath, int cbOutLen);

#ifdef __cplusplus
}
#endif

#endif
