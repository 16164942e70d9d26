// The power schedule file: packing, reading a section and rewriting one section.
#include <sys/stat.h>

#include <string>

#include "power_fixture.hpp"

using velmtest::Entry;

namespace {

// The file under test has two headed sections with one decimal number per entry. A number packs
// enabled from bit 24, the weekday mask from bit 16, the hour from bit 8 and the minute from bit
// 0.
class PowerScheduleFile : public velmtest::PowerTest {
protected:
    std::string File() { return sb.Read(VELM_POWER_SCHED_CONF); }
};

// Values too wide for their field lose their high bits instead of being refused: 3 becomes 1, 0xFF
// becomes 127, 40 becomes 8 (five bits) and 70 becomes 6 (six bits).
TEST_F(PowerScheduleFile, PackingKeepsTheFieldWidths)
{
    uint32_t packed = 0;
    ASSERT_EQ(AutoPowerFieldSet(&packed, VELM_POWER_FIELD_ENABLED, 3), 0);
    ASSERT_EQ(AutoPowerFieldSet(&packed, VELM_POWER_FIELD_WEEKDAY, 0xFF), 0);
    ASSERT_EQ(AutoPowerFieldSet(&packed, VELM_POWER_FIELD_HOUR, 40), 0);
    ASSERT_EQ(AutoPowerFieldSet(&packed, VELM_POWER_FIELD_MINUTE, 70), 0);
    EXPECT_EQ(packed, (1u << 24) | (127u << 16) | (8u << 8) | 6u);
    // Setting a field again must clear its old bits first. Merely or-ing 23 onto the stored 8
    // would read back as 31.
    ASSERT_EQ(AutoPowerFieldSet(&packed, VELM_POWER_FIELD_HOUR, 23), 0);
    EXPECT_EQ(AutoPowerFieldGet(packed, VELM_POWER_FIELD_ENABLED), 1);
    EXPECT_EQ(AutoPowerFieldGet(packed, VELM_POWER_FIELD_WEEKDAY), 127);
    EXPECT_EQ(AutoPowerFieldGet(packed, VELM_POWER_FIELD_HOUR), 23);
    EXPECT_EQ(AutoPowerFieldGet(packed, VELM_POWER_FIELD_MINUTE), 6);
    // Reading does not narrow the way setting does: the whole top byte 0xAA comes back, although
    // only one bit can be set there.
    EXPECT_EQ(AutoPowerFieldGet(0xAABBCCDD, VELM_POWER_FIELD_ENABLED), 0xAA);
    EXPECT_EQ(AutoPowerFieldGet(packed, 4), -1);
    EXPECT_EQ(AutoPowerFieldSet(&packed, -1, 1), -1);
    EXPECT_EQ(AutoPowerFieldSet(nullptr, 0, 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(PowerScheduleFile, SetWritesBothSectionsAndGetReadsThemBack)
{
    VELM_POWER_SCHED on[] = {Entry(1, 0x02, 0, 30), Entry(0, 127, 7, 5)};
    // The result counts the entries of both sections after the rewrite, not just those passed in:
    // 2 here, then 2 + 1 = 3 once the other section is filled.
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, 2, on), 2);
    // The two numbers are 16908318 and 8324869. The section without entries still gets its header,
    // which matters because a file lacking the header reads as an error.
    EXPECT_EQ(File(), "[Power On schedule]\n" + std::to_string((1 << 24) | (2 << 16) | 30) + "\n" +
                          std::to_string((127 << 16) | (7 << 8) | 5) + "\n[Power Off schedule]\n");
    VELM_POWER_SCHED off[] = {Entry(1, 0x41, 23, 59)};
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_OFF, 1, off), 3);
    VELM_POWER_SCHED got[4];
    ASSERT_EQ(VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, 4, got), 2);
    EXPECT_EQ(got[0].enabled, 1);
    EXPECT_EQ(got[0].weekdayMask, 0x02);
    EXPECT_EQ(got[1].hour, 7);
    EXPECT_EQ(got[1].minute, 5);
    ASSERT_EQ(VELMAutoPowerConfGet(VELM_POWER_SECTION_OFF, 4, got), 1);
    EXPECT_EQ(got[0].weekdayMask, 0x41);
    EXPECT_EQ(got[0].hour, 23);
    // Two entries are stored, but the caller's room for one limits the result.
    EXPECT_EQ(VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, 1, got), 1);
}

