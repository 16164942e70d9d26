// Raw attribute values in their byte orders, block sums and identify text fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smart_fixture.hpp"
#include "velm/smart.h"

namespace {

using smarttest::Block;

// Checks the functions that decode SMART data on blocks in memory, with no drive involved. Each
// RawCase becomes entry 0 of a block and goes through the plain parser and through each format;
// the number returned is compared and, for some, the text written too. The other tests cover the
// block checksum and the text fields of identify data.
struct RawCase {
    const char *name;
    uint8_t id, current, worst, reserved;
    std::vector<uint8_t> raw;
    int64_t parsed;
    int64_t plain, raw64, msec24;  // by format: any other name, "raw64" / "hex64", "msec24hour32"
};

TEST(SmartValues, RawValuesByIdAndFormat)
{
    // The formats keep the low 16 bits for id 5 and the low 32 for id 9, and they cut after the
    // extra bytes are added. So "raw64" of id 5 leaves just worst and current, 0x6364, and id 9
    // gives 0x27106364. The plain parser does not cut these two, but for 194 and 190 it too takes
    // raw byte 0 alone.
    const RawCase cases[] = {
        // "raw64" puts the worst and the current value below the six raw bytes, "msec24hour32"
        // the reserved byte above them.
        {"reallocated 5, little-endian", 5, 0x64, 0x63, 7, {1, 2, 0, 0, 0, 0}, 513, 513, 0x6364, 513},
        {"5 shows the low 16 bits", 5, 0x64, 0x63, 7, {1, 2, 3, 0, 0, 0}, 0x030201, 0x0201, 0x6364, 0x0201},
        {"48 bits, least significant first", 1, 0x64, 0x63, 0x07, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
         0x665544332211, 0x665544332211, 0x6655443322116364, 0x07665544332211},
        {"power-on hours 9 shows the low 32 bits", 9, 0x64, 0x63, 0x07, {0x10, 0x27, 0, 0, 0x05, 0},
         0x0500002710, 0x2710, 0x27106364, 0x2710},
        {"temperature 194: raw byte 0", 194, 0x64, 0x63, 0, {38, 20, 45, 0, 0, 0}, 38, 38, 38, 38},
        {"airflow 190: raw byte 0", 190, 0x64, 0x63, 0, {255, 1, 0, 0, 0, 0}, 255, 255, 255, 255},
    };
    for (const auto &c : cases) {
        Block b;
        b.Attr(0, c.id, 0x0032, c.raw, c.current, c.worst, c.reserved);
        // Skips the word at the start of the block; entry 0 begins at byte 2.
        const void *entry = b.bytes.data() + 2;
        char text[32];
        EXPECT_EQ(SmartAttribRawValueParse(text, entry), c.parsed) << c.name;
        EXPECT_EQ(text, std::to_string(c.parsed)) << c.name;
        EXPECT_EQ(SmartAttribRawValueFormat(text, entry, "raw48"), c.plain) << c.name;
        EXPECT_EQ(text, std::to_string(c.plain)) << c.name;
        // A null format name counts as an unknown one and gives the plain value.
        EXPECT_EQ(SmartAttribRawValueFormat(text, entry, nullptr), c.plain) << c.name;
        EXPECT_EQ(SmartAttribRawValueFormat(text, entry, "raw64"), c.raw64)
            << c.name;
        EXPECT_EQ(SmartAttribRawValueFormat(text, entry, "hex64"), SmartAttribRawValueFormat(text, entry, "raw64"))
            << c.name;
        EXPECT_EQ(SmartAttribRawValueFormat(text, entry, "msec24hour32"), c.msec24) << c.name;
    }
    char text[32];
    EXPECT_EQ(SmartAttribRawValueParse(nullptr, text), -1);
    EXPECT_EQ(SmartAttribRawValueParse(text, nullptr), -1);
    EXPECT_EQ(SmartAttribRawValueFormat(text, nullptr, "raw64"), -1);
}

TEST(SmartValues, ChecksumIsTheByteSumModulo256)
{
    Block b;
    EXPECT_EQ(SmartChecksum(b.bytes.data()), 0);
    b.Put8(0, 0xFF);
    b.Put8(511, 0x02);
    // 0xFF + 0x02 is 0x101, which leaves 1; with 0x01 the sum is 0x100 and leaves 0, the mark of
    // an intact block.
    EXPECT_EQ(SmartChecksum(b.bytes.data()), 1);
    b.Put8(511, 0x01);
    EXPECT_EQ(SmartChecksum(b.bytes.data()), 0);
}

TEST(SmartValues, IdentifyTextFields)
{
    // In the second case the swap gives three blanks, "S 1" and two blanks before trimming. The
    // NUL case passes its length to the string, since a plain literal would end at the first NUL.
    // A null text marks the case checked against 64 characters.
    const struct {
        const char *name;
        std::string field;
        int length;
        const char *text;
    } cases[] = {
        {"pairs swapped", "EDCBAF", 6, "DEBCFA"},
        {"blanks on both sides", "  S 1   ", 8, "S 1"},
        {"odd length keeps the last byte", "BAC", 3, "ABC"},
        {"all blanks", "      ", 6, ""},
        {"ends at a NUL", std::string("BA\0\0DC", 6), 6, "AB"},
        {"at most 64 bytes", std::string(70, 'x'), 70, nullptr},
    };
    for (const auto &c : cases) {
        // At 80 bytes the buffer could hold all 70 characters, so the cut at 64 is the function's
        // own limit.
        char out[80];
        SmartIdStringFormat(out, c.field.data(), c.length);
        if (c.text)
            EXPECT_STREQ(out, c.text) << c.name;
        else
            EXPECT_EQ(std::string(out), std::string(64, 'x')) << c.name;
    }
}

}  // namespace
