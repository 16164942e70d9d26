// The encoders that hand back one static buffer, overwritten by the next call.
#include <string.h>

#include "vlib/base64.h"
#include "vlib/error.h"

static char gBase64Static[VELM_BASE64_STATIC_SIZE];

char *VELMEncodingBase64EncodeStatic(const void *pIn, size_t cbIn, int stopAtNul)
{
    if (!pIn)
        return nullptr;
    size_t n = cbIn;
    if (stopAtNul) {
        const void *nul = memchr(pIn, 0, cbIn);
        if (nul)
            n = (size_t)((const char *)nul - (const char *)pIn);
    }
    /* The last byte of the buffer stays the terminating NUL. */
    if ((n + 2) / 3 * 4 > VELM_BASE64_STATIC_SIZE - 1) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return nullptr;
    }
    VELMEncodingBase64Encode(pIn, n, gBase64Static, VELM_BASE64_STATIC_SIZE - 1, 0);
    gBase64Static[VELM_BASE64_STATIC_SIZE - 1] = '\0';
    return gBase64Static;
}

char *VELMEncodingBase64EncodeBin(const void *pIn, size_t cbIn)
{
    return VELMEncodingBase64EncodeStatic(pIn, cbIn, 0);
}

char *VELMEncodingBase64EncodeStr(const char *szIn, size_t cbIn)
{
    return VELMEncodingBase64EncodeStatic(szIn, cbIn, 1);
}
