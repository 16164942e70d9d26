// The scrambler's decoding of stored texts (Base64 of scrambled bytes) and of raw
// scrambled buffers, as cache files and settings hand them back.
// Invariants: a decoded text is terminated inside its buffer; scrambling is its own
// inverse; a text scrambled and encoded decodes back to itself.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "vlib/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    velmfuzz::Box();
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *sz = text.c_str();
    size_t len = strlen(sz);

    std::vector<char> plain((len + 3) / 4 * 3 + 1, 'X');
    if (VLIBCryptSzDecrypt(sz, plain.data(), plain.size()))
        FUZZ_CHECK(memchr(plain.data(), 0, plain.size()) != nullptr, "decoded text not terminated");
    char tiny[2];
    VLIBCryptSzDecrypt(sz, tiny, sizeof(tiny));

    std::vector<unsigned char> once(size + 1), twice(size + 1);
    size_t cbOnce = once.size(), cbTwice = twice.size();
    FUZZ_CHECK(VELMBufDecrypt(data, size, once.data(), &cbOnce) == 0 && cbOnce == size, "decrypt");
    FUZZ_CHECK(VELMBufEncrypt(once.data(), cbOnce, twice.data(), &cbTwice) == 0 && cbTwice == size &&
                   memcmp(twice.data(), data, size) == 0,
               "scrambling twice does not give the bytes back");

    std::vector<char> enc((len + 2) / 3 * 4 + 1), dec(len + 4);
    FUZZ_CHECK(VLIBCryptSzEncrypt(sz, enc.data(), enc.size()) != nullptr, "encrypt");
    if (VLIBCryptSzDecrypt(enc.data(), dec.data(), dec.size()))
        FUZZ_CHECK(strcmp(dec.data(), sz) == 0,
                   "a text encrypted and decrypted differs");
    else
        FUZZ_CHECK(false, "an encrypted text does not decrypt");
    return 0;
}
