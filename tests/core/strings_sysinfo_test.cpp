/*
 * Exercises the system helpers one by one through their return codes, filled buffers, error codes
 * and log text. The tests that touch device or proc files create a Sandbox first, since the
 * library then finds its files under the sandbox root and the test decides what exists there.
 * Buffers are pre-filled with a marker wherever the test must prove that the call itself wrote a
 * byte. No test depends on another's state.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <unistd.h>

#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/sysinfo.h"

using velmtest::Sandbox;

TEST(SysCheckAndRealloc, AllocatesZeroedKeepsLargeBlocksAndGrows)
{
    void *p = nullptr;
    size_t cb = 0;
    ASSERT_EQ(VLIBCCheckAndRealloc(&p, &cb, 10), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cb, 10u);
    const char zeros[10] = {};
    EXPECT_EQ(std::memcmp(p, zeros, 10), 0);
    std::memcpy(p, "012345678", 10);
    void *before = p;
    // The recorded size is a capacity: needing 5 bytes of a block of 10 must change neither the
    // pointer nor the size.
    ASSERT_EQ(VLIBCCheckAndRealloc(&p, &cb, 5), 0);
    EXPECT_EQ(p, before);
    EXPECT_EQ(cb, 10u);
    ASSERT_EQ(VLIBCCheckAndRealloc(&p, &cb, 20), 0);
    EXPECT_EQ(cb, 20u);
    // The nine digits and their NUL fill the old 10 bytes exactly, so this also proves that
    // growing kept the whole block.
    EXPECT_STREQ(static_cast<char *>(p), "012345678");

    // The block is non-null in each case, so what is refused is a missing size pointer, a need of
    // 0, and a recorded size of 0 for an existing block. A refusal must leave the block alone, as
    // it is freed below.
    struct Case { bool nullSize; size_t recorded, need; } bad[] = {{true, 0, 4}, {false, 20, 0},
                                                                  {false, 0, 4}};
    for (const auto &c : bad) {
        size_t rec = c.recorded;
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCCheckAndRealloc(&p, c.nullSize ? nullptr : &rec, c.need), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    std::free(p);
    EXPECT_EQ(VLIBCReallocOrFree(std::malloc(16), 0), nullptr);  // freed: the leak check sees it
    void *q = VLIBCReallocOrFree(nullptr, 8);
    ASSERT_NE(q, nullptr);
    std::free(q);
}

TEST(SysPatchFiles, TableHoldsFourNamesInSixtyFourByteSlots)
{
    char buf[256];
    std::memset(buf, 'x', sizeof buf);
    int count = 0;
    ASSERT_EQ(VELMSystemPatchFileGet(buf, sizeof buf, &count), 0);
    EXPECT_EQ(count, 4);
    const char *names[] = {"zImage", "rd.bin", "updater", "VERSION"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(buf + 64 * i, names[i]);
        EXPECT_EQ(buf[64 * i + 63], '\0');
    }
    // 70 bytes hold one full slot of 64 and six bytes of the next. Those six are exactly "rd.bin"
    // with no room for a NUL, hence the comparison by length.
    char small[70];
    std::memset(small, 'x', sizeof small);
    ASSERT_EQ(VELMSystemPatchFileGet(small, sizeof small, &count), 0);
    EXPECT_STREQ(small, "zImage");
    EXPECT_EQ(std::string(small + 64, 6), std::string("rd.bin"));
    velmtest::LogCapture log;
    EXPECT_EQ(VELMSystemPatchFileGet(nullptr, 256, &count), -1);
    EXPECT_EQ(VELMSystemPatchFileGet(buf, 0, &count), -1);
    EXPECT_TRUE(log.Contains("parameter cannot be NULL"));
}

TEST(SysBanner, PrintsTwoTextRunsAroundANumber)
{
    testing::internal::CaptureStdout();
    VLIBBannerPrint();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex("[ -~]{19}[0-9]+[ -~]{36}\n"))) << out;
    EXPECT_EQ(VELMModelFlagGet(), 0);
    EXPECT_EQ(VELMModelFlagGet(), 0);
}

TEST(SysBios, OpensTheDeviceUnderTheSystemRoot)
{
    Sandbox sb;
    errno = 0;
    EXPECT_EQ(VELMBiosOpen(), -1);
    EXPECT_EQ(errno, ENOENT);
    sb.Write("/dev/velmbios", "board");
    int fd = VELMBiosOpen();
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    EXPECT_EQ(read(fd, buf, 5), 5);
    EXPECT_STREQ(buf, "board");
    // The read left the offset at 5, the end of the file, so the byte lands after "board" and the
    // final content shows that opening did not truncate.
    EXPECT_EQ(write(fd, "!", 1), 1) << "opened for writing too";
    close(fd);
    EXPECT_EQ(sb.Read("/dev/velmbios"), "board!");
}

TEST(SysMemInfo, ReadsTheFourFiguresByFieldName)
{
    Sandbox sb;
    // A current kernel's order: MemAvailable comes before Buffers, SwapCached after Cached.
    sb.Write("/proc/meminfo",
             "MemTotal:        8048576 kB\nMemFree:          123456 kB\n"
             "MemAvailable:    4000000 kB\nBuffers:           65432 kB\n"
             "Cached:          2345678 kB\nSwapCached:            9 kB\n");
    uint32_t mem[4] = {1, 1, 1, 1};
    ASSERT_EQ(VELMSystemMemInfoGet(mem), 0);
    EXPECT_EQ(mem[VELM_MEM_TOTAL], 8048576u);
    EXPECT_EQ(mem[VELM_MEM_FREE], 123456u);
    EXPECT_EQ(mem[VELM_MEM_BUFFERS], 65432u);
    EXPECT_EQ(mem[VELM_MEM_CACHED], 2345678u);

    // Each text breaks one rule: SwapCached must not pass for Cached, 4294967296 is one more than
    // a uint32_t holds, and "Cached: 23" without its unit and newline may be a truncated number.
    struct Case { const char *what, *text; } bad[] = {
        {"field missing", "MemTotal: 1 kB\nMemFree: 2 kB\nBuffers: 3 kB\nSwapCached: 4 kB\n"},
        {"beyond 32 bits", "MemTotal: 4294967296 kB\nMemFree: 2 kB\nBuffers: 3 kB\nCached: 4 kB\n"},
        {"empty", ""},
        {"last line cut short", "MemTotal: 1 kB\nMemFree: 2 kB\nBuffers: 3 kB\nCached: 23"},
    };
    for (const auto &c : bad) {
        sb.Write("/proc/meminfo", c.text);
        EXPECT_EQ(VELMSystemMemInfoGet(mem), -1) << c.what;
    }
    unlink(sb.Path("/proc/meminfo").c_str());
    velmtest::LogCapture log;
    EXPECT_EQ(VELMSystemMemInfoGet(mem), -1);
    EXPECT_TRUE(log.Contains("Fail to read meminfo"));
    EXPECT_EQ(VELMSystemMemInfoGet(nullptr), -1);
    EXPECT_TRUE(log.Contains("Bad parameters"));
}
