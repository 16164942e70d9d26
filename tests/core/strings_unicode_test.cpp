/*
 * Pins down comparison, upper-casing and counting of Unicode text, along with the shared collator.
 * Inputs are chosen so that byte-wise handling would give a different answer: letters that grow
 * when upper-cased, accented letters that sort among plain ones, and characters of several bytes.
 * Failures are told apart by return value and then by the code from VLIBCErrGet, which is reset to
 * 0 first where a stale code could hide a mistake.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "vlib/error.h"
#include "vlib/unicode.h"

TEST(Unicode, CaselessCompareInCollationOrder)
{
    // Results are exactly -1, 0 or 1, which leaves -2 free to mean an error. By bytes "éclair"
    // would follow "ZEBRA", as its first byte is 0xC3; in collation order é sorts with e, before
    // Z.
    struct Case { const char *a, *b; int expect; } cases[] = {
        {"abc", "ABC", 0},   {"a", "B", -1},         {"B", "a", 1},
        {"straße", "STRASSE", 0}, {"éclair", "ZEBRA", -1}, {"Ökonom", "oz", -1},
        {"", "", 0},         {"", "a", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLIBCUnicodeUTF8StrCaseCmp(c.a, c.b), c.expect) << c.a << " vs " << c.b;
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCUnicodeUTF8StrCaseCmp(nullptr, "a"), -2);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    VLIBCErrSet(0);
    // The byte 0xFF cannot occur in UTF-8, so this fails in conversion and reports another code
    // than the null argument above.
    EXPECT_EQ(VLIBCUnicodeUTF8StrCaseCmp("\xff\xfe", "a"), -2);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_UNICODE);
}

TEST(Unicode, UpperCasingReportsTheFullLengthAndWritesOnlyWhatFits)
{
    struct Case { const char *src; const char *upper; } cases[] = {
        {"straße", "STRASSE"}, {"ﬁx", "FIX"}, {"éa", "ÉA"}, {"日本", "日本"}, {"", ""},
    };
    for (const auto &c : cases) {
        int len = static_cast<int>(std::strlen(c.upper));
        char out[64];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(VLIBCUnicodeUTF8StrUpper(c.src, out, sizeof out), len) << c.src;
        EXPECT_STREQ(out, c.upper);
        EXPECT_EQ(VLIBCUnicodeUTF8StrUpper(c.src, nullptr, 0), len) << "size query";
        if (len > 0) {
            std::memset(out, 'x', sizeof out);
            // With room for the text but not its NUL, the full length is still returned and the
            // buffer becomes an empty string, not a cut one. A caller must compare the result with
            // its size.
            EXPECT_EQ(VLIBCUnicodeUTF8StrUpper(c.src, out, len), len) << "no room for the NUL";
            EXPECT_STREQ(out, "");
        }
    }
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("a", nullptr, 4), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCUnicodeUTF8StrUpper("a", nullptr, -1), -1);
}

TEST(Unicode, Utf16UpperGrowsTheCallersBuffer)
{
    // Six units become seven because ß turns into SS. The buffer starts with one unit, so the call
    // must replace it through the pointer, and the caller frees whatever buf holds at the end.
    const uint16_t src[] = {'s', 't', 'r', 'a', 0x00DF, 'e', 0};
    auto *buf = static_cast<uint16_t *>(std::malloc(sizeof(uint16_t)));
    ASSERT_EQ(VLIBCUnicodeUTF16StrUpper(src, &buf, 1), 7);
    const uint16_t expect[] = {'S', 'T', 'R', 'A', 'S', 'S', 'E', 0};
    EXPECT_EQ(std::memcmp(buf, expect, sizeof expect), 0);
    // Exactly filling the buffer still leaves a terminated text.
    const uint16_t abc[] = {'a', 'b', 'c', 0};
    // The capacity is given as 3 although the block already holds eight units. Index 3 held the
    // 'A' of "STRASSE", so a zero there shows that the terminator was written.
    ASSERT_EQ(VLIBCUnicodeUTF16StrUpper(abc, &buf, 3), 3);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(VLIBCUnicodeUTF16StrUpper(nullptr, &buf, 8), -1);
    EXPECT_EQ(VLIBCUnicodeUTF16StrUpper(src, &buf, 0), -1);
    std::free(buf);
}

TEST(Unicode, CountsCodePointsNotBytes)
{
    // The emoji is four bytes in UTF-8 and two units in UTF-16 but counts once, so "😀x" gives 2.
    struct Case { const char *text; int count; } cases[] = {
        {"日本", 2}, {"abc", 3}, {"é", 1}, {"😀x", 2}, {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLIBCUnicodeUTF8StrCountChar(c.text), c.count) << c.text;
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCUnicodeUTF8StrCountChar(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST(Unicode, CollatorAndLocaleAreSetUpOnceForTheRootLocale)
{
    void *coll = VLIBCUnicodeOpenCollator();
    ASSERT_NE(coll, nullptr);
    EXPECT_EQ(VLIBCUnicodeOpenCollator(), coll);
    const char *name = nullptr;
    EXPECT_EQ(VLIBCUnicodeGetLocale(nullptr, &name), 1);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(VLIBCUnicodeGetLocale(&name, &name), 1);
}
