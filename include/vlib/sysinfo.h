/* Small system services: heap-buffer growth, the patch file table, the banner, the
 * model flag, the board device and the kernel's memory figures. */
#ifndef VLIB_SYSINFO_H
#define VLIB_SYSINFO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_PATCH_FILE_SLOT 64
#define VELM_PATCH_FILE_COUNT 4

/* Indexes of the memory figures (kilobytes). */
#define VELM_MEM_TOTAL 0
#define VELM_MEM_FREE 1
#define VELM_MEM_BUFFERS 2
#define VELM_MEM_CACHED 3
#define VELM_MEM_FIGURES 4

/* Makes sure the heap block *ppData (of *pcbAlloc bytes) has at least cbNeed bytes. 0 / -1. */
int VLIBCCheckAndRealloc(void **ppData, size_t *pcbAlloc, size_t cbNeed);
/* Resizes p to n bytes; on failure, or for n 0, frees p and returns NULL. */
void *VLIBCReallocOrFree(void *p, size_t n);

/* Copies the table of patch file names (four 64-byte slots) into szBuf; count 4. 0 / -1. */
int VELMSystemPatchFileGet(char *szBuf, size_t cbBuf, int *pCount);

void VLIBBannerPrint(void);
int VELMModelFlagGet(void);

/* Opens the board device for reading and writing; the descriptor or -1 (errno). */
int VELMBiosOpen(void);

/* Fills total, free, buffers and cached memory in kilobytes. 0 / -1. */
int VELMSystemMemInfoGet(uint32_t *pMem);

#ifdef __cplusplus
}
#endif

#endif
