/* Where the built-in services keep their data: choosing the volume, creating the hidden
 * folder, database folder or shared folder there, pointing the service link at it, and
 * moving the data when a service goes to another volume. Volumes are the appliance's own
 * mount paths ("/volume1", "/volumeUSB1/usbshare"). */
#ifndef VELM_SERVICEPLACE_H
#define VELM_SERVICEPLACE_H

#include "velm/service.h"
#include "velm/volume.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of the placement. */
#define VELM_ERR_SERVICE_SHARE_MISSING 0x1400
#define VELM_ERR_SERVICE_NO_ROOM       0x2500 /* the data is larger than the new volume's room */
#define VELM_ERR_SERVICE_RMDIR         0x3900 /* the data folder could not be removed */
#define VELM_ERR_SERVICE_NO_VOLUME     0x8300 /* no volume suits the service */
#define VELM_ERR_SERVICE_NOT_DIR       0xA100 /* the folder-empty test: missing or not a folder */
#define VELM_ERR_SERVICE_PATH_LONG     0xC300 /* a path longer than its buffer */

/* Longest link target (and data path) of a service, and longest working path of a move. */
#define VELM_SERVICE_PATH_MAX 51
#define VELM_SERVICE_MOVE_PATH_MAX 4095

/* Comment of a service's shared folder. */
#define VELM_SERVICE_SHARE_COMMENT "System default shared folder"

/* Places the service's data on the volume (creating or moving it) and links it. 0 / -1. */
int VELMServiceSet(int id, const char *szVolPath);
/* VELMServiceSet on the linked volume, or on a newly chosen one without a link. 0 / -1. */
int VELMServiceVolumeApply(int id);
/* VELMServiceVolumeApply for the service whose share name this is (exact comparison);
 * -1 without an error code for a name that is no service's. */
int VELMServiceShareVolumeApply(const char *szShareName);
/* Creates the service's shared folder (as a share at szSharePath) or its data folder at
 * szSharePath. 0 / -1. */
int VELMServiceVolumeSet(const VELM_SERVICE_INFO *psInfo, const char *szSharePath);
/* Deletes the service's shared folder with its data, or its own data folder. 0 / -1. */
int VELMServiceShareRemove(const VELM_SERVICE_INFO *psInfo);
/* The data folder text ("@download", "photo", "@database/mysql"): 0; -1; or, when the
 * buffer is too small (0x0200, the buffer left empty), the size the text needs. */
int VELMServiceDataPathGet(const VELM_SERVICE_INFO *psInfo, char *szBuf, int cbBuf);
/* Chooses the volume of the service's data from pList (or every mounted volume when
 * NULL): 1 chosen (its mount path in szBuf), 0 none fits (0x8300), -1 error. */
int VELMServiceNewVolumeDecide(const VELMVOLINFOLIST *pList, const VELM_SERVICE_INFO *psInfo,
                               char *szBuf, int cbBuf);
int VELMServiceNewVolumeGet(const VELM_SERVICE_INFO *psInfo, char *szBuf, int cbBuf);
/* The volume of pList (or of the mounted ones) that holds the service's data already:
 * 1 found (its mount path in szBuf), 0 none, -1 error. */
int VELMServiceDataSearch(const VELMVOLINFOLIST *pList, const VELM_SERVICE_INFO *psInfo,
                          char *szBuf, int cbBuf);
/* The parent folder of the share's path: 1 found, 0 no such share, -1 bad arguments or a
 * folder longer than the buffer (0xC300). */
int VELMServiceVolumeGetByShare(const char *szShareName, char *szBuf, int cbBuf);
/* Moves the service's data from its volume to szNewVolume. 0 / -1 (the data stays whole
 * at its old place). */
int VELMServiceVolumeChange(const VELM_SERVICE_INFO *pServ, const char *szNewVolume);
/* 1 when the tree <old volume>[/<middle>]/<folder> is larger than the room on the new
 * volume, 0 when it fits, -1 bad arguments or a tree that cannot be sized. */
int CheckTargetFolderSize(const char *szFolder, const char *szMiddle, const char *szOldVolume,
                          const char *szNewVolume);
/* 1 when the folder holds nothing, 0 when it holds anything or on error (0xA100 missing
 * or not a folder, 0x8000 other errors, 0x0D00 an empty path). */
int ServiceFolderIsEmpty(const char *szPath);

#ifdef __cplusplus
}
#endif

#endif
