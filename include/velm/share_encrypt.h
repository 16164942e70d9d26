/* Encrypted shares: where an encrypted share keeps its ciphertext. */
#ifndef VELM_SHARE_ENCRYPT_H
#define VELM_SHARE_ENCRYPT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The store path of the share at szSharePath: its parent folder, "/@", the share folder's
 * name and "@" (/volume1/secret keeps its ciphertext in /volume1/@secret@). 0, or -1
 * (0x0D00 a path without '/' or without a folder name, 0xBF00 the buffer is too small). */
int VELMShareEncStorePathGet(const char *szSharePath, char *szBuf, size_t cbBuf);

#ifdef __cplusplus
}
#endif

#endif
