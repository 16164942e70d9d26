/*
 * Checks a base64 codec, a table-driven byte scrambler keyed through crypt(3), and the text form
 * that chains the two. The codec meets known vectors, short buffers and damaged input. The
 * scrambler's tables are first recomputed from the generator, then used to predict output bytes,
 * so a change in either step shows up. Text encryption must equal scrambling followed by base64,
 * and decryption must undo both. Several checks read the library's shared error record, whose
 * value belongs to the latest failure, so the order of calls and reads matters.
 */
#include <crypt.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "sandbox.hpp"
#include "scrambler.hpp"
#include "vlib/base64.h"
#include "vlib/error.h"

using velmtest::Sandbox;

namespace {

// The buffer starts full of 'X' and the result is cut at the first NUL, so an encoder that wrote
// no terminator would return trailing X characters and fail the comparison.
std::string Encode(const std::string &in, size_t cbOut, int stopAtNul)
{
    std::string out(cbOut, 'X');
    EXPECT_EQ(VELMEncodingBase64Encode(in.data(), in.size(), out.data(), cbOut, stopAtNul), 1);
    return std::string(out.c_str());
}

// The i >> 8 term keeps blocks of 256 from repeating, since 131 * 256 is 0 modulo 256. With seed
// 0, byte 0 is 0 and byte 256 is 1.
std::vector<unsigned char> Bytes(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (unsigned char)((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return v;
}

}  // namespace

TEST(Base64, EncodesTheStandardVectors)
{
    // Lengths cover each remainder modulo 3, hence two, one or no padding signs. The bytes fb ff
    // bf split into the values 62, 63, 62, 63 and so reach the last two letters of the alphabet.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"Man", "TWFu"},  {"M", "TQ=="},
        {"Ma", "TWE="},    {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Encode(c.in, 64, 0), c.out) << c.in;
}

TEST(Base64, StringFormStopsAtNulAndOutputNeverOverruns)
{
    // The explicit length keeps the NUL and the 'n' in the string; without it the constructor
    // would stop after "Ma".
    std::string withNul("Ma\0n", 4);
    EXPECT_EQ(Encode(withNul, 64, 1), "TWE=");
    EXPECT_EQ(Encode(withNul, 64, 0), "TWEAbg==");
    EXPECT_STREQ(VELMEncodingBase64EncodeBin("\0", 1), "AA==");
    EXPECT_STREQ(VELMEncodingBase64EncodeStr("\0", 1), "");

    // Only whole groups that fit are written; the byte after cbOut stays untouched.
    char buf[8];
    memset(buf, '#', sizeof(buf));
    // Eight characters are needed and seven bytes are given, so one group of four fits and the
    // rest is zeroed. The return value is still 1: it does not tell the caller about the cut.
    EXPECT_EQ(VELMEncodingBase64Encode("foobar", 6, buf, 7, 0), 1);
    EXPECT_EQ(std::string(buf, 7), std::string("Zm9v\0\0\0", 7));
    EXPECT_EQ(buf[7], '#');
    EXPECT_EQ(VELMEncodingBase64Encode(nullptr, 1, buf, 8, 0), 0);
    EXPECT_EQ(VELMEncodingBase64Encode("a", 1, nullptr, 8, 0), 0);
}

TEST(Base64, StaticEncoderAlwaysTerminatesAndRefusesTooLongInput)
{
    // 2301 bytes are 767 groups of three and give 767 * 4 = 3068 characters. One byte more would
    // need 3072 and is refused.
    std::string most(2301, 'a');
    const char *sz = VELMEncodingBase64EncodeBin(most.data(), most.size());
    ASSERT_NE(sz, nullptr);
    EXPECT_EQ(strlen(sz), 3068u);
    EXPECT_EQ(std::string(sz, 8), "YWFhYWFh");

    std::string tooLong(2302, 'a');
    // Cleared first, so the code read below must come from this refusal.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMEncodingBase64EncodeBin(tooLong.data(), tooLong.size()), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x0100);
    // The string form counts only the bytes before the first NUL.
    tooLong[10] = '\0';
    EXPECT_STREQ(VELMEncodingBase64EncodeStr(tooLong.data(), tooLong.size()), "YWFhYWFhYWFhYQ==");
    EXPECT_EQ(VELMEncodingBase64EncodeStatic(nullptr, 3, 0), nullptr);
}

TEST(Base64, DecodesCompleteInputAndReportsEveryKindOfStop)
{
    // cap goes in through the size argument and the decoded length comes back through it. A return
    // of 0 covers missing padding, stray characters, data after the padding and a full buffer.
    struct Case {
        const char *in;
        size_t cap;
        int ret;
        std::string out;
    } cases[] = {
        {"TWFu", 16, 1, "Man"},      {"TQ==", 16, 1, "M"},      {"TWE=", 16, 1, "Ma"},
        {"Zm9vYmFy", 16, 1, "foobar"}, {"", 16, 1, ""},         {"TWE", 16, 0, "Ma"},
        {"TW=u", 16, 0, "M"},        {"TWFu", 2, 0, "Ma"},      {"TW", 16, 0, "M"},
        {"T", 16, 0, ""},            {"TQ==TWFu", 16, 0, "M"},  {"TW*u", 16, 0, "M"},
        {"TWFuT", 16, 0, "Man"},     {"+/+/", 16, 1, "\xfb\xff\xbf"},
    };
    for (const Case &c : cases) {
        unsigned char out[16] = {};
        size_t cb = c.cap;
        EXPECT_EQ(VELMEncodingBase64Decode(c.in, strlen(c.in), out, &cb), c.ret) << c.in;
        // Compared for failures too: the bytes decoded before the stop are kept and counted, as
        // "TWE" yields "Ma" with a return of 0.
        EXPECT_EQ(std::string((char *)out, cb), c.out) << c.in;
    }
    size_t cb = 4;
    EXPECT_EQ(VELMEncodingBase64Decode(nullptr, 0, (void *)"", &cb), 0);
}

TEST(Scrambler, TablesFollowTheGeneratorStepByStep)
{
    const char *password = vlib::kScramblerPasswordDefault;
    int32_t seed = vlib::kBufScramblerSeedDefault;
    vlib::ScramblerTables t;
    ASSERT_TRUE(vlib::ScramblerBuild(password, vlib::kBufScramblerSalt, seed, t));

    // Key text: the first 12 characters of the classic crypt result, then zeros.
    std::string hash = crypt(password, vlib::kBufScramblerSalt);
    EXPECT_EQ(std::string((char *)t.key, 12), hash.substr(0, 12));
    EXPECT_EQ(t.key[12], 0);

    // First shuffle step worked by hand: the identity P has P[255] swapped with P[j],
    // and 255 is the first position paired.
    int64_t s = seed;
    // Thirteen rounds take in the 12 characters and the zero. At i = 12 the step is s * 0 + 12, so
    // s ends at 12 whatever the seed was.
    for (int i = 0; i < 13; i++)
        s = (int32_t)(uint32_t)(s * t.key[i] + i);
    EXPECT_EQ(s, 12) << "the key's closing zero byte leaves only its index";
    // The product is formed in 64 bits, cut to 32 and read as signed, so r can be negative. It is
    // turned unsigned before its bytes are taken: the low one picks j, the next picks q, and the
    // modulus 255 keeps q off position 255 itself.
    s = (int32_t)(uint32_t)(s * vlib::kScramblerMultiplier + t.key[0]);
    int32_t r = (int32_t)s % vlib::kScramblerModulus;
    int j = (int)((uint32_t)r & 0xFF) % 256;
    int q = (int)(((uint32_t)r >> 8) & 0xFF) % 255;
    EXPECT_EQ(t.P[255], j);
    EXPECT_EQ(t.R[255], q);
    EXPECT_EQ(t.R[q], 255);

    bool seen[256] = {};
    // P must be a permutation, Q its inverse, and R a pairing in which no position is its own
    // partner. The scrambler undoes itself only while these hold.
    for (int x = 0; x < 256; x++) {
        EXPECT_FALSE(seen[t.P[x]]);
        seen[t.P[x]] = true;
        EXPECT_EQ(t.Q[t.P[x]], x);
        EXPECT_EQ(t.R[t.R[x]], x);
        EXPECT_NE(t.R[x], x);
    }
}

TEST(Scrambler, ByteLoopUsesPositionAndWrapCounters)
{
    vlib::ScramblerTables t;
    ASSERT_TRUE(vlib::ScramblerBuild(vlib::kScramblerPasswordDefault, vlib::kBufScramblerSalt,
                                     vlib::kBufScramblerSeedDefault, t));
    std::vector<unsigned char> in(600, 'A');
    std::vector<unsigned char> out(600, 0);
    size_t cb = out.size();
    ASSERT_EQ(VELMBufCrypt(in.data(), in.size(), out.data(), &cb), 0);
    ASSERT_EQ(cb, 600u);
    // c is the place within a block of 256 and b the number of full blocks before it: byte 257 has
    // c = 1, b = 1, and byte 599 has c = 87, b = 2.
    for (size_t i : {0u, 1u, 254u, 255u, 256u, 257u, 511u, 512u, 599u}) {
        unsigned c = i % 256, b = (i / 256) % 256;
        // A second pass cancels step by step: adding c and applying P undoes the final Q and
        // subtraction, R undoes R, and Q with the last subtraction restores the plain byte.
        unsigned y = t.P[('A' + c) & 0xFF];
        y = t.R[(y + b) & 0xFF];
        y = t.Q[(y - b) & 0xFF];
        EXPECT_EQ(out[i], (unsigned char)((y - c) & 0xFF)) << "byte " << i;
    }
    // The same plain byte scrambles differently by position and by wrap.
    EXPECT_NE(std::vector<unsigned char>(out.begin(), out.begin() + 256),
              std::vector<unsigned char>(out.begin() + 256, out.begin() + 512));
}

TEST(Scrambler, AppliedTwiceRestoresAnyLength)
{
    for (size_t n : {0u, 1u, 255u, 256u, 257u, 5000u}) {
        std::vector<unsigned char> in = Bytes(n, (unsigned)n), mid(n + 3), back(n + 3);
        // An empty vector may hand out a null data(). Reserving a byte gives n = 0 a real pointer,
        // so it tests empty input and not a null argument.
        in.reserve(1);
        size_t cb = mid.size();
        ASSERT_EQ(VELMBufEncrypt(in.data(), n, mid.data(), &cb), 0);
        ASSERT_EQ(cb, n);
        EXPECT_EQ(mid[n], 0) << "output is zero-filled past the data";
        size_t cb2 = back.size();
        ASSERT_EQ(VELMBufDecrypt(mid.data(), n, back.data(), &cb2), 0);
        EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.begin() + (long)n), in) << n;
        // At n = 0 both sides are empty and equal, so a difference is asked of the longer inputs.
        if (n > 16) {
            EXPECT_NE(std::vector<unsigned char>(mid.begin(), mid.begin() + (long)n), in);
        }
    }
}

