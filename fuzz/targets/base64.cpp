// Base64 decoding of any text, and encoding of any bytes.
// Invariants: a text decoded whole, encoded again, gives its canonical form (the
// unused low bits of the last character cleared); encoded bytes decode whole to
// themselves.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "vlib/base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The text with the bits that a final group with padding does not carry cleared.
std::string Canonical(std::string text)
{
    size_t n = text.size();
    if (n < 4)
        return text;
    auto clear = [&](size_t at, int mask) {
        const char *p = strchr(kAlphabet, text[at]);
        if (p && *p)
            text[at] = kAlphabet[(p - kAlphabet) & mask];
    };
    if (text[n - 1] == '=' && text[n - 2] == '=')
        clear(n - 3, 0x30);
    else if (text[n - 1] == '=')
        clear(n - 2, 0x3C);
    return text;
}

std::string Encode(const std::string &bytes)
{
    std::vector<char> out(bytes.size() / 3 * 4 + 8, 'X');
    FUZZ_CHECK(VELMEncodingBase64Encode(bytes.data(), bytes.size(), out.data(), out.size(), 0) == 1,
               "encode");
    FUZZ_CHECK(memchr(out.data(), 0, out.size()) != nullptr, "encoding not terminated");
    return out.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    velmfuzz::Box();
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<unsigned char> out(size + 1);
    size_t cbOut = out.size();
    int whole = VELMEncodingBase64Decode(text.data(), text.size(), out.data(), &cbOut);
    FUZZ_CHECK(cbOut <= out.size(), "decoded past the buffer");
    if (whole == 1) {
        std::string decoded(reinterpret_cast<char *>(out.data()), cbOut);
        std::string again = Encode(decoded);
        FUZZ_CHECK(again == Canonical(text), "re-encoded [" + again + "] from [" + text + "]");
    }
    // A buffer too small for the text must not be written past.
    if (size >= 4) {
        std::vector<unsigned char> small(size / 4);
        size_t cbSmall = small.size();
        VELMEncodingBase64Decode(text.data(), text.size(), small.data(), &cbSmall);
        FUZZ_CHECK(cbSmall <= small.size(), "decoded past a small buffer");
    }

    std::string encoded = Encode(text);
    std::vector<unsigned char> back(size + 1);
    size_t cbBack = back.size();
    FUZZ_CHECK(VELMEncodingBase64Decode(encoded.data(), encoded.size(), back.data(), &cbBack) == 1 &&
                   std::string(reinterpret_cast<char *>(back.data()), cbBack) == text,
               "encoded bytes do not decode to themselves");
    char *stat = VELMEncodingBase64EncodeStatic(data, size, 1);
    (void)stat;
    return 0;
}
