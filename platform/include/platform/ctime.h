/* The appliance kernel's extended status and creation-time calls (419 by path, 420 by
 * descriptor, 421 by path without following a final link, 402 set the creation time).
 * On this host they are made from statx and an extended attribute of our own; the
 * appliance's call numbers are never issued here. Results are those of a system call:
 * 0, or -1 with errno set. */
#ifndef PLATFORM_CTIME_H
#define PLATFORM_CTIME_H

#include <time.h>

#include "vlib/fileutil.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_NR_STAT 419
#define VELM_NR_FSTAT 420
#define VELM_NR_LSTAT 421
#define VELM_NR_UTIME 402

/* The attribute that keeps a creation time set through VELMUtime. */
#define VELM_CRTIME_XATTR "user.velm.crtime"

int VELMPlatStat(const char *szPath, unsigned int flags, VELMSTAT *pSt);
int VELMPlatFStat(int fd, unsigned int flags, VELMSTAT *pSt);
int VELMPlatLStat(const char *szPath, unsigned int flags, VELMSTAT *pSt);
/* Sets the creation time of a path (call 402). */
int VELMUtime(const char *szPath, const struct timespec *pCrTime);

/* Tests: make every later call of that number fail with err (0 restores the call). */
void VELMPlatCallFail(int nr, int err);

#ifdef __cplusplus
}
#endif

#endif
