// Table construction and the byte loop of the library's scrambler.
#include <crypt.h>
#include <string.h>

#include "scrambler.hpp"

namespace vlib {

// Turns a crypt hash of the password into byte tables and runs data through them with a shift that
// depends on the position. ScramblerBuild must succeed before ScramblerApply uses the tables. Q
// undoes P, and R between them swaps bytes in pairs, so a second pass restores the input.
static int32_t Wrap(int64_t v)
{
    return (int32_t)(uint32_t)(uint64_t)v;
}

bool ScramblerBuild(const char *szPassword, const char *szSalt, int32_t seed,
                    ScramblerTables &t)
{
    const char *szHash = crypt(szPassword, szSalt);
    if (!szHash || strlen(szHash) < 12 || szHash[0] == '*')
        return false;
    memset(t.key, 0, sizeof(t.key));
    memcpy(t.key, szHash, 12);

    int32_t s = seed;
    for (int i = 0; i < 13; i++)
        s = Wrap((int64_t)s * t.key[i] + i);

    for (int x = 0; x < 256; x++) {
        t.P[x] = (unsigned char)x;
        t.R[x] = 0;
    }
    for (int k = 0; k < 256; k++) {
        int p = 255 - k;
        bool unpaired = t.R[p] == 0;
        s = Wrap((int64_t)s * kScramblerMultiplier + t.key[k % 13]);
        int32_t r = s % kScramblerModulus;
        // j stays in 0..p even for a negative r: r = -1 and p = 99 give 255 % 100 = 55.
        int j = (int)((uint32_t)r & 0xFF) % (p + 1);
        unsigned char tmp = t.P[p];
        t.P[p] = t.P[j];
        t.P[j] = tmp;
        if (p >= 1 && unpaired) {
            int q = (int)(((uint32_t)r >> 8) & 0xFF) % p;
            // Below p, a zero in R means no partner yet, as a paired index there has its partner
            // above it. All indexes above p are paired, so an odd number below p is free and the
            // search ends.
            while (t.R[q] != 0)
                q = (q + 1) % p;
            t.R[p] = (unsigned char)q;
            t.R[q] = (unsigned char)p;
        }
    }
    for (int x = 0; x < 256; x++)
        t.Q[t.P[x]] = (unsigned char)x;
    for (int x = 0; x < 256; x++)
        t.QRP[x] = t.Q[t.R[t.P[x]]];
    return true;
}

void ScramblerApply(const ScramblerTables &t, const unsigned char *in, size_t n,
                    unsigned char *out)
{
    /* Most values are shorter than 256 bytes: one table step a byte while b is 0. */
    size_t head = n < 256 ? n : 256;
    for (size_t i = 0; i < head; i++)
        out[i] = (unsigned char)(t.QRP[(unsigned char)(in[i] + i)] - i);
    // State for offset 256: offset 511 still has b = 1 with c = 255, and offset 512 has b = 2 with
    // c = 0.
    unsigned char c = 0, b = 1;
    for (size_t i = head; i < n; i++) {
        unsigned char y = t.P[(unsigned char)(in[i] + c)];
        y = t.R[(unsigned char)(y + b)];
        y = t.Q[(unsigned char)(y - b)];
        out[i] = (unsigned char)(y - c);
        if (++c == 0)
            b++;
    }
}

}  // namespace vlib
