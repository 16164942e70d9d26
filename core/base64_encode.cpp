/*
 * Encodes bytes as padded Base64, three in and four out, until the input ends, fewer than four
 * output bytes remain or, with stopAtNul, a NUL byte is met.
 */
#include <string.h>

#include "vlib/base64.h"

int VELMEncodingBase64Encode(const void *pIn, size_t cbIn, char *szOut, uint64_t cbOut,
                             int stopAtNul)
{
    if (!pIn || !szOut)
        return 0;
    // These zeros are the only terminator, so a caller that needs a string keeps one byte beyond
    // the encoded length.
    memset(szOut, 0, cbOut);
    const unsigned char *in = (const unsigned char *)pIn;
    size_t i = 0;
    uint64_t o = 0;
    while (i < cbIn && !(stopAtNul && in[i] == 0) && cbOut - o >= 4) {
        // n counts the real bytes in the group: 1 ends it with "==", 2 with "=".
        size_t n = 1;
        if (i + 1 < cbIn && !(stopAtNul && in[i + 1] == 0)) {
            n = 2;
            if (i + 2 < cbIn && !(stopAtNul && in[i + 2] == 0))
                n = 3;
        }
        unsigned b1 = in[i], b2 = n > 1 ? in[i + 1] : 0, b3 = n > 2 ? in[i + 2] : 0;
        szOut[o++] = VELMEncodingBase64Char(b1 >> 2);
        szOut[o++] = VELMEncodingBase64Char(((b1 & 0x03) << 4) | (b2 >> 4));
        szOut[o++] = n > 1 ? VELMEncodingBase64Char(((b2 & 0x0F) << 2) | (b3 >> 6)) : '=';
        szOut[o++] = n > 2 ? VELMEncodingBase64Char(b3 & 0x3F) : '=';
        i += n;
    }
    return 1;
}