TEST_F(PowerScheduleFile, ReaderSkipsNonNumbersAndStopsAtTheNextHeader)
{
    // 16908288 is (1 << 24) | (2 << 16), the only line of its section that counts; "abc" and "-1"
    // are skipped, and the blanks after the header do no harm. The 5 lies under a repeated header,
    // so it belongs to neither result: the other section is read from its first header and ends at
    // the next one.
    sb.Write(VELM_POWER_SCHED_CONF, "# saved\n[Power Off schedule]\n16777216\nx\n\n"
                                    "[Power On schedule]  \nabc\n16908288\n-1\n[Power Off schedule]\n5\n");
    VELM_POWER_SCHED got[8];
    ASSERT_EQ(VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, 8, got), 1);
    EXPECT_EQ(got[0].enabled, 1);
    EXPECT_EQ(got[0].weekdayMask, 2);
    ASSERT_EQ(VELMAutoPowerConfGet(VELM_POWER_SECTION_OFF, 8, got), 1);
    EXPECT_EQ(got[0].enabled, 1);
    // Three cases to keep apart: a file without the wanted header is an error (-1), no file at all
    // is an empty schedule (0), and a path that cannot be read as a file, here a directory, is an
    // error again.
    sb.Write(VELM_POWER_SCHED_CONF, "[Power Off schedule]\n5\n");
    EXPECT_EQ(VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, 8, got), -1);
    unlink(sb.Path(VELM_POWER_SCHED_CONF).c_str());
    EXPECT_EQ(VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, 8, got), 0);
    sb.Mkdir(VELM_POWER_SCHED_CONF);
    EXPECT_EQ(VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, 8, got), -1);
    EXPECT_EQ(VELMAutoPowerConfGet(2, 8, got), -1);
    EXPECT_EQ(VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, 8, nullptr), -1);
}

TEST_F(PowerScheduleFile, RewriteKeepsTheFirstHundredOfTheOtherSectionAndTheFilesMode)
{
    std::string text = "[Power On schedule]\n";
    for (int i = 0; i < 105; ++i)
        text += std::to_string((1 << 24) | (1 << 16) | (i % 24) << 8 | (i % 60)) + "\n";
    sb.Write(VELM_POWER_SCHED_CONF, text + "[Power Off schedule]\n", 0600);
    VELM_POWER_SCHED off[] = {Entry(1, 127, 1, 2)};
    // Of the 105 stored entries 100 survive, and the new one makes 101.
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_OFF, 1, off), 101);
    VELM_POWER_SCHED got[VELM_POWER_SCHED_MAX + 5];
    EXPECT_EQ(VELMAutoPowerConfGet(VELM_POWER_SECTION_ON, VELM_POWER_SCHED_MAX + 5, got), 100);
    // Entry 99 has minute 39, which shows that the first hundred were kept; the last hundred would
    // end with entry 104 and minute 44.
    EXPECT_EQ(got[99].minute, 99 % 60);
    struct stat st;
    ASSERT_EQ(stat(sb.Path(VELM_POWER_SCHED_CONF).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(sb.List("/etc").size(), 2u);  // the schedule and the settings, no temporary
}

TEST_F(PowerScheduleFile, OversizedCountsAndFailedWritesLeaveTheFile)
{
    // One element more than the limit, so the oversized count below is refused for its size while
    // the array really holds that many. All-zero entries are valid and are written like others.
    VELM_POWER_SCHED many[VELM_POWER_SCHED_MAX + 1] = {};
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, VELM_POWER_SCHED_MAX, many), 100);
    std::string before = sb.Read(VELM_POWER_SCHED_CONF);
    EXPECT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, VELM_POWER_SCHED_MAX + 1, many), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, -1, many), -1);
    EXPECT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, 1, nullptr), -1);
    EXPECT_EQ(VELMAutoPowerConfSet(5, 1, many), -1);
    // None of the four refused calls may have touched the file, so the arguments must be checked
    // before anything is written.
    EXPECT_EQ(sb.Read(VELM_POWER_SCHED_CONF), before);
    /* Without its folder the temporary file cannot be made. */
    rename(sb.Path("/etc").c_str(), sb.Path("/etc.moved").c_str());
    EXPECT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_OFF, 1, many), -1);
}

}  // namespace
