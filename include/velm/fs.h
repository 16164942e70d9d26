/* File systems and mount points, on-disk probes, progress files and directory helpers.
 *
 * Mount points and device paths are the appliance's own paths: the functions read the
 * mount table under the system root, report its mount points without the root, and
 * statfs a volume path under the root (a path that already lies under the root is
 * taken as it is). With the root "/" every path is used unchanged. */
#ifndef VELM_FS_H
#define VELM_FS_H

#include <stdint.h>
#include <sys/types.h>

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* File-system codes. */
#define FS_TYPE_OTHER    (-1)
#define FS_TYPE_REISERFS 0
#define FS_TYPE_VFAT     1
#define FS_TYPE_EXT3     2
#define FS_TYPE_EXT4     3
#define FS_TYPE_NTFS     4
#define FS_TYPE_CIFS     5
#define FS_TYPE_HFSPLUS  6
#define FS_TYPE_ISO9660  7
#define FS_TYPE_UDF      8

/* Mount-type bit of a code. */
#define FS_TYPE_BIT(code) (1 << (code))

/* Access of a mounted file system. */
#define FS_ACCESS_RW 1
#define FS_ACCESS_RO 2

/* Filter flags of VELMFSPathEnum. */
#define FS_PATH_FILTER_RW 1
#define FS_PATH_FILTER_RO 2

typedef struct _tag_FS_INFO {
    char szMountPath[256];
    char szDevPath[256];
    uint64_t ullAvailBytes;
    uint64_t ullTotalBytes;
    int access;
    int fsType;
} FS_INFO;

typedef struct _tag_FS_PATH_FILTER {
    const char *szPrefix;
    int flags;
} FS_PATH_FILTER;

/* ---- mounted file systems ---- */

/* Bytes available to unprivileged users on the file system of szPath; 0 on failure. */
uint64_t VELMFSGetFSAvailSize(const char *szPath);

/* One record pointer per list item (NULL where the item is no mount point with a known
 * file system); the array is stored in *prgpRecords (NULL on failure). Returns the
 * number of records made, or -1. Free the records with VELMFSInfoFree, the array with free. */
int FSInfoGetAll(VLIB_SZLIST *pList, FS_INFO ***prgpRecords);

/* 1 with *ppRecord set when szMountPath is a mount point, 0 (*ppRecord NULL) when not,
 * -1 on failure (*ppRecord untouched). */
int VELMFSInfoGet(const char *szMountPath, FS_INFO **ppRecord);
void VELMFSInfoFree(FS_INFO *pRecord);

/* Appends the mount points of the mount table (aufs excluded) that pass the filter. */
int VELMFSPathEnum(const FS_PATH_FILTER *pFilter, VLIB_SZLIST **ppList);

/* File-system code of the statfs type of szPath (never FS_TYPE_EXT4), or -1. With
 * useCurrentDir set, a NULL or missing path means the current directory. */
int VELMGetFSType(const char *szPath, int useCurrentDir);

/* 1 when some mount point equals szPath or lies below it, 0 when none, -1 on failure. */
int VELMFSHasMountPoint(const char *szPath);

int VELMFSTypeBitGetByName(const char *szTypeName);
int VELMFSGetFSIdByName(const char *szName);

/* The device mounted under a volume path (a /dev/ path is copied unchanged). */
int VELMFSVolPathToDevPath(const char *szPath, char *szDevPath, int cbDevPath);

/* Unmounts the disc-image and remote mounts (types in typeMask) at szPath, and below it
 * when below is set, with the mount helper. 0 or -1. */
int VELMFSIsoRemoteUnmount(const char *szPath, int typeMask, int below);

/* ---- on-disk probes and progress files ---- */

/* FS_TYPE_EXT3 or FS_TYPE_EXT4 from the device's ext super block, else -1. */
int VELMFSGetExtType(const char *szDevPath);
int VELMFSGetExtTypeByPath(const char *szFSPath);

/* 1 when the device carries the appliance's reiserfs signature, else 0. */
int VELMFSReiserfsMagicCheck(const char *szDevPath);

/* The name of a device's progress files: /dev/vg1/volume_1 gives "vg1.volume_1". */
int FSProgressDevNameGet(const char *szDevPath, char *szName, int cbName);

int VELMFSMkfsStatusGet(const char *szDevPath, uint64_t *pullDone, uint64_t *pullTotal);

/* Percentage of a running resize of the device's file system. 0, or -1 when no
 * progress could be read before the resize program was found gone or the wait
 * bound passed. */
int VELMFSExpandProgress(const char *szDevPath, float *pPercent);

/* ---- directory helpers ---- */

/* Total bytes of the regular files of a directory tree; 0 on failure, with the error record
 * set (it is cleared when the walk begins, so a 0 with no error is an empty tree). */
uint64_t VELMFSGetFullDirSize(const char *szDirPath);

/* Creates every missing directory of szPath. uid, gid and mode -1 for the defaults.
 * *pszStopAt: the end of the component that failed, or the end of szPath on success. */
int VELMFSMkdirP(char *szPath, char **pszStopAt, int replaceNonDir, uid_t uid, gid_t gid,
                 mode_t mode);

#ifdef __cplusplus
}
#endif

#endif
