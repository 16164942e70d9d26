/* File and directory copy between volumes and file-system kinds. */
#ifndef VELM_COPY_H
#define VELM_COPY_H

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "vlib/fileutil.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_ERR_COPY_IO           0x0600 /* missing destination part or input/output error */
#define VELM_ERR_COPY_NO_FREE_NAME 0x0800 /* no free conflict name */
#define VELM_ERR_COPY_QUOTA        0x2400 /* quota exceeded */
#define VELM_ERR_COPY_SHORT_WRITE  0x3B00 /* copy failed or short write; an entry passed over */
#define VELM_ERR_COPY_OTHER        0x8000 /* other system errors */
#define VELM_ERR_COPY_NOT_DIR      0xA000 /* the destination is not a directory */
#define VELM_ERR_COPY_IS_DIR       0xA200 /* the destination is a directory */
#define VELM_ERR_COPY_EXISTS       0xA300 /* the destination exists */
#define VELM_ERR_COPY_TOO_LARGE    0xA400 /* a file too large for FAT */
#define VELM_ERR_COPY_CANCELLED    0xA600
#define VELM_ERR_COPY_NAME_TOO_LONG 0xC300

/* Progress: (bytes just done, bytes done so far). Cancel: non-zero stops the copy. */
typedef void (*VELM_COPY_PROGRESS)(uint64_t cbDone, uint64_t cbTotal);
typedef int (*VELM_COPY_CANCEL)(void);
/* Error: (path of the file or directory that failed, error code). */
typedef void (*VELM_COPY_ERROR)(const char *szPath, int code);
/* Rename: (destination that exists, buffer, its size) writes another free name: 0, else -1.
 * VELMCopyFileConflictNameGet fits. */
typedef int (*VELM_COPY_RENAME)(const char *szPath, char *szNew, int cbNew);

/* Copy options; every copy function also takes NULL, which means all fields 0. */
typedef struct _tag_VELMCOPYARGS {
    int overwrite;           /* existing destination file: 1 replace, 0 leave (done), -1 fail */
    int blMove;              /* rename when possible, else copy and remove the source */
    int blStopOnError;       /* the first failing entry ends a directory copy */
    int blKeepOwner;         /* 1: the source's owner and group */
    int blCopyAcl;           /* copy the ACL with the ACL tool */
    int blEnforceAclInherit; /* VELMCopyFileCopy: enforce ACL inheritance on the destination */
    int blCleanArchiveBit;   /* clear the source's archive attribute after copying */
    VELM_COPY_PROGRESS pfnProgress;
    VELM_COPY_ERROR pfnError;
    VELM_COPY_CANCEL pfnCancel;
    VELM_COPY_RENAME pfnRename;
    int eaFlag;              /* per-file-directory flag handed to VELMEACopy */
    uint32_t uidDefault;     /* owner of new files when root copies and blKeepOwner is not 1; 0: 1024 */
    uint32_t gidDefault;     /* group likewise; 0: 100 */
    int noMediaIndex;        /* 1: the destination is not added to the media index */
} VELMCOPYARGS, *PVELMCOPYARGS;

/* Copies (or moves) a directory tree with its metadata. Links are copied as links;
 * devices, FIFOs and sockets are passed over. An entry passed over (a failure, a special
 * file) makes the copy incomplete: the copy goes on (unless blStopOnError) and returns -1
 * with the first entry's code; a cancel stops it with 0xA600. A move removes the source
 * directory only after a complete copy. 0 / -1. */
int VELMCopyFileCopyDirectory(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs);
/* Copies (or moves) one file: the data and metadata go into a temporary name beside the
 * destination, renamed into place when done; a failure or cancel (0xA600) leaves an
 * existing destination as it was. 0 / -1. */
int VELMCopyFileCopy(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs);

/* szOut = the absolute path with each character that FAT refuses (newline, carriage
 * return, double quote, "*", "/", ":", "<", ">", "?", backslash, "|") of its last component
 * replaced by "-". 0, or -1 (0x0D00 a relative path or "/" alone, 0x0100 szOut too small). */
int VELMCopyStrReplaceFatReservedChar(const char *szPath, char *szOut, int cbOut);

/* szOut = "NAME (n).EXT" (or "NAME (n)") beside szPath for the first free n of 1 to 98:
 * 0, or -1 (0x0800 none free, 0x0D00 bad arguments or a name that does not fit). */
int VELMCopyFileConflictNameGet(const char *szPath, char *szOut, int cbOut);
/* Copies cbBytes (or up to the end of the source) in 8 MiB chunks. 0 / -1. */
int VELMCopyFileCopyFd(int fdSrc, int fdDst, uint64_t cbBytes, VELM_COPY_PROGRESS pfnProgress,
                       VELM_COPY_CANCEL pfnCancel);
/* Opens the path and reads its status (and its extended status with attributes and
 * creation time); a descriptor of a regular file, else -1. */
int VELMCopyOpenAndCheckIsRegular(const char *szPath, int flags, mode_t mode, struct stat *pSt,
                                  VELMSTAT *pExt);

/* Clear the archive attribute of a directory or a file. 0 / -1 (0x0900). */
int VELMBackupCleanDirArchiveBit(const char *szDir);
int VELMBackupCleanFileArchiveBit(const char *szFile);

#ifdef __cplusplus
}
#endif

#endif
