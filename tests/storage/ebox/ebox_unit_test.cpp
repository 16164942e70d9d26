// Unit handles: which chip of a four-chip unit serves each dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebox_fixture.hpp"

namespace {

using eboxtest::ListPtr;

// The unit pointer leads into the head entry of the list that units owns, so it is valid only
// while units holds that list. The tests use it without freeing it.
class EBoxUnit : public eboxtest::EBoxTest {
protected:
    // A ZT2805 unit on hosts 2 (master), 3, 4, 5; three disks per chip.
    void SetUp() override
    {
        EBoxTest::SetUp();
        Support();
        const char *lists[] = {"/dev/sdb,/dev/sdc,/dev/sdd", "/dev/sde,/dev/sdf,/dev/sdg",
                               "/dev/sdh,/dev/sdi,/dev/sdj", "/dev/sdk,/dev/sdl,/dev/sdm"};
        // The loop index is also the "EMID", so chain order equals host order here. Disk numbers
        // of the unit count from 0 across the chain: host2 has 0 to 2, host3 3 to 5, host4 6 to 8
        // and host5 9 to 11.
        for (int i = 0; i < 4; ++i) {
            Chip(2 + i, "0x3726", std::to_string(i), "ZT2805", lists[i], {{"sata_host", "1"}});
            // Each simulated chip gets its own table in which these four words answer zero. It has
            // to be there before a dispatcher reads from the chip.
            Table(2 + i, "180 0\n300 0\n200 0\n280 0\n");
        }
        EBOX_HOST_INFO *list = nullptr;
        EXPECT_EQ(VELMEBoxHostInfoEnum(&list), 1);
        units.reset(list);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // null unit.
        ASSERT_TRUE(units);
        unit = &units->handle;
    }
    // Expects the node to still hold "error_handle=no"; the 15 is the length of that text. The
    // other keys stay as they were, so the chip keeps its disks and its place.
    void InError(int host)
    {
        std::string info = sb.Read(HostPath(host) + "velm_pm_info");
        size_t at = info.find("error_handle=no");
        sb.Write(HostPath(host) + "velm_pm_info", info.replace(at, 15, "error_handle=yes"));
    }
    // Merges only neighbouring writes to the same host. A host that is written, left and written
    // again appears twice, so the result shows the order in which the chips were visited.
    std::vector<std::string> Hosts() const
    {
        std::vector<std::string> out;
        for (const eboxtest::Write &w : Journal())
            if (out.empty() || out.back() != w.host)
                out.push_back(w.host);
        return out;
    }
    ListPtr units;
    EBOX_HANDLE *unit = nullptr;
};

TEST_F(EBoxUnit, DiskLedReachesTheChipThatHoldsTheDisk)
{
    // Forgets what was written before, so the journal holds only the words of the next call.
    ClearJournal();
    ASSERT_EQ(VELMEBoxUnitLedDiskStatusControl(unit, EBOX_LED_DISK_ON, 7), 1);
    EXPECT_EQ(Hosts(), (std::vector<std::string>{"host4"}));
    EXPECT_EQ(Words().back(), 0x2u);  // disk 1 of the third chip
    ClearJournal();
    // Twelve disks are numbered 0 to 11, so 12 is the first number past the end: the call fails
    // and no chip is written to.
    EXPECT_EQ(VELMEBoxUnitLedDiskStatusControl(unit, EBOX_LED_DISK_ON, 12), 0);
    EXPECT_TRUE(Words().empty());
    EXPECT_EQ(unit->MaxDiskGet(unit), 12);
}

TEST_F(EBoxUnit, ChipInErrorKeepsItsPlaceInTheNumbering)
{
    // Host 3 holds disks 3 to 5. If a chip in error were left out of the count, disk 7 would move
    // from host4 to host5.
    InError(3);
    ClearJournal();
    EXPECT_EQ(VELMEBoxUnitLedDiskStatusControl(unit, EBOX_LED_DISK_ON, 4), 1);  // the chip in error
    EXPECT_TRUE(Words().empty());
    ASSERT_EQ(VELMEBoxUnitLedDiskStatusControl(unit, EBOX_LED_DISK_ON, 7), 1);
    EXPECT_EQ(Hosts(), (std::vector<std::string>{"host4"}));
    velmtest::LogCapture log;
    // One chip whose count can't be read fails the whole count; there is no partial sum.
    EXPECT_EQ(VELMEBoxUnitDiskCountGet(unit), -1);
    EXPECT_TRUE(log.Contains("failed to get disk number of host 3"));
    int inError = 0;
    // The call itself succeeds, and a single chip in error is enough to report the unit as in
    // error.
    EXPECT_EQ(VELMEBoxUnitErrorProcessGet(unit, &inError), 1);
    EXPECT_EQ(inError, 1);
}

TEST_F(EBoxUnit, WalksAndFirstChipDispatchers)
{
    ClearJournal();
    // This dispatcher visits the whole chain in order, while the fan control below writes to the
    // first chip only.
    EXPECT_EQ(VELMEBoxUnitLedDiskStatusAllControl(unit, EBOX_LED_DISK_ON), 1);
    EXPECT_EQ(Hosts(), (std::vector<std::string>{"host2", "host3", "host4", "host5"}));
    ClearJournal();
    EXPECT_EQ(VELMEBoxUnitFanControl(unit, 1), 1);
    EXPECT_EQ(Hosts(), (std::vector<std::string>{"host2"}));
    EXPECT_STREQ(VELMEBoxUnitUniqueGet(unit), "Velmaris-ZT2805");
    EXPECT_EQ(VELMEBoxUnitFanNumGet(unit), 4);
    EXPECT_EQ(VELMEBoxUnitIsPowerOn(unit, nullptr), 1);
    // For this unit 4 becomes 0x200, which is 4 shifted left by seven bits. Without a unit the
    // number comes back unchanged, as the 9 in the null test shows.
    EXPECT_EQ(VELMEBoxUnitGpioRegEncode(unit, 4), 0x200u);
    int state = 0;
    EXPECT_EQ(VELMEBoxUnitRedundantPowerStatGet(unit, &state), 0);
    EXPECT_EQ(VELMEBoxUnitLedDiskLight(unit, 1), 1);  // no chip has the slot
    EXPECT_EQ(VELMEBoxUnitIsSupportPowerBtnDisable(unit), 0);
    EXPECT_EQ(VELMEBoxUnitDeepSleepLedCtl(unit, 1), 1);
    EXPECT_EQ(VELMEBoxUnitPowerBtnDisableSet(unit, 1), 0);
    EXPECT_EQ(VELMEBoxUnitSwitchModeGet(unit), -1);
    // Starts at 1, so that the 0 checked afterwards must have been written by the call.
    int inError = 1;
    EXPECT_EQ(VELMEBoxUnitErrorProcessGet(unit, &inError), 1);
    EXPECT_EQ(inError, 0);
    velmtest::LogCapture log;
    // Both calls report success on a unit, and the message in the log is the only sign that they
    // are not meant to be used at this level.
    EXPECT_EQ(VELMEBoxUnitWait(unit), 1);
    EXPECT_EQ(VELMEBoxUnitSignal(unit), 1);
    EXPECT_TRUE(log.Contains("This function should not be called!!!"));
}

TEST_F(EBoxUnit, DiskListOfTheWholeUnit)
{
    // The full list takes 12 names of 8 characters, 11 commas and a terminator, 108 bytes in all.
    // With 64 bytes the call fails instead of delivering part of the list.
    char small[64];
    ClearJournal();
    EXPECT_EQ(VELMEBoxUnitDiskPathGet(unit, small, sizeof(small)), 0);
    char buf[256];
    ASSERT_EQ(VELMEBoxUnitDiskPathGet(unit, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "/dev/sdb,/dev/sdc,/dev/sdd,/dev/sde,/dev/sdf,/dev/sdg,/dev/sdh,/dev/sdi,/dev/sdj,"
                      "/dev/sdk,/dev/sdl,/dev/sdm");
    EXPECT_EQ(VELMEBoxHasDeviceList(unit), 1);
    char id[32];
    EXPECT_EQ(unit->DeviceIdGet(unit, id, sizeof(id)), 1);
    EXPECT_STREQ(id, "0x3726");
}

TEST_F(EBoxUnit, NullUnitAndMissingChips)
{
    VLIBCErrSet(0);
    EXPECT_EQ(VELMEBoxUnitPowerBtnDisableSet(nullptr, 1), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // The answer to a null unit differs between the dispatchers: 0, -1, 1, "Unknown" or the
    // argument itself. A caller can't test for one common failure value.
    EXPECT_EQ(VELMEBoxUnitIsSupportPowerBtnDisable(nullptr), -1);
    EXPECT_EQ(VELMEBoxUnitDeepSleepLedCtl(nullptr, 1), 0);
    EXPECT_EQ(VELMEBoxUnitLedDiskLight(nullptr, 1), 0);
    velmtest::LogCapture log;
    EXPECT_EQ(VELMEBoxUnitPsuBuzzerMute(nullptr), -1);
    EXPECT_EQ(VELMEBoxUnitRedundantPowerStatGet(unit, nullptr), -1);
    EXPECT_TRUE(log.Contains("Wrong parameter"));
    EXPECT_EQ(VELMEBoxUnitDiskCountGet(nullptr), -1);
    EXPECT_EQ(VELMEBoxUnitIsPowerOn(nullptr, nullptr), -1);
    EXPECT_EQ(VELMEBoxUnitFanSpeedGet(nullptr), 1);
    EXPECT_STREQ(VELMEBoxUnitUniqueGet(nullptr), "Unknown");
    EXPECT_EQ(VELMEBoxUnitGpioRegEncode(nullptr, 9), 9u);
    int inError = 5;
    // With no chips to ask, the call returns success and leaves the output alone, so the caller's
    // starting value of 5 survives.
    EXPECT_EQ(VELMEBoxUnitErrorProcessGet(nullptr, &inError), 1);
    EXPECT_EQ(inError, 5);
    // The head handle lives on the stack and only the chain behind it is allocated. That is why
    // the chain alone is freed below, starting at bare.pNext.
    EBOX_HANDLE bare;
    ASSERT_EQ(VELMEBoxUnitHandleGet(HostPath(2).c_str(), &bare, 2), 1);
    ASSERT_NE(bare.pNext, nullptr);  // allocated, not yet built
    // On a chain that is not yet built the power control fails, while the deep sleep LED call
    // still reports success.
    EXPECT_EQ(VELMEBoxUnitPowerControl(&bare, 1), 0);
    EXPECT_EQ(VELMEBoxUnitDeepSleepLedCtl(&bare, 1), 1);
    EXPECT_EQ(VELMEBoxUnitIsSupportPowerBtnDisable(&bare), 0);
    VELMEBoxHandleChainFree(bare.pNext);
    // A device id of neither family makes the building of the handle fail.
    Host(9, {{"deviceid", "0x1234"}});
    EXPECT_EQ(VELMEBoxUnitHandleGet(HostPath(9).c_str(), &bare, 9), 0);
}

TEST_F(EBoxUnit, PowerButtonUnitsSupportItsDisable)
{
    Chip(7, "0x3826", "0", "ZM705", "/dev/sdx");
    Chip(8, "0x3726", "0", "ZT607", "/dev/sdy");
    EBOX_HOST_INFO *list = nullptr;
    // The four chips of the set-up count as one unit, and hosts 7 and 8 add one each.
    EXPECT_EQ(VELMEBoxHostInfoEnum(&list), 3);
    ListPtr all(list);
    int found = 0;
    // Units are picked by host number, so the test doesn't depend on their order. The counter
    // rises only if the unit is present and answers as expected, so a missing unit fails the test
    // as well.
    for (EBOX_HOST_INFO *u = list; u; u = u->pNext) {
        if (u->hostNo == 7)
            found += VELMEBoxUnitIsSupportPowerBtnDisable(&u->handle) == 1;
        if (u->hostNo == 8)
            found += VELMEBoxUnitIsSupportPowerBtnDisable(&u->handle) == 0;
    }
    EXPECT_EQ(found, 2);
}

}  // namespace
