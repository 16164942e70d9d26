// The text form of the scrambler: scrambled bytes written as Base64.
#include <stdlib.h>
#include <string.h>

#include "vlib/base64.h"
#include "vlib/log.h"

// Turns text into scrambled Base64 and back. Encrypting scrambles first and encodes second;
// decrypting decodes first and then runs the same VELMBufCrypt. Both check the caller's capacity
// before allocating a work buffer, and return the caller's own buffer or null.
char *VLIBCryptSzEncrypt(const char *szPlain, char *szEncrypted, uint64_t cbOut)
{
    VLIB_CHECK_ARG(((void *)0) != szPlain, nullptr);
    VLIB_CHECK_ARG(NULL != szEncrypted, nullptr);
    size_t n = strlen(szPlain);
    // Base64 writes 4 characters for each started group of 3 bytes, plus the terminator: 10
    // characters need 12 / 3 * 4 + 1 = 17 bytes.
    if (cbOut < (uint64_t)((n + 2) / 3 * 4 + 1)) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return nullptr;
    }
    unsigned char *scrambled = (unsigned char *)calloc(n + 1, 1);
    if (!scrambled) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    size_t cb = n + 1;
    char *ret = nullptr;
    if (VELMBufCrypt(szPlain, n, scrambled, &cb) == 0 &&
        VELMEncodingBase64Encode(scrambled, n, szEncrypted, cbOut, 0) == 1)
        ret = szEncrypted;
    free(scrambled);
    return ret;
}

char *VLIBCryptSzDecrypt(const char *szEncrypted, char *szPlain, uint64_t cbOut)
{
    VLIB_CHECK_ARG(((void *)0) != szEncrypted, nullptr);
    VLIB_CHECK_ARG(NULL != szPlain, nullptr);
    size_t d = strlen(szEncrypted);
    // An upper bound that ignores padding: 16 encoded characters ask for 19 / 4 * 3 + 1 = 13
    // bytes.
    if (cbOut < (uint64_t)((d + 3) / 4 * 3 + 1)) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return nullptr;
    }
    unsigned char *decoded = (unsigned char *)calloc(d + 1, 1);
    if (!decoded) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    size_t cb = d + 1;
    char *ret = nullptr;
    if (VELMEncodingBase64Decode(szEncrypted, d, decoded, &cb) != 1) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
    } else {
        // The whole capacity is passed so that VELMBufCrypt zeroes it, which terminates the plain
        // text.
        size_t cbPlain = (size_t)cbOut;
        if (VELMBufCrypt(decoded, cb, szPlain, &cbPlain) == 0)
            ret = szPlain;
    }
    free(decoded);
    return ret;
}
