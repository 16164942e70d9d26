/* File utilities: existence and directory tests, directory listing, touch, remove and
 * rename wrappers, and the extended file status with creation times. */
#ifndef VLIB_FILEUTIL_H
#define VLIB_FILEUTIL_H

#include <stdint.h>
#include <time.h>

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A time of the extended status record: 32-bit seconds and nanoseconds. */
typedef struct {
    int32_t tv_sec;
    int32_t tv_nsec;
} VELMSTAT_TIME;

/* The extended status record, 128 bytes in the kernel's layout: the standard 64-bit
 * status record (104 bytes), the creation time, and fields the kernel fills on request. */
typedef struct {
    uint64_t st_dev;          /* 0 */
    uint64_t st_ino;          /* 8 */
    uint32_t st_mode;         /* 16 */
    uint32_t st_nlink;        /* 20 */
    uint32_t st_uid;          /* 24 */
    uint32_t st_gid;          /* 28 */
    uint64_t st_rdev;         /* 32 */
    uint16_t st_pad2;         /* 40 */
    uint8_t st_pad2b[6];
    int64_t st_size;          /* 48 */
    int32_t st_blksize;       /* 56 */
    uint32_t st_pad3;
    int64_t st_blocks;        /* 64 */
    VELMSTAT_TIME st_atim;    /* 72 */
    VELMSTAT_TIME st_mtim;    /* 80 */
    VELMSTAT_TIME st_ctim;    /* 88 */
    uint32_t st_unused4;      /* 96 */
    uint32_t st_unused5;      /* 100 */
    VELMSTAT_TIME st_crtim;   /* 104: creation time; seconds 0 or -1: none held */
    uint32_t st_ext[4];       /* 112 */
} VELMSTAT;

#ifdef __cplusplus
static_assert(sizeof(VELMSTAT) == 128, "VELMSTAT layout");
#else
_Static_assert(sizeof(VELMSTAT) == 128, "VELMSTAT layout");
#endif

/* Flags of the extended status calls. */
#define VELMST_BASIC 0x1
#define VELMST_CRTIME 0x8
#define VELMST_IS_CASELESS 0x10000000

/* Flags of VLIBCFileUTime. */
#define VELM_UTIME_ACCESS_MODIFY 0x1
#define VELM_UTIME_CREATE 0x2
#define VELM_UTIME_NOFOLLOW 0x1000
#define VELM_UTIME_LOG 0x2000

/* Flags of VLIBCFileEnumDir (with the line matcher's 0x2, 0x4 and 0x400). */
#define VELM_ENUM_DIR 0x40
#define VELM_ENUM_FILE 0x80

int VLIBCFileExist(const char *szPath);
int VLIBCFileCheckDir(const char *szPath);
/* Appends the names of the directory's entries (kinds by flags, optional pattern under
 * the line matcher) to the list; returns the list's item count, -1 on failure. */
int VLIBCFileEnumDir(const char *szDir, const char *szPattern, PVLIB_SZLIST *ppList, int flags);
int VLIBCFileTouch(const char *szPath);
int VLIBCFileRemove(const char *szPath);
int VLIBCFileRename(const char *szOld, const char *szNew);
int VLIBCFileUnlink(const char *szPath);

/* A file in a folder others can write (/tmp, a share, a volume) counts only when it is a
 * regular file of the superuser (or of the calling user) with a single name that group and
 * others cannot write; a link there is never followed. In /tmp while others may write it,
 * such a file counts only when the record its maker left names it (whatever other names it
 * has then): where hard links are not protected another user can give root's file there a
 * second name at an absent fixed name. The makers of the system record what they make there
 * (VLIBCFileRootOwnedOpen with O_CREAT, vlib::TmpOpen, vlib::Scratch::Place, the rewrites),
 * in the folder "/tmp/.velm.made" only root may write; a program of the appliance that makes
 * a file the system reads there makes it through VLIBCFileRootOwnedOpen.
 * VLIBCFileIsRootOwned: 1 when such a file is at the path, 0 when nothing is, -1 when
 *   something else stands there (0x0300, logged) or the look-up failed (0x2700).
 * VLIBCFileRootOwnedOpen: opens such a file with the open flags (O_NOFOLLOW added, O_TRUNC
 *   applied only once the file is found to be such a file). With O_CREAT, something else
 *   standing there is set aside and the file made anew with the mode (without the write bits
 *   of group and others). The descriptor, or -1: 0x0700 nothing there (without O_CREAT),
 *   0x0300 something else there (without O_CREAT, logged), 0x0900 open failed.
 * VLIBCFileRootOwnedSetAside: unless such a file (or nothing) is at the path, removes what
 *   stands there (a folder is renamed beside it) with a logged message. 1 set aside, 0
 *   nothing to do, -1 on failure (0x2700, 0x0300). */
int VLIBCFileIsRootOwned(const char *szPath);
int VLIBCFileRootOwnedOpen(const char *szPath, int flags, unsigned int mode);
int VLIBCFileRootOwnedSetAside(const char *szPath);

int VLIBCFileStat(const char *szFilePath, unsigned int flags, VELMSTAT *pSt);
int VLIBCFileStatCaseless(const char *szFilePath, unsigned int flags, VELMSTAT *pSt);
int VLIBCFileLStat(const char *szFilePath, unsigned int flags, VELMSTAT *pSt);
int VLIBCFileLStatCaseless(const char *szFilePath, unsigned int flags, VELMSTAT *pSt);
int VLIBCFileFStat(int fd, unsigned int flags, VELMSTAT *pSt);
int VLIBCFileCrTimeGet(const char *szFilePath, const VELMSTAT *pSt, int caseless,
                       struct timespec *pTimeSpec);
/* pTime: access, modification and creation time, in that order. */
int VLIBCFileUTime(const char *szFilePath, int flags, const struct timespec *pTime);

int VLIBCFileTimespecCompare(const struct timespec *a, const struct timespec *b);
int VLIBCFileTimespecIsUnset(const struct timespec *t);
void VLIBCFileCrTimeDerive(struct timespec *pOut, const VELMSTAT *pSt);

#ifdef __cplusplus
}
#endif

#endif
