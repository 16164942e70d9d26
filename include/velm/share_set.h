/* Changing, deleting and moving shares: the helpers of the share writer (VELMShareSet,
 * declared in velm/share.h), the share delete, the moves of a share's data through the
 * hidden "@tmp" folder of a volume, and the two folder helpers (removing a share folder,
 * making a destination folder). Share paths are the appliance's own ("/volume1/docs"). */
#ifndef VELM_SHARE_SET_H
#define VELM_SHARE_SET_H

#include "velm/share.h"
#include "vlib/mresult.h"
#include "vlib/plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

struct stat;
struct FTW;
struct _tag_VELMCOPYARGS;

/* Error codes of the share changes and moves. */
#define VELM_ERR_SHARE_UNMOUNT   0x2C00 /* ISO or remote mounts inside the folder stayed */
#define VELM_ERR_SHARE_CLEAN     0x3900 /* a folder could not be removed */
#define VELM_ERR_SHARE_MOVE      0x3A00 /* the data could not be renamed into place */
#define VELM_ERR_SHARE_COPY      0x3B00 /* the data could not be copied */
#define VELM_ERR_SHARE_MKDIR     0x3C00 /* a folder could not be made */
#define VELM_ERR_VOL_NOT_MOUNTED 0x8300
#define VELM_ERR_NAME_TOO_LONG   0xC300

/* Steps of VELMShareMove (used singly). */
#define VELM_SHARE_MOVE_TO_TMP    1 /* copy the source into "@tmp" of the destination's volume */
#define VELM_SHARE_MOVE_FROM_TMP  2 /* rename the "@tmp" copy to the destination */
#define VELM_SHARE_MOVE_ALL       3 /* 1 then 2 */
#define VELM_SHARE_MOVE_DROP_TMP  4 /* remove the "@tmp" copy of the destination */
#define VELM_SHARE_MOVE_DIRECT    8 /* copy straight to the destination, retire the source */
/* Added to FROM_TMP, ALL or DIRECT: the source stays once the copy is in place and durable, for a
 * caller that first renews what names the data (a service's link) and then removes it. */
#define VELM_SHARE_MOVE_KEEP_SOURCE 16

/* Types of SHAREIRemoveDir: bit 1 keeps the data. */
#define VELM_SHARE_RMDIR_REMOVE 0
#define VELM_SHARE_RMDIR_KEEP   1

/* Event-log codes of a name too long for an encrypted share. */
#define VELM_LOG_ENC_DIR_NAME_LONG  0x11800D14
#define VELM_LOG_ENC_FILE_NAME_LONG 0x11800D15

/* The context of the "share_set" plugins: released by SharePluginExit, which also frees
 * the old record. */
typedef struct _tag_VELMSHAREPLUGIN {
    VLIB_PLUGIN plugin;
    int result;
    PVELMSHARE pOld;
    const VELMSHARE *pNew;
} VELMSHAREPLUGIN, *PVELMSHAREPLUGIN;

/* 1 when the volume of the path is mounted and writable (or USB or eSATA), else 0 with
 * 0x8300 (not mounted) or 0x8400 (read-only). */
int ShareVolumeWritableCheck(const char *szPath);
/* Turns the write-bio of the RAID 5 and 6 arrays under the share's volume off. 0 / -1. */
int ShareWriteBioCheckAndSet(const char *szPath);
/* Stores the record (status bit 0x008 added) under the old name, regenerates smb.conf and
 * reloads the file services, so that clients are cut off. 0 / -1. */
int ShareLockOutAndSave(PVELMSHAREDB pDb, PVELMSHARE pShare, const char *szOldName);
/* nftw callback: stops the walk (1, 0xC300, an event logged) at an entry whose own name
 * is 144 bytes or longer; 0 otherwise. */
int ShareNameLengthCheck(const char *szPath, const struct stat *pStat, int flag, struct FTW *pFtw);
/* The plugin context of a share change; NULL with the error record set. */
PVELMSHAREPLUGIN SharePluginInit(PVELMSHARE pOld, const VELMSHARE *pNew);
/* Sets the variables and runs one stage (4 or 5) of the "share_set" plugins. 0 / -1. */
int SharePluginAction(int stage, PVELMSHAREPLUGIN pCtx);
/* Releases the context and the old record; NULL allowed. 0 / -1. */
int SharePluginExit(PVELMSHAREPLUGIN pCtx);
int ShareStatusIsNormal(VELMSHARESTATUS status);
int ShareStatusIsLocked(VELMSHARESTATUS status);
/* "normal", "encrypt" (locked), "decrypt" (mounted) or "other". */
const char *ShareStatusTextGet(VELMSHARESTATUS status);

/* Deletes the named shares: per-item codes in *ppResult (grown as needed). 0 when at least
 * one was deleted and no plugin failed, else -1. cleanData 1 removes the data in the
 * background. */
int VELMShareDelete(const char *const *rgszNames, int count, int cleanData, VLIB_MRESULT **ppResult);
/* The context of the "share_delete" plugins. */
typedef struct _tag_VELMSHAREDELPLUGIN {
    VLIB_PLUGIN plugin;
    int *rgCodes;          /* the per-item codes of the result record */
    int result;            /* 0 or -1, reported as RESULT */
    int count;
    PVELMSHARE *rgpShares; /* one per item; a placeholder (name, empty path) when not found */
    int cleanData;         /* 1 when the data is removed */
} VELMSHAREDELPLUGIN;
/* Sets the variables and runs one stage of the "share_delete" plugins. 0 / -1. */
int SharePluginDeleteAction(int stage, VELMSHAREDELPLUGIN *pCtx);
/* Moves a share's data (steps above); options may be NULL. 0 / -1. */
int VELMShareMove(const char *szSrc, const char *szDst, int step, struct _tag_VELMCOPYARGS *pArgs);
/* Renames a folder into "@tmp" of its volume as "<rest>.<seconds>"; the new path into
 * szBuf. 0 / -1. */
int VELMShareMove2Tmp(const char *szPath, char *szBuf, int cbBuf);
/* Removes a share folder (not with type bit 1). 1 done or nothing to do, -1. */
int SHAREIRemoveDir(const char *szPath, int type);
/* Makes sure the folder exists (emptied first unless keepExisting). 0 / -1. */
int VELMShareSetDestFolder(const char *szPath, int keepExisting, int mode);

/* Moves a share folder to a folder on another volume through "@tmp" beside the
 * destination; the source stays with keepSource. 0 / -1. */
int VELMCopyDirToExternal(const char *szSrc, const char *szDst, int keepSource,
                          const struct _tag_VELMCOPYARGS *pArgs);

#ifdef __cplusplus
}
#endif

#endif
