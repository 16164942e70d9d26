/*
 * Checks three string helpers that work on caller-owned, writable text: trimming blanks and
 * quotes, stepping through separated tokens, and matching a config line against a key. The
 * table-driven cases copy their literals into a std::string first, because the helpers may write
 * into the text they are given. The refusal cases also check the return value, and for trimming
 * the error code and the untouched source.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/strtrim.h"

struct TrimCase {
    const char *in;
    const char *out;
};

TEST(StrTrimSpace, TrimsBlanksThenOnePairOfQuotesInPlaceAndIntoBuffer)
{
    // Blanks go first, then a single pair of quotes, and what was inside the quotes is kept: the
    // quoted " a " keeps its blanks. A lone quote stays, and so do \v and \f, which do not count
    // as blanks here.
    const TrimCase cases[] = {
        {"  a b  ", "a b"},
        {"\t\r\n x \n", "x"},
        {"   ", ""},
        {"", ""},
        {"\"\"", ""},
        {" \" a \" ", " a "},
        {"\"a", "\"a"},
        {"a\"", "a\""},
        {"\"", "\""},
        {"\"\"x\"\"", "\"x\""},
        {"\v x\f", "\v x\f"},
    };
    for (const TrimCase &c : cases) {
        std::string inPlace = c.in;
        EXPECT_EQ(VLIBCStrTrimSpace(inPlace.data(), nullptr), (int)strlen(c.out)) << c.in;
        EXPECT_STREQ(inPlace.c_str(), c.out) << c.in;

        std::string same = c.in;
        EXPECT_EQ(VLIBCStrTrimSpace(same.data(), same.data()), (int)strlen(c.out));
        EXPECT_STREQ(same.c_str(), c.out);

        std::string src = c.in;
        // Filled with 'Z' so that a missing terminator shows up in the comparison.
        std::vector<char> dst(src.size() + 1, 'Z');
        EXPECT_EQ(VLIBCStrTrimSpace(src.data(), dst.data()), (int)strlen(c.out));
        EXPECT_STREQ(dst.data(), c.out);
        EXPECT_EQ(src, c.in) << "a separate destination leaves the source alone";
    }
}

TEST(StrTrimSpace, RefusesNullSourceAndDestinationInsideTheSource)
{
    // Cleared first, so the code read afterwards must come from this call.
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCStrTrimSpace(nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);

    char text[] = "  abc  ";
    // The text is seven characters long, so these offsets hit a leading blank, the 'b' and the
    // last blank.
    for (size_t off : {1u, 3u, 6u}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCStrTrimSpace(text, text + off), -1) << off;
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
        EXPECT_STREQ(text, "  abc  ");
    }
}

TEST(StrTokNext, SkipsEmptyFieldsAndCutsInPlace)
{
    struct Case {
        const char *text;
        const char *seps;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a==b", "=", {"a", "b"}},
        {"==x=,y,,", "=,", {"x", "y"}},
        {"k = v=w\n", "=", {"k ", " v", "w\n"}},
        {"", "=", {}},
        {"===", "=", {}},
        {"abc", "", {"abc"}},
    };
    for (const Case &c : cases) {
        std::string buf = c.text;
        char *cursor = buf.data();
        std::vector<std::string> got;
        while (char *tok = VLIBCStrTokNext(&cursor, c.seps))
            got.push_back(tok);
        EXPECT_EQ(got, c.tokens) << c.text;
        // The cursor must survive further calls once the tokens have run out.
        EXPECT_EQ(VLIBCStrTokNext(&cursor, c.seps), nullptr) << "stays at the end";
    }
    char *nullCursor = nullptr;
    EXPECT_EQ(VLIBCStrTokNext(&nullCursor, "="), nullptr);
    EXPECT_EQ(VLIBCStrTokNext(nullptr, "="), nullptr);
    char text[] = "a";
    char *cursor = text;
    EXPECT_EQ(VLIBCStrTokNext(&cursor, nullptr), nullptr);
}

TEST(FileLineKeyMatch, MatchesTrimmedKeyTextOutsideCommentsAndCutsAtTheEquals)
{
    // A comment mark counts only as the very first character: after a tab, "#key" is an ordinary
    // key.
    struct Case {
        const char *line;
        const char *key;
        int match;
    } cases[] = {
        {" key = v\n", "key", 1},
        {"\"key\"=v", "key", 1},
        {"==key=v", "key", 1},
        {"key\n", "key", 1},
        {"Key=v", "key", 0},
        {"#key=v", "key", 0},
        {";key=v", "key", 0},
        {"\t#key=v", "#key", 1},
        {"keys=v", "key", 0},
        {"", "key", 0},
    };
    for (const Case &c : cases) {
        std::string line = c.line;
        EXPECT_EQ(VLIBCFileLineKeyMatch(line.data(), c.key), c.match) << c.line;
    }
    char line[] = "key=a=b";
    ASSERT_EQ(VLIBCFileLineKeyMatch(line, "key"), 1);
    EXPECT_STREQ(line, "key");
    // The cut replaces the first '=' at index 3, so the value starts at index 4 and keeps its own
    // '='.
    EXPECT_STREQ(line + 4, "a=b");
}
