/*
 * Decodes Base64 text in groups of four characters into a caller's buffer, through a reverse table
 * filled from VELMEncodingBase64Char on first use. Decoding stops at a character outside the
 * alphabet, at padding or when the buffer is full, and *pcbOut then still reports the bytes
 * written.
 */
#include "vlib/base64.h"

static int Base64Value(unsigned char ch)
{
    static signed char table[256];
    static bool built = false;
    if (!built) {
        // -1 marks each byte outside the alphabet, '=' included.
        for (int i = 0; i < 256; i++)
            table[i] = -1;
        for (int v = 0; v < 64; v++)
            table[(unsigned char)VELMEncodingBase64Char(v)] = (signed char)v;
        built = true;
    }
    return table[ch];
}

int VELMEncodingBase64Decode(const char *szIn, size_t cbIn, void *pOut, size_t *pcbOut)
{
    if (!szIn || !pOut || !pcbOut)
        return 0;
    const unsigned char *in = (const unsigned char *)szIn;
    unsigned char *out = (unsigned char *)pOut;
    size_t cap = *pcbOut, o = 0, i = 0;
    // i moves on only after a complete group. An unpadded "QQ" writes its byte 'A' (16 << 2 \| 16
    // >> 4 = 65) but leaves i at 0, so the result is 0.
    while (cbIn - i >= 2) {
        size_t left = cbIn - i;
        int a = Base64Value(in[i]), b = Base64Value(in[i + 1]);
        if (a < 0 || b < 0 || o >= cap)
            break;
        out[o++] = (unsigned char)((a << 2) | (b >> 4));
        if (left == 2)
            break;
        if (in[i + 2] == '=') {
            // Padding counts as consumed only when it ends the input.
            if (left == 4 && in[i + 3] == '=')
                i += 4;
            break;
        }
        int c = Base64Value(in[i + 2]);
        if (c < 0 || o >= cap)
            break;
        out[o++] = (unsigned char)(((b & 0x0F) << 4) | (c >> 2));
        if (left == 3)
            break;
        if (in[i + 3] == '=') {
            if (left == 4)
                i += 4;
            break;
        }
        int d = Base64Value(in[i + 3]);
        if (d < 0 || o >= cap)
            break;
        out[o++] = (unsigned char)(((c & 0x03) << 6) | d);
        i += 4;
    }
    *pcbOut = o;
    return i == cbIn ? 1 : 0;
}
