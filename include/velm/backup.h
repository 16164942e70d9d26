/* Backup service hooks: the network backup service switch and, for the share-to-share
 * real-time backup, the watched shares kept in step with share changes. */
#ifndef VELM_BACKUP_H
#define VELM_BACKUP_H

#include "velm/share.h"

#ifdef __cplusplus
extern "C" {
#endif

/* After a share got a new name or path, its encryption store changed or its auto-mount
 * setting changed: the watched share of the backup follows. 0 / -1. */
int VELMBackupS2sWatchedShareUpdate(const VELMSHARE *pOld, const VELMSHARE *pNew);
/* After a share was deleted: its watched share goes. 0 / -1. */
int VELMBackupS2sWatchedShareDelete(const VELMSHARE *pShare);

/* 1 when "runnetbkp" is "yes" (any case), else 0 (also while the settings are locked). */
int VELMNetBkpIsEnabled(void);
/* 1 stop, 2 start the remote-sync and network-backup daemons (and the SSH daemon on models
 * without their own SSH service). 0 / -1. */
int VELMNetBkpService(int action);

#ifdef __cplusplus
}
#endif

#endif
