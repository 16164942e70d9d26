/* The kernel's openat2 (Linux 5.6 and later), issued by its number. The walk below folders
 * others can write uses it to open a path beneath a folder without following a link at
 * any component, and walks component by component where the kernel lacks it. */
#ifndef PLATFORM_OPENAT2_H
#define PLATFORM_OPENAT2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Resolution flags of the call (the kernel's RESOLVE_* values). */
#define VELM_RESOLVE_NO_MAGICLINKS 0x02
#define VELM_RESOLVE_NO_SYMLINKS 0x04
#define VELM_RESOLVE_BENEATH 0x08

/* The descriptor, or -1 with errno (ENOSYS where the kernel lacks the call). */
int VELMPlatOpenat2(int dirFd, const char *szPath, uint64_t flags, uint64_t mode, uint64_t resolve);

/* Tests: nonzero makes the call answer as a kernel lacking it (ENOSYS), so that the walk's
 * other road runs; 0 goes back to the kernel's own call. */
void VELMPlatOpenat2Lacking(int lacking);

#ifdef __cplusplus
}
#endif

#endif