TEST(Scrambler, RefusesShortOutputAndNullArguments)
{
    velmtest::LogCapture log;
    unsigned char out[4];
    size_t cb = 3;
    EXPECT_EQ(VELMBufCrypt("abcd", 4, out, &cb), -1);
    EXPECT_TRUE(log.Contains("iLen is not enough!!"));
    EXPECT_EQ(VELMBufCrypt(nullptr, 4, out, &cb), -1);
    EXPECT_TRUE(log.Contains("wrong parameters"));

    char sz[5];
    // The string form needs room for a terminator: five characters do not fit in 5 bytes, four do.
    EXPECT_EQ(VELMStrCrypt("abcde", sz, 5), -1);
    ASSERT_EQ(VELMStrCrypt("abcd", sz, 5), 0);
    char back[5];
    size_t cbBack = sizeof(back);
    ASSERT_EQ(VELMBufCrypt(sz, 4, back, &cbBack), 0);
    EXPECT_EQ(std::string(back, 4), "abcd");
}

TEST(Scrambler, PasswordAndSeedComeFromTheDefaultsFile)
{
    Sandbox sb;
    const std::string text = "secret value";
    // Run again after each write to the file; the tables must follow the new settings, or the
    // comparisons below fail.
    auto scramble = [&]() {
        std::string out(text.size(), '\0');
        size_t cb = out.size();
        EXPECT_EQ(VELMBufCrypt(text.data(), text.size(), out.data(), &cb), 0);
        return out;
    };
    std::string builtIn = scramble();
    sb.Write("/etc.defaults/velminfo.conf",
             std::string("scrambler_password=\"") + vlib::kScramblerPasswordDefault + "\"\n" +
                 "buf_scrambler_seed=\"" + std::to_string(vlib::kBufScramblerSeedDefault) + "\"\n");
    EXPECT_EQ(scramble(), builtIn) << "the default values are the built-in ones";
    sb.Write("/etc.defaults/velminfo.conf", "scrambler_password=\"Another1\"\n");
    std::string otherPassword = scramble();
    EXPECT_NE(otherPassword, builtIn);
    // The key's closing zero byte resets the generator, so a seed alone changes nothing.
    sb.Write("/etc.defaults/velminfo.conf",
             "scrambler_password=\"Another1\"\nbuf_scrambler_seed=\"77\"\n");
    EXPECT_EQ(scramble(), otherPassword);
}

