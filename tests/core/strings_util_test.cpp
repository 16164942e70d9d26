/*
 * Covers the string helpers: splitting, appending, formatting, replacing, lower-casing and the two
 * escape schemes. Most tests run a table of cases through one call and check both the return code
 * and the resulting text, then try the refused inputs. Much of what is fixed here concerns memory:
 * when a buffer grows and to what size, whether a null destination means working in place, and
 * what remains in the buffer after a failure. Lists and buffers that calls may grow are passed by
 * address or reassigned from the result, and the test releases them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "strings_list_helpers.hpp"
#include "vlib/error.h"
#include "vlib/strutil.h"

using velmtest::Items;
using Strs = std::vector<std::string>;

TEST(StringSplit, TokensSkipEmptyFieldsAndSepKeepsThem)
{
    // StrSep yields one field more than there are separators: "  two  words " has five spaces and
    // gives six fields, four of them empty. StrTok drops the empty ones, so the empty text gives
    // no token but one empty field.
    struct Case { const char *text, *seps; Strs tok, sep; } cases[] = {
        {",a,,b,", ",", {"a", "b"}, {"", "a", "", "b", ""}},
        {"a,,b", ",", {"a", "b"}, {"a", "", "b"}},
        {"", ",", {}, {""}},
        {"k=v;w", "=;", {"k", "v", "w"}, {"k", "v", "w"}},
        {"  two  words ", " ", {"two", "words"}, {"", "", "two", "", "words", ""}},
    };
    for (const auto &c : cases) {
        PVLIB_SZLIST tok = VLIBCSzListAlloc(0), sep = VLIBCSzListAlloc(0);
        EXPECT_EQ(VLIBCStrTok(c.text, c.seps, &tok), static_cast<int>(c.tok.size())) << c.text;
        EXPECT_EQ(VLIBCStrSep(c.text, c.seps, &sep), static_cast<int>(c.sep.size())) << c.text;
        EXPECT_EQ(Items(tok), c.tok) << c.text;
        EXPECT_EQ(Items(sep), c.sep) << c.text;
        VLIBCSzListFree(tok);
        VLIBCSzListFree(sep);
    }
    // The address of a list pointer is not enough; the list must already be allocated, or the call
    // fails without creating one.
    PVLIB_SZLIST none = nullptr;
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCStrTok("a", ",", &none), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCStrSep(nullptr, ",", &none), -1);
}

TEST(StringSplit, PairsAreSplitAtTheFirstEqualsAndTrimmed)
{
    // Only the first equals sign splits, so "a=b" survives as a value. Blanks around both parts
    // go, but those inside quotes stay while the quotes themselves are removed. An empty value is
    // accepted, an empty name is not, and a refused text adds nothing to the list.
    struct Case { const char *text; int rc; Strs items; } cases[] = {
        {" name = a=b ", 0, {"name", "a=b"}},
        {"key=\" quoted \"", 0, {"key", " quoted "}},
        {"empty=", 0, {"empty", ""}},
        {"no equals sign", -1, {}},
        {"  = value", -1, {}},
    };
    for (const auto &c : cases) {
        PVLIB_SZLIST p = VLIBCSzListAlloc(0);
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCStrSepPair(c.text, &p), c.rc) << c.text;
        EXPECT_EQ(Items(p), c.items) << c.text;
        if (c.rc < 0) {
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << c.text;
        }
        VLIBCSzListFree(p);
    }
}

TEST(StringCat, AllocatesAKilobyteAndGrowsByTheNeed)
{
    char *buf = nullptr;
    int cb = 0;
    ASSERT_EQ(VLIBCStrCat(&buf, &cb, "0123456789"), 0);
    EXPECT_EQ(cb, 1024);
    std::string more(2000, 'm');
    ASSERT_EQ(VLIBCStrCat(&buf, &cb, more.c_str()), 0);
    // Growth adds the new piece and a NUL to the old capacity, not to the text length: 1024 + 2000
    // + 1 = 3025, although 2011 bytes would hold the joined text.
    EXPECT_EQ(cb, 3025);
    EXPECT_EQ(std::string(buf), "0123456789" + more);
    // An empty or null piece counts as success and leaves the capacity as it was; only a missing
    // buffer pointer is an error.
    ASSERT_EQ(VLIBCStrCat(&buf, &cb, ""), 0);
    ASSERT_EQ(VLIBCStrCat(&buf, &cb, nullptr), 0);
    EXPECT_EQ(cb, 3025);
    EXPECT_EQ(VLIBCStrCat(nullptr, &cb, "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    std::free(buf);
}

TEST(StringFormat, GetAndSetGrowToTheFormattedLength)
{
    std::string long300(300, 'z');
    char *s = VLIBCStrGet("%s", long300.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), long300);
    VLIBCStrPut(s);

    size_t cb = 8;
    int len = -1;
    char *buf = static_cast<char *>(std::malloc(cb));
    // The text has 11 characters, so the 8 bytes grow to exactly 12 with the NUL. The block may
    // move, which is why buf is reassigned from the result.
    buf = VLIBCStrSet(buf, &cb, &len, "%s-%d", "value", 12345);
    ASSERT_NE(buf, nullptr);
    EXPECT_STREQ(buf, "value-12345");
    EXPECT_EQ(len, 11);
    EXPECT_EQ(cb, 12u);
    buf = VLIBCStrSet(buf, &cb, &len, "%d", 7);
    EXPECT_STREQ(buf, "7");
    EXPECT_EQ(cb, 12u) << "a buffer large enough is kept";
    VLIBCStrPut(buf);

    // A null buffer with size 0 asks for a new block, here 300 characters plus the NUL, and the
    // length pointer may be omitted.
    size_t cbNew = 0;
    char *fresh = VLIBCStrSet(nullptr, &cbNew, nullptr, "%s", long300.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(cbNew, 301u);
    VLIBCStrPut(fresh);
    VLIBCStrPut(nullptr);
}

TEST(StringFormat, MissingInputsAreLoggedWithTheFailedCondition)
{
    velmtest::LogCapture log;
    VLIBCErrSet(0);
    const char *nullFormat = nullptr;
    // No format at all is the input under test.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    EXPECT_EQ(VLIBCStrGet(nullFormat), nullptr);
#pragma GCC diagnostic pop
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // The log text is matched literally, spelling included, with NULL in its expanded form, so
    // rewording the check in the library breaks this test.
    EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != format)=[0]")) << log.All();
    char *buf = static_cast<char *>(std::malloc(4));
    VLIBCErrSet(0);
    // A refused call returns null but does not free the buffer, which the test still owns and
    // frees below. Assigning the result to buf here would lose it.
    EXPECT_EQ(VLIBCStrSet(buf, nullptr, nullptr, "%s", "x"), nullptr);
    EXPECT_TRUE(log.Contains("(((void *)0) != pcbAlloc)")) << log.All();
    std::free(buf);
}

TEST(StringReplace, ReplacesTheFirstOccurrenceIntoABufferOrInPlace)
{
    // Only the first "two" changes, and an empty search text matches at the start, giving "xabc".
    // The return value is 1 for a replacement and 0 for no match.
    struct Case { const char *str, *old, *with; int rc; const char *result; } cases[] = {
        {"one two two", "two", "three", 1, "one three two"},
        {"path/to/file", "/to", "", 1, "path/file"},
        {"abc", "", "x", 1, "xabc"},
        {"abc", "zz", "y", 0, "abc"},
        {"long text", "long", "", 1, " text"},
    };
    for (const auto &c : cases) {
        char buf[64];
        std::strcpy(buf, "untouched");
        char src[64];
        std::strcpy(src, c.str);
        EXPECT_EQ(VLIBCStrReplace(src, c.old, c.with, buf, sizeof buf), c.rc) << c.str;
        // When nothing matched, the source is checked instead of the buffer, so the buffer's
        // content in that case is not fixed by this test.
        EXPECT_STREQ(c.rc == 1 ? buf : src, c.result);
        char inPlace[64];
        std::strcpy(inPlace, c.str);
        EXPECT_EQ(VLIBCStrReplace(inPlace, c.old, c.with, nullptr, sizeof inPlace), c.rc);
        EXPECT_STREQ(inPlace, c.result);
    }
    // "zz" does not occur in "abc", so searching first would return 0. Swapping 2 characters for
    // 11 would need 3 - 2 + 11 + 1 = 13 bytes, more than the 8 available, and that alone causes
    // the failure.
    char small[8] = "abc";
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCStrReplace(small, "zz", "a-long-text", nullptr, sizeof small), -1)
        << "the size test comes before the search";
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    EXPECT_STREQ(small, "abc");
    char del[16] = "keep-drop";
    EXPECT_EQ(VLIBCStrDelete(del, "-drop", nullptr, sizeof del), 1);
    EXPECT_STREQ(del, "keep");
    EXPECT_EQ(VLIBCStrReplace(nullptr, "a", "b", nullptr, 4), -1);
}

TEST(StringCase, LowerCasesIntoABufferOrInPlace)
{
    char text[] = "MiXeD 123 ÄB";
    char buf[32];
    EXPECT_EQ(VLIBCStrCaseLower(text, 0, buf, sizeof buf), buf);
    // The literal is split after \x84 because a hex escape would otherwise take in the following b
    // as another digit.
    EXPECT_STREQ(buf, "mixed 123 \xc3\x84" "b") << "bytes above 127 stay in the C locale";
    EXPECT_STREQ(text, "MiXeD 123 ÄB");
    // A null buffer selects lower-casing in place; the size of 0 is then no obstacle and the
    // source pointer is returned.
    EXPECT_EQ(VLIBCStrCaseLower(text, 0, nullptr, 0), text);
    EXPECT_STREQ(text, "mixed 123 \xc3\x84" "b");
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCStrCaseLower(text, 0, buf, 4), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    EXPECT_EQ(VLIBCStrCaseLower(nullptr, 0, buf, sizeof buf), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST(StringColon, DecodesEscapesAndStopsAtAStrayEscape)
{
    // ";," stands for a colon and ";;" for a semicolon. Any other character after ";", or the end
    // of the text, stops decoding without an error: "a;xb" yields "a" and returns 1.
    struct Case { const char *src, *out; } cases[] = {
        {"a;,b;;c", "a:b;c"}, {"a;xb", "a"}, {"end;", "end"}, {";;;,", ";:"}, {"plain", "plain"},
    };
    for (const auto &c : cases) {
        char dst[32];
        EXPECT_EQ(VLIBCStrDecodeColon(c.src, dst, sizeof dst), static_cast<int>(std::strlen(c.out)));
        EXPECT_STREQ(dst, c.out) << c.src;
    }
    char dst[4];
    VLIBCErrSet(0);
    // The decoded "a:b" and its NUL would fit four bytes exactly, yet the call is refused, so a
    // destination sized for the decoded text alone is not enough.
    EXPECT_EQ(VLIBCStrDecodeColon("a;,b", dst, sizeof dst), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    char same[8] = "x";
    EXPECT_EQ(VLIBCStrDecodeColon(same, same, sizeof same), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST(StringEscape, PrefixesEveryByteAndCutsWhenFull)
{
    // Every byte takes two, so "abc" needs 3 * 2 + 1 = 7. With 6 the output stops after two whole
    // pairs and its NUL, leaving one byte unused: a backslash is never left without its character,
    // and -1 reports the cut.
    struct Case { const char *src; size_t cb; int rc; const char *out; } cases[] = {
        {"abc", 7, 0, "\\a\\b\\c"},
        {"abc", 6, -1, "\\a\\b"},
        {"a b;'", 16, 0, "\\a\\ \\b\\;\\'"},
        {"", 1, 0, ""},
        {"x", 2, -1, ""},
    };
    for (const auto &c : cases) {
        char dst[32];
        std::memset(dst, '#', sizeof dst);
        EXPECT_EQ(VLIBCStrBackslashEscape(c.src, dst, c.cb), c.rc) << c.src << " in " << c.cb;
        EXPECT_STREQ(dst, c.out);
    }
    char dst[1] = {'#'};
    EXPECT_EQ(VLIBCStrBackslashEscape("a", dst, 0), -1);
    EXPECT_EQ(dst[0], '#') << "no room at all: nothing written";
    EXPECT_EQ(VLIBCStrBackslashEscape(nullptr, dst, 1), -1);
}
