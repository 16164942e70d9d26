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

#define VELM_ERR_COPY_NO_FREE_NAME 0x0800 /* no free conflict name */
#define VELM_ERR_COPY_SHORT_WRITE  0x3B00 /* copy failed or short write */
#define VELM_ERR_COPY_OTHER        0x8000 /* other system errors */
#define VELM_ERR_COPY_CANCELLED    0xA600

/* Progress: (bytes just done, bytes done so far). Cancel: non-zero stops the copy. */
typedef void (*VELM_COPY_PROGRESS)(uint64_t cbDone, uint64_t cbTotal);
typedef int (*VELM_COPY_CANCEL)(void);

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
