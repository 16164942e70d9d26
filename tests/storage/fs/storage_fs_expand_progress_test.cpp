#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "sandbox.hpp"
#include "velm/fs.h"

using velmtest::Sandbox;

namespace {

// A process listing that shows, or does not show, a running resize.
void FakePs(const Sandbox &sb, bool resizeRuns)
{
    std::string body = "echo '  PID USER  COMMAND'\necho '    1 root  init'\n";
    if (resizeRuns)
        body += "echo ' 4242 root  resize2fs -p /dev/vg1/volume_1'\n";
    sb.Script("/bin/ps", body);
}

TEST(StorageFSExpandProgress, ReportsThePercentageOfARunningResize)
{
    // A file without text yet, or with text that is no number, reads as 0 percent.
    const struct {
        const char *text;
        float percent;
    } cases[] = {{"42.5", 42.5f}, {"7\n", 7.0f}, {"", 0.0f}, {"wait", 0.0f}};
    for (auto &c : cases) {
        Sandbox sb;
        FakePs(sb, true);
        sb.Write("/tmp/resize2fs.progress.vg1.volume_1", c.text);
        float percent = -1;
        PLATClockVirtual(0);
        int result = VELMFSExpandProgress("/dev/vg1/volume_1", &percent);
        unsigned long pauses = PLATPauseCount();
        PLATClockReal();
        ASSERT_EQ(result, 0) << c.text;
        EXPECT_FLOAT_EQ(percent, c.percent) << c.text;
        EXPECT_EQ(pauses, 0u) << c.text << ": answered at the first look";
    }
}

// Without resize2fs, and with resize2fs running but no readable progress file,
// the poll gives up after four one-second waits (five looks).
struct BoundCase {
    const char *name;
    bool runs;
    const char *file;  // nullptr: no progress file
};

void PrintTo(const BoundCase &c, std::ostream *os) { *os << c.name; }

// The one-second waits go through the stand-in's pause, counted on its virtual clock
// instead of slept, so the bound is exact whatever the machine's load.
class StorageFSExpandProgressBound : public ::testing::TestWithParam<BoundCase> {
protected:
    void SetUp() override { PLATClockVirtual(0); }
    void TearDown() override { PLATClockReal(); }
};

TEST_P(StorageFSExpandProgressBound, EndsWithinTheBoundWhenNoPercentageCanBeRead)
{
    const BoundCase &c = GetParam();
    Sandbox sb;
    FakePs(sb, c.runs);
    if (c.file)
        sb.Write("/tmp/resize2fs.progress.md2", c.file);
    float percent = -1;
    velmtest::LogCapture log;
    EXPECT_EQ(VELMFSExpandProgress("/dev/md2", &percent), -1);
    EXPECT_EQ(log.Contains("percent is illegal after fget and atof"), c.file && c.runs);
    EXPECT_EQ(percent, 0.0f);
    EXPECT_EQ(PLATPauseCount(), 4u);
    EXPECT_EQ(PLATPauseTotalMs(), 4000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StorageFSExpandProgressBound,
                         ::testing::Values(BoundCase{"NoResize", false, "50"},
                                           BoundCase{"NoFile", true, nullptr},
                                           BoundCase{"NegativePercent", true, "-3"},
                                           BoundCase{"NotANumber", true, "nan"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StorageFSExpandProgress, RefusesMissingArguments)
{
    float percent;
    EXPECT_EQ(VELMFSExpandProgress(nullptr, &percent), -1);
    EXPECT_EQ(VELMFSExpandProgress("/dev/md2", nullptr), -1);
}

}  // namespace
