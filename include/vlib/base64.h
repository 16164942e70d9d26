/* Base64 (standard alphabet, "=" padding) and the library's byte scrambler. */
#ifndef VLIB_BASE64_H
#define VLIB_BASE64_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer behind the static encoders; their result always ends with a
 * NUL inside it, so at most 2301 input bytes are accepted. */
#define VELM_BASE64_STATIC_SIZE 3072

int VELMEncodingBase64Encode(const void *pIn, size_t cbIn, char *szOut, uint64_t cbOut,
                             int stopAtNul);
char *VELMEncodingBase64EncodeStatic(const void *pIn, size_t cbIn, int stopAtNul);
char *VELMEncodingBase64EncodeBin(const void *pIn, size_t cbIn);
char *VELMEncodingBase64EncodeStr(const char *szIn, size_t cbIn);
char VELMEncodingBase64Char(int value);
int VELMEncodingBase64Decode(const char *szIn, size_t cbIn, void *pOut, size_t *pcbOut);

int VELMBufCrypt(const void *pData, size_t cbData, void *pOut, size_t *pcbOut);
int VELMBufEncrypt(const void *pData, size_t cbData, void *pOut, size_t *pcbOut);
int VELMBufDecrypt(const void *pData, size_t cbData, void *pOut, size_t *pcbOut);
int VELMStrCrypt(const char *szText, char *szOut, size_t cbOut);

char *VLIBCryptSzEncrypt(const char *szPlain, char *szEncrypted, uint64_t cbOut);
char *VLIBCryptSzDecrypt(const char *szEncrypted, char *szPlain, uint64_t cbOut);

#ifdef __cplusplus
}
#endif

#endif
