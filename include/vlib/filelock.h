/* Named inter-process locks: one flock'ed empty file under /tmp/lock/ per lock,
 * each identified by one bit of a 32-bit mask. */
#ifndef VLIB_FILELOCK_H
#define VLIB_FILELOCK_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    FILE *fp;            /* open lock file while this process holds the lock */
    const char *path;    /* lock file, below the system root */
    unsigned int bit;    /* identifying bit; 0 ends the table */
    int refCount;        /* nested holds of this process */
    int mode;            /* flock mode of the hold (low four bits of the request) */
} VLIB_FILE_LOCK;

/* The fixed table, in the order in which one request takes its locks. */
extern VLIB_FILE_LOCK gFileLockTable[];

/* Request mode bits (low four bits of a request). */
#define VLIB_FILE_LOCK_SH 0x1
#define VLIB_FILE_LOCK_EX 0x2
#define VLIB_FILE_LOCK_NB 0x4
#define VLIB_FILE_LOCK_MODE_MASK 0xF

#define VLIB_LOCK_VELMINFO 0x800

/* Takes every lock named by request in the mode of its low four bits, retrying every
 * 50 ms for up to timeoutSec seconds. 0 / -1 (0x0400, or the directory check's code). */
int VLIBCFileLock(unsigned int request, int timeoutSec);
/* Releases one hold of every lock in mask that this process holds. 0 / -1 (0x0500). */
int VLIBCFileUnlock(unsigned int mask);
/* Makes sure the lock directory and every lock file exist. 0 / -1 (0x0C00, 0x0900). */
int VLIBCFileLockCheckDir(void);
/* Closes every lock file held open and clears every hold count (forked children). */
int VLIBCFileLockCloseAll(void);

#ifdef __cplusplus
}
#endif

#endif
