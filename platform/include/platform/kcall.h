/* Private system calls of the appliance kernel. */
#ifndef PLATFORM_KCALL_H
#define PLATFORM_KCALL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Kernel call 405: arg 1 reserves the MTD driver's buffer, 0 releases it.
 * 0, or -1 with errno. Only a build for the appliance (VELM_APPLIANCE_KERNEL) issues
 * the call; elsewhere the number belongs to another call or to none, and the answer is
 * that of a kernel lacking it (ENOSYS) unless the simulated kernel's settings give
 * another one (SIMULATED_FLASH.md). */
int PlatKcallMtdBuffer(int arg);

/* Kernel call 413, given a new share folder's path, -1 and 2: the kernel's answer (above
 * 0 when it set the folder's rights itself), or -1 with errno. Off the appliance the
 * answer is that of a kernel lacking the call (ENOSYS) unless "/simkernel/413" holds a
 * number, which is returned; each call adds a line "413 A B<TAB>PATH<TAB>0" (or "-1
 * errno=N") to "/simkernel/journal". */
int PlatKcallShareFolder(const char *szPath, int a, int b);

#ifdef __cplusplus
}
#endif

#endif
