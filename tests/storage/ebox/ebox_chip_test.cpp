// Chip handles: slot filling, register encoding, node protocols, the output image and
// every chip operation against simulated chips.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ebox_fixture.hpp"
#include "planted_others.hpp"
#include "velm/storage_err.h"

namespace {

using eboxtest::HandlePtr;

// Packs which operations a handle offers into one word: bit i is set when slot i of the list holds
// a function. It shows presence only, so a slot filled with the wrong function passes unnoticed,
// and tests that care compare the pointer itself.
unsigned SlotMask(const EBOX_HANDLE *h)
{
    // The order here defines the numbers used in the Bits() lists below: GpioRegEncode is 0,
    // WhichFanErr is 5, LedDiskLight is 29. Inserting a slot in the middle shifts the later
    // numbers, so a new one belongs at the end, together with the loop bound of 30.
    const void *const slots[] = {
        (void *)h->GpioRegEncode, (void *)h->GpioDataEncode, (void *)h->ReadGpio, (void *)h->WriteGpio,
        (void *)h->IsPowerOn, (void *)h->WhichFanErr, (void *)h->FanSpeedGet, (void *)h->UniqueGet,
        (void *)h->PowerControl, (void *)h->LedRaidReadyControl, (void *)h->LedDiskStatusControl,
        (void *)h->LedDiskStatusAllControl, (void *)h->FanControl, (void *)h->VendorIdGet,
        (void *)h->DeviceIdGet, (void *)h->RedundantPowerStatGet, (void *)h->DeviceListGet,
        (void *)h->ErrorProcessGet, (void *)h->HasDeviceList, (void *)h->MaxDiskGet, (void *)h->FanNumGet,
        (void *)h->Wait, (void *)h->Signal, (void *)h->PsuBuzzerMute, (void *)h->PowerBtnDisableSet,
        (void *)h->IsPowerBtnDisabled, (void *)h->IsSupportPowerBtnDisable, (void *)h->SwitchModeGet,
        (void *)h->DeepSleepLedCtl, (void *)h->LedDiskLight};
    unsigned mask = 0;
    for (unsigned i = 0; i < 30; ++i)
        mask |= slots[i] ? 1u << i : 0u;
    return mask;
}

// Turns slot numbers into the mask that SlotMask() would give for them; Bits({0, 2}) is 0x5.
constexpr unsigned Bits(std::initializer_list<int> slots)
{
    unsigned m = 0;
    for (int s : slots)
        m |= 1u << s;
    return m;
}

// Slots 1 (GpioDataEncode) and 26 (IsSupportPowerBtnDisable) appear in none of these groups, so
// the test expects them to stay null for each model in the table.
constexpr unsigned kCommon = Bits({0, 2, 3, 4, 7, 10, 11, 13, 14, 16, 17, 18, 19, 21, 22});
// Fan state and speed, power, RAID LED, fan control and fan count: the slots expected on a master
// chip but not on the others of the same unit.
constexpr unsigned kMaster = Bits({5, 6, 8, 9, 12, 20});
// Redundant supply state and buzzer mute, expected just on the masters of the models whose other
// chips have slots too.
constexpr unsigned kMulti = Bits({15, 23});
constexpr unsigned kButton = Bits({24, 25, 27});
constexpr unsigned k9705 = Bits({29});
// The 9705 masters get the button slots whatever the model, while among the 3xxx rows just ZM705
// and ZM309 have them.
constexpr unsigned k9705Master = kButton | Bits({28});

// One model and the handle it must yield: master is the slot mask with EMID 0, other the mask with
// EMID 1. A value of 0 in other means that such a chip still gets a handle, but one without
// operations. disks and fans are checked on the master alone.
struct SlotCase {
    const char *unique;
    const char *deviceId;
    unsigned master, other;
    int disks, fans;
};

// The xq rows repeat the expectations of the name without the suffix, and ZT607, ZM703 and the
// like show that longer names sharing a prefix need not share a row: ZM7 has one fan, ZM705 two
// and the button slots.
const SlotCase kSlotCases[] = {
    {"ZT6", "0x3726", kCommon | kMaster, 0, 4, 1},
    {"ZT607", "0x3826", kCommon | kMaster, 0, 4, 1},
    {"ZM7", "0x3726", kCommon | kMaster, 0, 5, 1},
    {"ZM703", "0x3726", kCommon | kMaster, 0, 5, 1},
    {"ZM705", "0x3826", kCommon | kMaster | kButton, 0, 5, 2},
    {"ZM309", "0x3826", kCommon | kMaster | kButton, 0, 2, 1},
    {"ZT2805", "0x3726", kCommon | kMaster | kMulti, kCommon, 3, 4},
    {"ZT2805xq", "0x3726", kCommon | kMaster | kMulti, kCommon, 3, 4},
    {"ZM2805", "0x3726", kCommon | kMaster | kMulti, kCommon, 3, 4},
    {"ZT609", "0x9705", kCommon | k9705 | kMaster | k9705Master, 0, 4, 3},
    {"ZT2808", "0x9705", kCommon | k9705 | kMaster | k9705Master | kMulti, kCommon | k9705, 3, 4},
    {"ZT2808xq", "0x9705", kCommon | k9705 | kMaster | k9705Master | kMulti, kCommon | k9705, 3, 4},
};

// Adds ready-made chips to the shared fixture. A table line is a select word followed by the
// answer the simulated chip gives to it, both in hexadecimal; a select word that has no line gets
// no answer, and the read fails.
class EBoxChip : public eboxtest::EBoxTest {
protected:
    void SetUp() override
    {
        EBoxTest::SetUp();
        Support();
    }
    // A healthy, powered chip: every register it is asked for answers 0 but those given.
    void Healthy3xxx(int host, const std::string &unique, const std::string &extra = "")
    {
        // The caller's extra lines go before the defaults, so a line such as "200 28" must win
        // over the "200 0" that follows it. Appending them instead would leave the defaults in
        // force.
        Chip(host, "0x3826", "0", unique, "/dev/sdb,/dev/sdc");
        Table(host, extra + "80 0\n180 0\n200 0\n280 0\n300 0\n");
    }
    void Healthy9705(int host, const std::string &unique, const std::string &extra = "")
    {
        Chip(host, "0x9705", "0", unique, "/dev/sdb,/dev/sdc");
        // Unlike the 3xxx chips, where all zeros means switched on, a 9705 needs bit 0x20 in the
        // answer to 0x900 to count as on. Hence 20 and not 0 here.
        Table(host, extra + "500 0\n900 20\nd00 0\n1100 0\n");
    }
    // Marks an existing chip as being in error by editing its info node in place. Handles taken
    // earlier must notice it, so the operations have to consult the node at call time and not a
    // copy made with the handle. The ASSERT leaves just this helper; the calling test goes on.
    void InError(int host)
    {
        std::string info = sb.Read(HostPath(host) + "velm_pm_info");
        size_t at = info.find("error_handle=no");
        ASSERT_NE(at, std::string::npos);
        // 15 is the length of "error_handle=no"; the text after it stays as it was.
        sb.Write(HostPath(host) + "velm_pm_info", info.replace(at, 15, "error_handle=yes"));
    }
};

TEST_F(EBoxChip, SlotsFollowFamilyRoleAndModel)
{
    for (const SlotCase &c : kSlotCases) {
        for (const char *emid : {"0", "1"}) {
            Chip(2, c.deviceId, emid, c.unique, "/dev/sdb");
            HandlePtr h = Handle(2);
            // EMID 0 is the master; other values select the second mask.
            unsigned expect = emid[0] == '0' ? c.master : c.other;
            EXPECT_EQ(SlotMask(h.get()), expect) << c.unique << " EMID " << emid;
            EXPECT_EQ(h->hostNo, 2);
            EXPECT_EQ(std::string(h->szInfoPath), HostPath(2) + "velm_pm_info");
            EXPECT_EQ(std::string(h->szGpioPath), HostPath(2) + "velm_pm_gpio");
            EXPECT_GE(h->Semid, 0);
            // The disk and fan counts are not asked of a non-master: the fan count slot belongs to
            // the master group, and for single-chip models the disk count slot is null as well.
            if (emid[0] != '0')
                continue;
            EXPECT_EQ(VELMEBoxMaxDiskGet(h.get()), c.disks) << c.unique;
            EXPECT_EQ(VELMEBoxFanNumGet(h.get()), c.fans) << c.unique;
        }
    }
    // ZM309 and ZM705 have the same WhichFanErr bit in the mask, so the function behind it is
    // compared here: the single-fan test for one fan, the mask-building one for two.
    Chip(2, "0x3826", "0", "ZM309", "/dev/sdb");
    EXPECT_EQ(Handle(2)->WhichFanErr, VELMEBox3xxxOneFanErr);
    Chip(2, "0x3826", "0", "ZM705", "/dev/sdb");
    EXPECT_EQ(Handle(2)->WhichFanErr, VELMEBox3xxxWhichFanErr);
}

TEST_F(EBoxChip, FamilyComesFromTheChipId)
{
    // The family is found by looking for the number inside the id, so prefixes such as "sil" or
    // "x" do no harm. When both families' numbers occur, as in "3726/9705", the 3xxx functions
    // win; an id with neither gives no handle.
    const struct {
        const char *id;
        int ok;
        void *read;
    } cases[] = {{"sil3826", 1, (void *)VELMEBox3xxxReadGpio}, {"x9705", 1, (void *)VELMEBox9705ReadGpio},
                 {"3726/9705", 1, (void *)VELMEBox3xxxReadGpio}, {"1234", 0, nullptr}};
    for (const auto &c : cases) {
        Chip(2, c.id, "0", "ZT2808", "/dev/sdb");
        EBOX_HANDLE h;
        EXPECT_EQ(VELMEBoxHandleGet(HostPath(2).c_str(), &h, 2), c.ok) << c.id;
        if (c.ok) {
            EXPECT_EQ((void *)h.ReadGpio, c.read) << c.id;
        }
    }
    EBOX_HANDLE h;
    Host(3, {{"deviceid", "0x3726"}, {"velm_device_list", "/dev/sdb"}});  // no EMID
    EXPECT_EQ(VELMEBoxHandleGet(HostPath(3).c_str(), &h, 3), 0);
    EXPECT_EQ(VELMEBoxHandleGet(nullptr, &h, 3), 0);
    // A host path whose node paths would not fit gives no handle.
    std::string deep = "/" + std::string(4090, 'x') + "/";
    // The path has 1 + 4090 + 1 = 4092 characters, and "velm_pm_info" adds 12, which makes 4104
    // and exceeds the 4096 of Linux's PATH_MAX.
    EXPECT_EQ(VELMEBoxHandleGet(deep.c_str(), &h, 3), 0);
}

TEST_F(EBoxChip, RegisterEncodings)
{
    // For 9705 the word is (reg - 16) << 10: register 20 gives 4 << 10 = 0x1000 and 30 gives 14 <<
    // 10 = 0x3800. 15 and 31 lie just outside and yield 255, the mark for no register. For 3xxx it
    // is reg << 7, so 4 gives 0x200. The null handle shows that the encoders work from the number
    // alone.
    const struct {
        unsigned (*fn)(EBOX_HANDLE *, int);
        int reg;
        unsigned word;
    } cases[] = {{VELMEBox9705GpioRegEncode, 15, 255}, {VELMEBox9705GpioRegEncode, 31, 255},
                 {VELMEBox9705GpioRegEncode, 16, 0},   {VELMEBox9705GpioRegEncode, 20, 0x1000},
                 {VELMEBox9705GpioRegEncode, 30, 0x3800}, {VELMEBox3xxxGpioRegEncode, 4, 0x200},
                 {VELMEBox3xxxGpioRegEncode, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(c.fn(nullptr, c.reg), c.word) << c.reg;
}

TEST_F(EBoxChip, NodeProtocolsOfBothFamilies)
{
    Healthy9705(2, "ZT609");
    HandlePtr h = Handle(2);
    unsigned value = 0;
    ASSERT_EQ(VELMEBoxGpioInfoGet(18, h.get(), &value, 1), 1);
    EXPECT_EQ(value, 0x20u);
    // Register 18 encodes to 0x800. A 9705 read frames its strobe with two idle words that have
    // both 0x300 bits set: 0x800 | 0x300 = 0xB00, then 0x900 with 0x200 dropped, then 0xB00 again.
    // The answer 20 belongs to the middle word.
    EXPECT_EQ(Words(), (std::vector<unsigned>{0xB00, 0x900, 0xB00}));
    ClearJournal();
    ASSERT_EQ(VELMEBoxGpioInfoSet(20, h.get(), 0x1004, 1), 1);
    // A write uses the same three steps but drops 0x100 in the middle: 0x1004 goes out as 0x1304,
    // 0x1204, 0x1304. The data bits stay the same throughout, so they are steady around the
    // strobe.
    EXPECT_EQ(Words(), (std::vector<unsigned>{0x1304, 0x1204, 0x1304}));
    ClearJournal();
    EXPECT_EQ(VELMEBox9705ReadGpio(h.get(), 31, &value), 0);  // selects no register
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    EXPECT_TRUE(Words().empty());

    Healthy3xxx(3, "ZM705", "100 1f\n");
    HandlePtr c = Handle(3);
    ASSERT_EQ(VELMEBoxGpioInfoGet(2, c.get(), &value, 0), 1);
    EXPECT_EQ(value, 0x1Fu);
    ASSERT_EQ(VELMEBoxGpioInfoSet(0, c.get(), 0x1F, 0), 1);
    // The 3xxx protocol has no strobe. A read writes just the select word, 2 << 7 = 0x100, and
    // then reads the node; an output is written as it is, in one word.
    EXPECT_EQ(Words(), (std::vector<unsigned>{0x100, 0x1F}));
    // Register 0 would encode to select word 0, which is no selection but a plain output word with
    // each line low. The read therefore refuses it as a bad parameter.
    EXPECT_EQ(VELMEBox3xxxReadGpio(c.get(), 0, &value), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(EBoxChip, UnreadableAnswersFailTheRead)
{
    Healthy3xxx(2, "ZM705");
    HandlePtr h = Handle(2);
    unsigned value = 7;
    velmtest::LogCapture log;
    // Register 9 selects with 9 << 7 = 0x480, for which the table has no line.
    EXPECT_EQ(VELMEBoxGpioInfoGet(9, h.get(), &value, 1), 0);  // no answer to the select word
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    EXPECT_TRUE(log.Contains("Read GPIO fail"));
    // Here the chip does answer, but not with a number; both failures end in the same error code.
    Table(2, "200 zz\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMEBox3xxxReadGpio(h.get(), 4, &value), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    // The answer must be a hexadecimal number of 32 bits.
    const struct {
        const char *node;
        int ok;
        unsigned value;
    } answers[] = {{"gpio=0x1f\n", 1, 0x1F}, {"gpio=A0\n", 1, 0xA0}, {"gpio=0x\n", 0, 0},
                   {"gpio=12g\n", 0, 0},   {"gpio=123456789\n", 0, 0}, {"0x1f\n", 0, 0}};
    // The node is written directly, bypassing the simulated chip, to test the parser alone. The
    // "gpio=" prefix is required and 0x is optional, but at least one digit must follow, with
    // nothing else after the digits. Nine digits exceed 32 bits. On failure the caller's value
    // keeps the 0 it was given.
    for (const auto &a : answers) {
        sb.Write(HostPath(2) + "velm_pm_gpio", a.node);
        value = 0;
        EXPECT_EQ(velm::EBoxGpioNodeRead(h.get(), &value), a.ok) << a.node;
        EXPECT_EQ(value, a.value) << a.node;
    }
    sb.Write("/simebox/faults", "fail write host2 *\n");
    EXPECT_EQ(VELMEBox3xxxWriteGpio(h.get(), 1), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    // The family's own write reports failure just by its result and the error code; the log line
    // comes from VELMEBoxGpioInfoSet, which is why the same text is absent here and present after
    // the next call.
    EXPECT_TRUE(log.Contains("Write GPIO fail") == false);
    EXPECT_EQ(VELMEBoxGpioInfoSet(0, h.get(), 1, 0), 0);
    EXPECT_TRUE(log.Contains("Write GPIO fail"));
    EXPECT_EQ(VELMEBoxGpioInfoGet(0, h.get(), &value, 0), 0);
    EXPECT_EQ(VELMEBoxGpioInfoSet(0, nullptr, 1, 0), 0);
}

TEST_F(EBoxChip, OutputImageRebuiltFromTheInputs)
{
    // Master: base register 3 (select 0x180); a non-master of a multi-chip model: 6 (0x300).
    Chip(2, "0x3726", "0", "ZT2805", "/dev/sdb");
    Table(2, "180 7c\n200 18\n280 1c\n");
    Chip(3, "0x3726", "1", "ZT2805", "/dev/sde");
    Table(3, "300 7c\n200 18\n280 1c\n");
    // Both roles must arrive at the same image from the same answers, though they fetch the first
    // one from different registers: 3 << 7 = 0x180 for the master, 6 << 7 = 0x300 for the other
    // chip.
    for (int host : {2, 3}) {
        HandlePtr h = Handle(host);
        int word = 0;
        ClearJournal();
        ASSERT_EQ(VELMEBox3xxxAllInputInfoGet(h.get(), &word), 1) << host;
        EXPECT_EQ(word, 0x9C3F) << host;
        EXPECT_EQ(Words(), (std::vector<unsigned>{host == 2 ? 0x180u : 0x300u, 0x200, 0x280})) << host;
    }
    HandlePtr h = Handle(2);
    ClearJournal();
    ASSERT_EQ(VELMEBox3xxxFanControl(h.get(), 7), 1);  // levels 6 to 9 clear both fan lines
    // An output word carries the whole image, so changing one item means rebuilding the rest from
    // the inputs and writing it back. Against 0x9C3F, fan level 7 clears 0x400 and 0x20, giving
    // 0x981F; the other bits must survive, or a fan change would disturb LEDs.
    EXPECT_EQ(Words().back(), 0x981Fu);
    ClearJournal();
    ASSERT_EQ(VELMEBox3xxxLedDiskStatusControl(h.get(), EBOX_LED_DISK_OFF, 1), 1);
    // 0x9C3F without 0x2, the bit of disk index 1. The fan change made above is not seen here,
    // because the image comes from the table's inputs and not from the last word written.
    EXPECT_EQ(Words().back(), 0x9C3Du);
    // 7e differs from 7c by bit 0x2, which means off. No image can be built then, and the caller's
    // word is reset to 0, not left at 5.
    Table(2, "180 7e\n200 18\n280 1c\n");  // enclosure off
    int word = 5;
    EXPECT_EQ(VELMEBox3xxxAllInputInfoGet(h.get(), &word), 0);
    EXPECT_EQ(word, 0);
}

// Each operation's result on a healthy chip, on a chip in error (which is not touched)
// and for a null handle.
struct OpCase {
    const char *name;
    bool family9705;
    const char *unique;
    std::function<int(EBOX_HANDLE *)> op;
    int healthy, inError, failure;
};

// Folds a return value and an output state into one number for the table: result 1 with state 1
// gives 11, result 2 with state 3 gives 23, and -1 for a null handle gives -10. The preset -9
// shows up when a call returns 1 without writing the state: 10 - 9 = 1, not 11.
int State(EBOX_HANDLE *h, int (*fn)(EBOX_HANDLE *, int *))
{
    int state = -9;
    int n = fn(h, h ? &state : nullptr);
    return n * 10 + (h ? state : 0);
}

// The last three numbers are the results when healthy, in error and without a handle. In error the
// controls mostly claim success with 1, but DeepSleepLedCtl and LedDiskLight return 0. The fan
// speed getters report 6 in error and 1 for null, and the switch mode getters tell the two apart
// as -2 and -1. Callers can depend on these differences, so they are pinned one by one.
const std::vector<OpCase> &OpCases()
{
    static const std::vector<OpCase> cases = {
        {"3xxx/IsPowerOn", false, "ZM705", [](EBOX_HANDLE *h) { return VELMEBox3xxxIsPowerOn(h, nullptr); }, 1, 1, -1},
        {"3xxx/WhichFanErr", false, "ZM705", [](EBOX_HANDLE *h) { return VELMEBox3xxxWhichFanErr(h, nullptr); }, 0, 0, -1},
        {"3xxx/OneFanErr", false, "ZM7", [](EBOX_HANDLE *h) { return VELMEBox3xxxOneFanErr(h, nullptr); }, 0, 0, -1},
        {"3xxx/FanSpeedGet", false, "ZM705", VELMEBox3xxxFanSpeedGet, 4, 6, 1},
        {"3xxx/PowerControl", false, "ZM705", [](EBOX_HANDLE *h) { return VELMEBox3xxxPowerControl(h, 0); }, 1, 1, 0},
        {"3xxx/LedRaidReady", false, "ZM705", [](EBOX_HANDLE *h) { return VELMEBox3xxxLedRaidReadyControl(h, 2); }, 1, 1, 0},
        {"3xxx/LedDiskStatus", false, "ZM705", [](EBOX_HANDLE *h) { return VELMEBox3xxxLedDiskStatusControl(h, 4, 4); }, 1, 1, 0},
        {"3xxx/LedDiskStatusAll", false, "ZM705", [](EBOX_HANDLE *h) { return VELMEBox3xxxLedDiskStatusAllControl(h, 4); }, 1, 1, 0},
        {"3xxx/FanControl", false, "ZM705", [](EBOX_HANDLE *h) { return VELMEBox3xxxFanControl(h, 1); }, 1, 1, 0},
        {"3xxx/RedundantPower", false, "ZT2805", [](EBOX_HANDLE *h) { return State(h, VELMEBox3xxxRedundantPowerStatGet); }, 11, 23, -10},
        {"3xxx/PsuBuzzerMute", false, "ZT2805", VELMEBox3xxxPsuBuzzerMute, 1, 1, 0},
        {"3826/PowerBtnDisableSet", false, "ZM705", [](EBOX_HANDLE *h) { return VELMEBox3826PowerBtnDisableSet(h, 0); }, 1, 1, 0},
        {"3826/IsPowerBtnDisabled", false, "ZM705", VELMEBox3826IsPowerBtnDisabled, 1, 0, -1},
        {"3826/SwitchModeGet", false, "ZM705", VELMEBox3826SwitchModeGet, 1, -2, -1},
        {"9705/IsPowerOn", true, "ZT2808", [](EBOX_HANDLE *h) { return VELMEBox9705IsPowerOn(h, nullptr); }, 1, 1, -1},
        {"9705/WhichFanErr", true, "ZT2808", [](EBOX_HANDLE *h) { return VELMEBox9705WhichFanErr(h, nullptr); }, 0, 0, -1},
        {"9705/FanSpeedGet", true, "ZT2808", VELMEBox9705FanSpeedGet, 5, 6, 1},
        {"9705/PowerControl", true, "ZT2808", [](EBOX_HANDLE *h) { return VELMEBox9705PowerControl(h, 0); }, 1, 1, 0},
        {"9705/LedRaidReady", true, "ZT2808", [](EBOX_HANDLE *h) { return VELMEBox9705LedRaidReadyControl(h, 1); }, 1, 1, 0},
        {"9705/LedDiskStatus", true, "ZT2808", [](EBOX_HANDLE *h) { return VELMEBox9705LedDiskStatusControl(h, 3, 2); }, 1, 1, 0},
        {"9705/LedDiskStatusAll", true, "ZT2808", [](EBOX_HANDLE *h) { return VELMEBox9705LedDiskStatusAllControl(h, 3); }, 1, 1, 0},
        {"9705/FanControl", true, "ZT2808", [](EBOX_HANDLE *h) { return VELMEBox9705FanControl(h, 5); }, 1, 1, 0},
        {"9705/RedundantPower", true, "ZT2808", [](EBOX_HANDLE *h) { return State(h, VELMEBox9705RedundantPowerStatGet); }, 11, 23, -10},
        {"9705/PsuBuzzerMute", true, "ZT2808", VELMEBox9705PsuBuzzerMute, 1, 1, 0},
        {"9705/PowerBtnDisableSet", true, "ZT2808", [](EBOX_HANDLE *h) { return VELMEBox9705PowerBtnDisableSet(h, 1); }, 1, 1, 0},
        {"9705/IsPowerBtnDisabled", true, "ZT2808", VELMEBox9705IsPowerBtnDisabled, 0, 0, -1},
        {"9705/SwitchModeGet", true, "ZT2808", VELMEBox9705SwitchModeGet, 0, -2, -1},
        {"9705/DeepSleepLedCtl", true, "ZT2808", [](EBOX_HANDLE *h) { return VELMEBox9705DeepSleepLedCtl(h, 1); }, 1, 0, 0},
        {"9705/LedDiskLight", true, "ZT2808", [](EBOX_HANDLE *h) { return VELMEBox9705LedDiskLight(h, 0); }, 1, 0, 0},
    };
    return cases;
}

TEST_F(EBoxChip, OperationsHealthyInErrorAndWithoutHandle)
{
    for (const OpCase &c : OpCases()) {
        // 3xxx: register 4 says fan speed 0x8 and supply 1; register 5 button disabled and
        // switch mode. 9705: register 18 on with supply 1; register 20 level 1.
        if (c.family9705)
            Healthy9705(2, c.unique, "900 60\n1100 1\n");
        else
            Healthy3xxx(2, c.unique, "200 28\n280 30\n");
        // The handle is taken while the chip is healthy and kept across InError(), so the second
        // call tests an operation that meets the error on a handle already in use.
        HandlePtr h = Handle(2);
        ClearJournal();
        EXPECT_EQ(c.op(h.get()), c.healthy) << c.name;
        InError(2);
        ClearJournal();
        EXPECT_EQ(c.op(h.get()), c.inError) << c.name;
        EXPECT_TRUE(Words().empty()) << c.name;
        EXPECT_EQ(c.op(nullptr), c.failure) << c.name;
    }
}

TEST_F(EBoxChip, PowerPressesAndTheirHolds)
{
    Healthy3xxx(2, "ZM705");
    HandlePtr h = Handle(2);
    EXPECT_EQ(VELMEBox3xxxPowerControl(h.get(), 1), 0);  // already on: no press
    // One select word for register 4, the state read, and nothing else: a press on a running
    // enclosure would work against the request, so the call returns 0.
    EXPECT_EQ(Words(), (std::vector<unsigned>{0x200}));
    ClearJournal();
    ASSERT_EQ(VELMEBox3xxxPowerControl(h.get(), 0), 1);
    std::vector<eboxtest::Write> j = Journal();
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[1].word, 0x40u);
    EXPECT_EQ(j[2].word, 0u);
    // Writes 1 and 2 are the press (0x40) and its release (0); the time between them is the hold,
    // 7 seconds for switching off. Write 0 is the state read.
    EXPECT_EQ(j[2].us - j[1].us, 7000000u);
    Table(2, "200 2\n");  // off: switching on holds 5 ms
    ClearJournal();
    ASSERT_EQ(VELMEBox3xxxPowerControl(h.get(), 1), 1);
    j = Journal();
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[2].us - j[1].us, 5000u);

    Healthy9705(3, "ZT609");
    HandlePtr n = Handle(3);
    ClearJournal();
    ASSERT_EQ(VELMEBox9705PowerControl(n.get(), 0), 1);
    j = Journal();
    // Each 9705 access takes three words, so state read, press and release make nine. Register 20
    // encodes to 0x1000 and the button is 0x10, hence 0x1310 and 0x1210 for the press. The hold
    // runs from the press's last word, j[5], to the release's first, j[6].
    ASSERT_EQ(j.size(), 9u);  // state read, press, release
    EXPECT_EQ(j[3].word, 0x1310u);
    EXPECT_EQ(j[4].word, 0x1210u);
    EXPECT_EQ(j[6].word, 0x1300u);
    EXPECT_EQ(j[6].us - j[5].us, 7000000u);
}

TEST_F(EBoxChip, BuzzerPulsesTenMicroseconds)
{
    Chip(2, "0x3726", "0", "ZT2805", "/dev/sdb");
    Table(2, "180 0\n200 0\n280 0\n");
    HandlePtr h = Handle(2);
    ClearJournal();
    ASSERT_EQ(VELMEBox3xxxPsuBuzzerMute(h.get()), 1);
    std::vector<eboxtest::Write> j = Journal();
    ASSERT_EQ(j.size(), 6u);
    EXPECT_EQ(j[3].word, 0u);
    EXPECT_EQ(j[4].word, 0x2000u);
    EXPECT_EQ(j[5].word, 0u);
    EXPECT_EQ(j[4].us - j[3].us, 10u);
    EXPECT_EQ(j[5].us - j[4].us, 10u);
    Healthy9705(3, "ZT2808", "500 3f\n");
    HandlePtr n = Handle(3);
    ClearJournal();
    ASSERT_EQ(VELMEBox9705PsuBuzzerMute(n.get()), 1);
    // The first three words read register 17, which answers 3f. The buzzer line is 0x20, so the
    // low words carry 1f and the high ones 3f; the lower five bits, which hold disk LEDs, are kept
    // through the pulse.
    EXPECT_EQ(Words(), (std::vector<unsigned>{0x700, 0x500, 0x700, 0x71f, 0x61f, 0x71f, 0x73f, 0x63f, 0x73f,
                                              0x71f, 0x61f, 0x71f}));
}

TEST_F(EBoxChip, ArgumentsAndShortcutsTouchNothing)
{
    Healthy3xxx(2, "ZM705", "280 10\n");
    HandlePtr h = Handle(2);
    velmtest::LogCapture log;
    ClearJournal();
    // Bit 0x10 in the answer to 0x280 means the button is already disabled, so the call succeeds
    // after the read and writes no output.
    EXPECT_EQ(VELMEBox3826PowerBtnDisableSet(h.get(), 1), 1);  // already disabled
    EXPECT_EQ(Words(), (std::vector<unsigned>{0x280}));
    ClearJournal();
    // Disk numbers start at 0, so with 5 disks the last valid one is 4.
    EXPECT_EQ(VELMEBox3xxxLedDiskStatusControl(h.get(), 4, 5), 0);  // ZM705 has 5 disks
    EXPECT_EQ(VELMEBox3xxxFanControl(h.get(), 0), 0);
    EXPECT_TRUE(log.Contains("Unsupport fan control"));
    EXPECT_EQ(VELMEBox3xxxLedRaidReadyControl(h.get(), 3), 0);
    EXPECT_TRUE(log.Contains("Unsupport raid ready led control"));
    EXPECT_EQ(VELMEBox3xxxLedDiskStatusAllControl(h.get(), 5), 0);
    EXPECT_TRUE(log.Contains("Unsupport disk status led control"));
    EXPECT_TRUE(Words().empty());

    Healthy9705(3, "ZT609");
    HandlePtr n = Handle(3);
    ClearJournal();
    VLIBCErrSet(0);
    EXPECT_EQ(VELMEBox9705FanControl(n.get(), 10), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMEBox9705LedDiskStatusControl(n.get(), 4, 4), 0);  // ZT609 has 4 disks
    EXPECT_TRUE(Words().empty());
    EXPECT_EQ(VELMEBox9705LedDiskStatusControl(n.get(), 4, 3), 1);
    ASSERT_FALSE(Words().empty());
    // 0x708 is register 17 (0x400) with the idle bits 0x300 and 1 << 3 for disk 3. The other LED
    // bits are 0 because the table answers 0 to 0x500.
    EXPECT_EQ(Words().back(), 0x708u);
    n->GpioRegEncode = nullptr;
    EXPECT_EQ(VELMEBox9705LedRaidReadyControl(n.get(), 1), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NO_OPERATION);
    // The encoder is put back first, so that the next refusal can be caused just by the missing
    // disk count.
    n->GpioRegEncode = VELMEBox9705GpioRegEncode;
    n->MaxDiskGet = nullptr;
    EXPECT_EQ(VELMEBox9705LedDiskStatusControl(n.get(), 4, 0), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NO_OPERATION);
}

TEST_F(EBoxChip, FanTestsOverSampleSequences)
{
    // One fan: the fault shows in the second sample; three good samples pass.
    Chip(2, "0x3726", "0", "ZM7", "/dev/sdb");
    // Several values on one line are the answers to successive reads: 0 at the first sample, 1
    // (the fault bit) at the second.
    Table(2, "200 0 1\n");
    HandlePtr h = Handle(2);
    unsigned long before = PLATPauseCount();
    EXPECT_EQ(VELMEBox3xxxOneFanErr(h.get(), nullptr), 1);
    // A pause follows each good sample, and a fault ends the test at once. One good sample before
    // the fault gives 1 pause; three good ones below give 3.
    EXPECT_EQ(PLATPauseCount() - before, 1u);
    Table(2, "200 0 2 0\n");  // an enclosure off shows no fault
    ClearJournal();
    before = PLATPauseCount();
    EXPECT_EQ(VELMEBox3xxxOneFanErr(h.get(), nullptr), 0);
    EXPECT_EQ(PLATPauseCount() - before, 3u);
    // Select word 0x200 now has no answer. With no sample to judge, the result is -1 and not 0.
    Table(2, "201 0\n");
    EXPECT_EQ(VELMEBox3xxxOneFanErr(h.get(), nullptr), -1);
    Table(2, "200 0\n");
    // The entry names 2 where * elsewhere fails each write, and the test must still reach the
    // verdict 0, in contrast to the -1 above where no sample was answered.
    sb.Write("/simebox/faults", "fail write host2 2\n");
    ClearJournal();
    EXPECT_EQ(VELMEBox3xxxOneFanErr(h.get(), nullptr), 0);
    sb.Write("/simebox/faults", "");
    const unsigned given = 1;
    // A value passed in is judged in place of the chip's: the table still answers 0, yet the fault
    // bit in the given 1 decides.
    EXPECT_EQ(VELMEBox3xxxOneFanErr(h.get(), &given), 1);

    // Several fans: any faulty sample marks the fan; ZT2805 swaps fans 1 and 3.
    const struct {
        const char *unique;
        const char *table;
        int mask;
    } cases[] = {{"ZT2805", "300 0 4 0\n", 4}, {"ZM2805", "300 0 4 0\n", 1}, {"ZT2805xq", "300 10 0 0\n", 1},
                 {"ZM705", "80 0 8 0\n", 2},   {"ZM705", "80 0 6 0\n", 0}};
    // 0x4, 0x8 and 0x10 are the fault bits of fans 1 to 3. 0x4 thus gives mask 1 on ZM2805 but 4
    // on ZT2805, where fans 1 and 3 trade places, and 0x10 gives 1 on ZT2805xq. On ZM705, 6 is a
    // fault bit together with 0x2, the off bit, so no fan is reported.
    for (const auto &c : cases) {
        Chip(3, "0x3726", "0", c.unique, "/dev/sdb");
        Table(3, c.table);
        ClearJournal();
        EXPECT_EQ(VELMEBox3xxxWhichFanErr(Handle(3).get(), nullptr), c.mask) << c.unique << " " << c.table;
    }
    // 9705: the fault lines of register 18 below the fan count.
    Healthy9705(4, "ZT609", "900 2d\n");
    // 2d is the on bit 0x20 plus fault lines d. ZT609 has three fans, so the lines are cut to d &
    // 7 = 5, fans 1 and 3. Without 0x20, as in the next case, the same lines count for nothing.
    EXPECT_EQ(VELMEBox9705WhichFanErr(Handle(4).get(), nullptr), 5);
    Healthy9705(4, "ZT609", "900 d\n");  // off
    EXPECT_EQ(VELMEBox9705WhichFanErr(Handle(4).get(), nullptr), 0);
}

TEST_F(EBoxChip, SemaphoreIsRootsOwnAndMadeAgainWhenRemoved)
{
    Chip(2, "0x3726", "0", "ZM705", "/dev/sdb");
    HandlePtr h = Handle(2);
    EXPECT_TRUE(velmtest::SemSetRootsOwn(h->Semid));
    struct semid_ds ds;
    ASSERT_EQ(semctl(h->Semid, 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
    // A value of 1 means free; 0 means held or not yet set up.
    EXPECT_EQ(semctl(h->Semid, 0, GETVAL), 1);
    int again = -1;
    EXPECT_EQ(VELMEBox3xxxSemGet(h.get(), &again), 1);
    EXPECT_EQ(again, h->Semid);
    // A handle whose set was removed looks the host's set up again.
    int old = h->Semid;
    // Removing the set behind the handle's back makes the stored id stale. Wait must notice this,
    // find or make the new set and store its id in the handle, because Signal afterwards uses that
    // same id.
    ASSERT_EQ(semctl(old, 0, IPC_RMID), 0);
    EXPECT_EQ(VELMEBox3xxxWait(h.get()), 1);
    EXPECT_NE(h->Semid, old);
    EXPECT_EQ(VELMEBox3xxxSignal(h.get()), 1);
    EXPECT_EQ(semctl(h->Semid, 0, GETVAL), 1);
    EXPECT_EQ(VELMEBox3xxxWait(nullptr), 0);
}

/* A set at the host's key that another user made (handed to root or not) or that others may
 * use is never taken: held, it would hang every output operation of the unit; raised, two
 * root processes would drive the chip together. It is removed and root's own made. */
TEST_F(EBoxChip, SetAnotherUserMadeOrMayUseIsReplacedByRootsOwn)
{
    Healthy3xxx(2, "ZM705");
    for (const velmtest::PlantedSemSet &kind : velmtest::kPlantedSemSets) {
        SCOPED_TRACE(kind.name);
        // The foreign set is planted before the handle is made, since fetching the handle is what
        // looks the key up.
        int planted = velmtest::PlantSemSet((key_t)PlatPmSemKey(2), kind);
        ASSERT_GE(planted, 0);
        velmtest::LogCapture log;
        double t0 = velmtest::MonotonicSeconds();
        HandlePtr h = Handle(2);
        ClearJournal();
        EXPECT_EQ(VELMEBox3xxxFanControl(h.get(), 1), 1);
        // Bounds the time as well as the result: waiting on the planted set, even if it ended in
        // success, would show here.
        EXPECT_LT(velmtest::MonotonicSeconds() - t0, 2.0);
        EXPECT_FALSE(Words().empty()) << "the output was written";
        EXPECT_TRUE(velmtest::SemSetGone(planted));
        EXPECT_TRUE(velmtest::SemSetRootsOwn(h->Semid));
        EXPECT_EQ(semctl(h->Semid, 0, GETVAL), 1) << "given back";
        EXPECT_TRUE(log.Contains("removed, a new one is made")) << log.All();
        // Frees the key, so that the next kind of foreign set can be planted there.
        semctl(h->Semid, 0, IPC_RMID);
    }
}

/* A set at the host's key its maker left at 0 without ever giving it its unit is made again
 * once older than a maker takes: the unit's outputs work without a restart. */
TEST_F(EBoxChip, ASetLeftHalfMadeIsMadeAgain)
{
    Healthy3xxx(2, "ZM705");
    // On Linux a new set starts at 0, which looks the same as one that is held. This is the state
    // between a maker's semget and the moment it sets the value to 1.
    int planted = semget((key_t)PlatPmSemKey(2), 1, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(planted, 0);
    struct semid_ds ds;
    ASSERT_EQ(semctl(planted, 0, IPC_STAT, &ds), 0);
    // One second, so that the expected failure on the young set does not hold up the test.
    velm::EBoxSemWaitLimitSet(1);
    PLATClockVirtual(ds.sem_ctime + 1);  // young: its maker may be giving it its unit
    {
        HandlePtr h = Handle(2);
        ClearJournal();
        EXPECT_EQ(VELMEBox3xxxFanControl(h.get(), 1), 0);
        EXPECT_TRUE(Words().empty());
        // The young set is left in place although the operation failed; replacing it now could
        // give two processes a set each while its maker is still at work.
        EXPECT_EQ(h->Semid, planted);
    }
    // The virtual clock moves past the age limit without real waiting. The age is measured from
    // the set's own sem_ctime.
    PLATClockVirtual(ds.sem_ctime + 60);
    velmtest::LogCapture log;
    HandlePtr h = Handle(2);
    ClearJournal();
    EXPECT_EQ(VELMEBox3xxxFanControl(h.get(), 1), 1);
    EXPECT_FALSE(Words().empty()) << "the output was written";
    EXPECT_TRUE(velmtest::SemSetGone(planted));
    EXPECT_TRUE(velmtest::SemSetRootsOwn(h->Semid));
    EXPECT_EQ(semctl(h->Semid, 0, GETVAL), 1) << "given back";
    EXPECT_TRUE(log.Contains("was left half-made")) << log.All();
}

/* A holder that never lets go makes the output operations fail at the wait's limit, never
 * hang; the log says why. */
TEST_F(EBoxChip, WaitForAHungHolderEndsAtItsLimit)
{
    Healthy3xxx(2, "ZM705");
    HandlePtr h = Handle(2);
    // The semaphore does not recognise its holder, so a second take from the same process blocks
    // just as one from another would. That lets a single process play both sides.
    ASSERT_EQ(VELMEBox3xxxWait(h.get()), 1);  // this process holds it
    velm::EBoxSemWaitLimitSet(1);
    velmtest::LogCapture log;
    double t0 = velmtest::MonotonicSeconds();
    ClearJournal();
    EXPECT_EQ(VELMEBox3xxxFanControl(h.get(), 1), 0);
    double waited = velmtest::MonotonicSeconds() - t0;
    // Slightly under the one-second limit, to allow for clock rounding; the upper bound leaves
    // room for a loaded machine.
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 5.0);
    EXPECT_TRUE(Words().empty()) << "nothing written without the semaphore";
    EXPECT_TRUE(log.Contains("Wait fail"));
    EXPECT_TRUE(log.Contains("was not obtained within 1 seconds")) << log.All();
    EXPECT_EQ(VELMEBox3xxxSignal(h.get()), 1);
    // Succeeds after one Signal, so the wait that timed out left no trace in the semaphore's
    // count.
    EXPECT_EQ(VELMEBox3xxxFanControl(h.get(), 1), 1);
}

// Waits up to ten seconds for fd to become readable.
bool Readable(int fd)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv = {10, 0};
    return select(fd + 1, &set, nullptr, nullptr, &tv) == 1;
}

TEST_F(EBoxChip, SecondProcessWaitsUntilTheHolderDies)
{
    Chip(2, "0x3726", "0", "ZM705", "/dev/sdb");
    HandlePtr h = Handle(2);
    // held tells the parent that the holder has the semaphore, got that the waiter obtained it.
    // The parent keeps both write ends open, so a child that dies without writing shows up as a
    // timeout in Readable() and not as end of file.
    int held[2], got[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(got), 0);
    pid_t holder = fork();
    if (holder == 0) {
        if (VELMEBox3xxxWait(h.get()) != 1)
            _exit(1);
        (void)!write(held[1], "h", 1);
        // Stays alive holding the semaphore until it is killed. The children leave by _exit, which
        // skips the test framework's and the fixture's cleanup that belongs to the parent.
        pause();
        _exit(0);
    }
    ASSERT_TRUE(Readable(held[0]));
    pid_t waiter = fork();
    if (waiter == 0) {
        int ok = VELMEBox3xxxWait(h.get());
        (void)!write(got[1], "g", 1);
        _exit(ok == 1 ? 0 : 1);
    }
    // The waiter blocks on the semaphore.
    bool blocked = false;
    // GETNCNT counts the processes waiting for the value to rise. Polling it for up to 1000 x 10
    // ms = 10 seconds proves that the waiter is really blocked before the holder is killed;
    // otherwise the waiter might simply arrive late and find the semaphore free.
    for (int i = 0; i < 1000 && !blocked; ++i) {
        blocked = semctl(h->Semid, 0, GETNCNT) == 1;
        if (!blocked)
            usleep(10000);
    }
    EXPECT_TRUE(blocked);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(got[0], &set);
    struct timeval none = {0, 0};
    // A zero timeout just looks: no byte yet, so the waiter has not got past its Wait.
    EXPECT_EQ(select(got[0] + 1, &set, nullptr, nullptr, &none), 0);
    // SIGKILL leaves the holder no chance to call Signal, so its unit must come back without its
    // help, as the kernel does for operations made with SEM_UNDO. Otherwise a crashed process
    // would block the chip's outputs for good.
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(Readable(got[0]));
    waitpid(waiter, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {held[0], held[1], got[0], got[1]})
        close(fd);
}

}  // namespace
