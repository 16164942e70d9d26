// SHA-256 of the flash copies the updater keeps to undo a write and of the images it writes.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flash_int.hpp"

namespace updtflash {

namespace {

// Computes SHA-256 over data that arrives in pieces of any length and gives the digest as hex
// text. Update counts the bytes, tops up a partial block left by an earlier call and passes each
// full 64-byte block to Block, which mixes it into the eight words of h_. Hex pads through the
// same Update and prints those words, so an object serves one message and takes no more data
// afterwards. Sha256Hex and FileDigest each run one such object, over memory and over the start of
// a file.
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must stay within 1 to 31: at 0 the left shift would be by 32, which is undefined.
inline uint32_t Rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline uint32_t LoadBE32(const unsigned char *p)
{
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
    // overflow int.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

// One round: the working words are renamed from round to round instead of moved, so only d
// and h change here.
inline void Round(uint32_t a, uint32_t b, uint32_t c, uint32_t &d, uint32_t e, uint32_t f,
                  uint32_t g, uint32_t &h, uint32_t kw)
{
    // The term with f and g takes f's bit where e has a 1 and g's where it has a 0.
    uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) + kw;
    d += t1;
    h = t1 + (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) | (c & (a | b)));
}

// The message schedule in sixteen words: word j of the next sixteen rounds replaces word j of
// these.
inline uint32_t Scheduled(uint32_t *w, int j)
{
    // Before the write, w[j] still holds the word of sixteen rounds ago; the others are 15, 2 and
    // 7 rounds back. j must rise from 0: at j = 2, w[0] has to be the new word already.
    uint32_t w15 = w[(j + 1) & 15], w2 = w[(j + 14) & 15];
    return w[j] += (Rotr(w15, 7) ^ Rotr(w15, 18) ^ (w15 >> 3)) + w[(j + 9) & 15] +
                   (Rotr(w2, 17) ^ Rotr(w2, 19) ^ (w2 >> 10));
}

template <bool kSchedule>
inline uint32_t Word(uint32_t *w, int j)
{
    return kSchedule ? Scheduled(w, j) : w[j];
}

// Sixteen rounds, unrolled so that the renaming of the working words costs nothing.
template <bool kSchedule>
inline void Sixteen(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, uint32_t &e, uint32_t &f,
                    uint32_t &g, uint32_t &h, const uint32_t *k, uint32_t *w)
{
    Round(a, b, c, d, e, f, g, h, k[0] + Word<kSchedule>(w, 0));
    // The round before left its new first word in h and its new fifth in d, so the arguments shift
    // by one place. After eight rounds the names are back where they began.
    Round(h, a, b, c, d, e, f, g, k[1] + Word<kSchedule>(w, 1));
    Round(g, h, a, b, c, d, e, f, k[2] + Word<kSchedule>(w, 2));
    Round(f, g, h, a, b, c, d, e, k[3] + Word<kSchedule>(w, 3));
    Round(e, f, g, h, a, b, c, d, k[4] + Word<kSchedule>(w, 4));
    Round(d, e, f, g, h, a, b, c, k[5] + Word<kSchedule>(w, 5));
    Round(c, d, e, f, g, h, a, b, k[6] + Word<kSchedule>(w, 6));
    Round(b, c, d, e, f, g, h, a, k[7] + Word<kSchedule>(w, 7));
    Round(a, b, c, d, e, f, g, h, k[8] + Word<kSchedule>(w, 8));
    Round(h, a, b, c, d, e, f, g, k[9] + Word<kSchedule>(w, 9));
    Round(g, h, a, b, c, d, e, f, k[10] + Word<kSchedule>(w, 10));
    Round(f, g, h, a, b, c, d, e, k[11] + Word<kSchedule>(w, 11));
    Round(e, f, g, h, a, b, c, d, k[12] + Word<kSchedule>(w, 12));
    Round(d, e, f, g, h, a, b, c, k[13] + Word<kSchedule>(w, 13));
    Round(c, d, e, f, g, h, a, b, k[14] + Word<kSchedule>(w, 14));
    Round(b, c, d, e, f, g, h, a, k[15] + Word<kSchedule>(w, 15));
}

}  // namespace

Sha256::Sha256()
{
    static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(h_, kInit, sizeof(h_));
}

void Sha256::Block(const unsigned char *p)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBE32(p + 4 * i);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    Sixteen<false>(a, b, c, d, e, f, g, h, kK, w);
    for (const uint32_t *k = kK + 16; k < kK + 64; k += 16)
        Sixteen<true>(a, b, c, d, e, f, g, h, k, w);
    // The sums wrap modulo 2^32, as SHA-256 requires.
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
}

void Sha256::Update(const void *pData, size_t cb)
{
    const unsigned char *p = static_cast<const unsigned char *>(pData);
    bytes_ += cb;
    // With 60 bytes held and 10 arriving, 4 complete the block and the other 6 are stored below.
    if (fill_) {
        size_t take = std::min(cb, sizeof(buf_) - fill_);
        memcpy(buf_ + fill_, p, take);
        fill_ += take;
        p += take;
        cb -= take;
        if (fill_ < sizeof(buf_))
            return;
        Block(buf_);
        fill_ = 0;
    }
    for (; cb >= sizeof(buf_); p += sizeof(buf_), cb -= sizeof(buf_))
        Block(p);
    // Fewer than 64 bytes are left, so fill_ stays below 64 between calls; Hex relies on that.
    memcpy(buf_, p, cb);
    fill_ = cb;
}

std::string Sha256::Hex()
{
    // Taken before the padding, because Update adds the padding to bytes_ too.
    uint64_t bits = bytes_ * 8;
    static const unsigned char kPad[64] = {0x80};
    // Pads to 8 bytes short of a block end: 3 bytes held take 53, while 60 held take 60 and run
    // into a second block.
    Update(kPad, fill_ < 56 ? 56 - fill_ : 120 - fill_);
    unsigned char len[8];
    for (int i = 0; i < 8; ++i)
        len[i] = (unsigned char)(bits >> (56 - 8 * i));
    Update(len, sizeof(len));
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint32_t word : h_) {
        for (int shift = 28; shift >= 0; shift -= 4)
            out += kHex[(word >> shift) & 0xF];
    }
    return out;
}

std::string Sha256Hex(std::string_view bytes)
{
    Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.Hex();
}

bool FileDigest(const std::string &path, uint64_t length, std::string &digest)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    Sha256 sha;
    std::vector<char> buf(256 * 1024);
    uint64_t done = 0;
    while (done < length) {
        size_t want = (size_t)std::min<uint64_t>(buf.size(), length - done);
        ssize_t n = read(fd, buf.data(), want);
        // A read error stops the loop as the end of the file does; the comparison of done with
        // length then fails and digest stays untouched.
        if (n <= 0)
            break;
        sha.Update(buf.data(), (size_t)n);
        done += (uint64_t)n;
    }
    close(fd);
    if (done != length)
        return false;
    digest = sha.Hex();
    return true;
}

}  // namespace updtflash
