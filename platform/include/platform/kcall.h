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

#ifdef __cplusplus
}
#endif

#endif