TEST(TextScrambler, EncryptsToBase64AndBack)
{
    for (std::string plain : {std::string(""), std::string("a"), std::string("pass word!"),
                              std::string(300, 'z')}) {
        // Ten characters make (10 + 2) / 3 = 4 groups, so 16 characters and a terminator.
        std::vector<char> enc((plain.size() + 2) / 3 * 4 + 1);
        ASSERT_EQ(VLIBCryptSzEncrypt(plain.c_str(), enc.data(), enc.size()), enc.data());
        EXPECT_EQ(strlen(enc.data()), (plain.size() + 2) / 3 * 4);
        std::vector<char> dec((strlen(enc.data()) + 3) / 4 * 3 + 1);
        ASSERT_EQ(VLIBCryptSzDecrypt(enc.data(), dec.data(), dec.size()), dec.data());
        EXPECT_EQ(std::string(dec.data()), plain);
        if (!plain.empty()) {
            std::string scrambled(plain.size(), '\0');
            size_t cb = scrambled.size();
            ASSERT_EQ(VELMBufCrypt(plain.data(), plain.size(), scrambled.data(), &cb), 0);
            EXPECT_STREQ(enc.data(), VELMEncodingBase64EncodeBin(scrambled.data(), cb));
        }
    }
}

TEST(TextScrambler, RefusesSmallBuffersBadTextAndNulls)
{
    velmtest::LogCapture log;
    char out[64];
    // Four bytes encode to 8 characters, so with the terminator 9 are needed.
    EXPECT_EQ(VLIBCryptSzEncrypt("abcd", out, 8), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x0100);
    EXPECT_EQ(VLIBCryptSzEncrypt(nullptr, out, 8), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != szPlain)=[0]"));
    EXPECT_EQ(VLIBCryptSzEncrypt("a", nullptr, 8), nullptr);
    EXPECT_TRUE(log.Contains("Invaild Argument (NULL != szEncrypted)=[0]"));
    EXPECT_EQ(VLIBCryptSzDecrypt("TWFu", out, 3), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x0100);
    // The buffer is roomy here, so 0x4000 can only stem from the '*'.
    EXPECT_EQ(VLIBCryptSzDecrypt("TW*u", out, sizeof(out)), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x4000);
}
