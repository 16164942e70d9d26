// The power-on schedule and the low-standby mode on the board device: every request is
// journaled with its payload bytes; local-to-UTC cases with real zones.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "power_fixture.hpp"
#include "services_int.hpp"

using velmtest::Entry;

namespace {

class PowerBoard : public velmtest::PowerTest {
protected:
    // Copies minute, hour and weekdays of each entry; the enabled flag is not carried over, and
    // one active flag stands for the whole record. The memset also clears any padding, which
    // matters because records are compared as raw bytes.
    VELM_POWER_ON_HW Record(std::initializer_list<VELM_POWER_SCHED> entries, int active = 1)
    {
        VELM_POWER_ON_HW r;
        memset(&r, 0, sizeof(r));
        for (const VELM_POWER_SCHED &e : entries) {
            r.entries[r.count].minute = e.minute;
            r.entries[r.count].hour = e.hour;
            r.entries[r.count].weekdayMask = e.weekdayMask;
            ++r.count;
        }
        r.active = active;
        return r;
    }
};

// One local entry and the UTC entry expected on the board. The masks have one bit per weekday,
// from Sunday at 0x01 up to Saturday at 0x40.
struct UtcCase {
    const char *name;
    const char *zone;
    time_t now;
    int mask, hour, minute;
    int utcMask, utcHour, utcMinute;
};

const time_t kWinter = 1705320000;  // 2024-01-15 12:00 UTC
const time_t kSummer = 1719835200;  // 2024-07-01 12:00 UTC

// The Etc zones carry the sign reversed, so Etc/GMT-8 is eight hours east: Monday 00:30 becomes
// Sunday 16:30, 0x02 to 0x01. One hour west, Saturday 23:30 becomes Sunday 00:30, so 0x40 wraps
// round to 0x01; with Sunday set as well, 0x41 gives 0x03. Kolkata's five and a half hours also
// move the minutes, 00:10 to 18:40.
const UtcCase kUtcCases[] = {
    {"EightEastMondayMidnight", "Etc/GMT-8", kWinter, 0x02, 0, 30, 0x01, 16, 30},
    {"OneWestSaturdayLate", "Etc/GMT+1", kWinter, 0x40, 23, 30, 0x01, 0, 30},
    {"OneWestWeekendPair", "Etc/GMT+1", kWinter, 0x41, 23, 30, 0x03, 0, 30},
    {"BerlinSummerTwoHours", "Europe/Berlin", kSummer, 0x08, 1, 15, 0x04, 23, 15},
    {"BerlinWinterOneHour", "Europe/Berlin", kWinter, 0x08, 1, 15, 0x08, 0, 15},
    {"KolkataHalfHour", "Asia/Kolkata", kWinter, 0x02, 0, 10, 0x01, 18, 40},
    {"UtcUnchanged", "Etc/UTC", kWinter, 0x7F, 5, 5, 0x7F, 5, 5},
};

// googletest finds this by the argument's type and prints the name instead of the raw bytes of the
// case.
void PrintTo(const UtcCase &c, std::ostream *os) { *os << c.name; }

class PowerUtc : public velmtest::PowerTest, public ::testing::WithParamInterface<UtcCase> {};

TEST_P(PowerUtc, EntryIsSentInUtcWithItsWeekdaysMoved)
{
    const UtcCase &c = GetParam();
    Zone(c.zone);
    // The offset is the one in force at the clock's time, so zone and clock are set before the
    // record is handed over; the same Berlin entry moves by one hour in winter and by two in
    // summer.
    PLATClockVirtual(c.now);
    VELM_POWER_ON_HW r;
    memset(&r, 0, sizeof(r));
    r.count = 1;
    r.active = 1;
    r.entries[0] = {(uint8_t)c.minute, (uint8_t)c.hour, (uint8_t)c.mask};
    ASSERT_EQ(VELMAutoPowerOnHWSet(&r), 0);
    VELM_POWER_ON_HW sent;
    ASSERT_TRUE(LastSchedule(sent));
    EXPECT_EQ(sent.count, 1);
    EXPECT_EQ(sent.active, 1);
    EXPECT_EQ(sent.entries[0].weekdayMask, c.utcMask);
    EXPECT_EQ(sent.entries[0].hour, c.utcHour);
    EXPECT_EQ(sent.entries[0].minute, c.utcMinute);
    EXPECT_EQ(r.entries[0].hour, c.hour);  // the caller's record is not changed
}

INSTANTIATE_TEST_SUITE_P(Zones, PowerUtc, ::testing::ValuesIn(kUtcCases),
                         [](const ::testing::TestParamInfo<UtcCase> &i) { return std::string(i.param.name); });

TEST_F(PowerBoard, PowerOnSetSendsEnabledEntriesInFileOrderAfterTheStandbyDecision)
{
    Zone("Etc/GMT-8");
    // The middle entry is disabled; the other two go out in file order. From eight hours east,
    // Monday 00:30 becomes Sunday 16:30, and Thursday 12:45 becomes 04:45 on the same day, so its
    // 0x10 stays.
    VELM_POWER_SCHED on[] = {Entry(1, 0x02, 0, 30), Entry(0, 0x7F, 6, 0), Entry(1, 0x10, 12, 45)};
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, 3, on), 3);
    // Register 250, 0xfa in the payloads, starts at 1; setting the bits 0x12 gives the 0x13 that
    // is written, so the bit already there is kept.
    sb.Write("/simbios/superio", "250 1\n");
    ASSERT_EQ(VELMAutoPowerOnSet(), 0);
    EXPECT_EQ(Requests(), (std::vector<unsigned long>{PLAT_BIOS_EUP_STATE_GET, PLAT_BIOS_SUPERIO_READ,
                                                      PLAT_BIOS_SUPERIO_WRITE, PLAT_BIOS_POWER_ON_SET,
                                                      PLAT_BIOS_EVENT_SEND}));
    std::vector<velmtest::BiosCall> calls = Calls();
    /* Standby decision: the board answered 0, so the mode goes on: bits 0x12 set. */
    EXPECT_EQ(calls[0].payload, "-");
    EXPECT_EQ(calls[1].payload, "04fa00");
    EXPECT_EQ(calls[2].payload, "04fa13");
    VELM_POWER_ON_HW expected;
    memset(&expected, 0, sizeof(expected));
    expected.count = 2;
    expected.active = 1;
    expected.entries[0] = {30, 16, 0x01};
    expected.entries[1] = {45, 4, 0x10};
    EXPECT_EQ(calls[3].payload, Hex(&expected, sizeof(expected)));
    // Pins the record's size, since the device gets it as raw bytes and a changed layout would
    // send something else.
    EXPECT_EQ(calls[3].payload.size(), 616u);
    VELM_BIOS_EVENT_MSG msg;
    memset(&msg, 0, sizeof(msg));
    msg.code = VELM_UART2_SCHED_ACTIVE;
    EXPECT_EQ(calls[4].payload, Hex(&msg, sizeof(msg)));
}

TEST_F(PowerBoard, OnlyDisabledEntriesSendAnInactiveRecordUnchanged)
{
    VELM_POWER_SCHED on[] = {Entry(0, 0x02, 0, 30)};
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, 1, on), 1);
    ASSERT_EQ(VELMAutoPowerOnSet(), 0);
    VELM_POWER_ON_HW sent;
    ASSERT_TRUE(LastSchedule(sent));
    // An inactive record is sent all the same, with count 0, and is followed by the event for an
    // inactive schedule.
    EXPECT_EQ(sent.count, 0);
    EXPECT_EQ(sent.active, 0);
    VELM_BIOS_EVENT_MSG msg;
    memset(&msg, 0, sizeof(msg));
    msg.code = VELM_UART2_SCHED_INACTIVE;
    EXPECT_EQ(Calls().back().payload, Hex(&msg, sizeof(msg)));

    Zone("Etc/GMT-8");
    // The zone is eight hours off, yet the bytes arrive as given: an inactive record is not
    // converted to UTC.
    VELM_POWER_ON_HW inactive = Record({Entry(1, 0x02, 0, 30)}, 0);
    ASSERT_EQ(VELMAutoPowerOnHWSet(&inactive), 0);
    ASSERT_TRUE(LastSchedule(sent));
    EXPECT_EQ(Hex(&sent, sizeof(sent)), Hex(&inactive, sizeof(inactive)));
}

TEST_F(PowerBoard, FailuresSendNothingFurther)
{
    // A folder in the place of the file makes the schedule unreadable; the call stops before any
    // request reaches the board.
    sb.Mkdir(VELM_POWER_SCHED_CONF);
    EXPECT_EQ(VELMAutoPowerOnSet(), -1);
    EXPECT_TRUE(Calls().empty());
    rmdir(sb.Path(VELM_POWER_SCHED_CONF).c_str());

    Answer(PLAT_BIOS_POWER_ON_SET, "errno=5");
    velmtest::LogCapture log;
    EXPECT_EQ(VELMAutoPowerOnSet(), -1);
    EXPECT_TRUE(log.Contains("set auto poweron fail"));
    // The event must not announce a schedule that the board has refused.
    EXPECT_NE(Requests().back(), PLAT_BIOS_EVENT_SEND);
    EXPECT_EQ(Calls().back().result, "-1 errno=5");

    unlink(sb.Path("/dev/velmbios").c_str());
    VELM_POWER_ON_HW r = Record({});
    EXPECT_EQ(VELMAutoPowerOnHWSet(&r), -1);
    EXPECT_EQ(VELMAutoPowerOnHWSet(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

struct EupCase {
    const char *name;
    int boardState;
    const char *defaults, *settings, *schedule, *netifNum;
    int result;
    const char *registerAfter;  // nullptr: the register is not touched
};

// The two values differ in one bit, 0x01000000, which makes the entry count as enabled: 16908288
// is 0x01020000 and 131072 is 0x00020000.
const char kEnabledOn[] = "[Power On schedule]\n16908288\n[Power Off schedule]\n";
const char kDisabledOn[] = "[Power On schedule]\n131072\n[Power Off schedule]\n";

// The register starts at 255. Turning the mode off clears the bits 0x12, 255 - 18 = 237; turning
// it on sets them and leaves 255. Board state 2 leaves the register alone, 0 turns the mode on
// without reading the schedule, and 1 turns it off when an enabled entry or Wake-on-LAN needs the
// board. Ports count from eth0, so eth1 matters with two ports and not with one. The last case
// passes because without support_wol the settings are not needed.
const EupCase kEupCases[] = {
    {"BoardKeepsItsMode", 2, "", "", kEnabledOn, nullptr, 0, nullptr},
    {"NothingNeedsTheBoard", 1, "", "", kDisabledOn, nullptr, 0, "250 255\n"},
    {"EnabledPowerOnEntry", 1, "", "", kEnabledOn, nullptr, 0, "250 237\n"},
    {"BoardStateZeroSkipsTheSchedule", 0, "", "", "unreadable", nullptr, 0, "250 255\n"},
    {"WakeOnLanOnTheSecondPort", 1, "support_wol=\"yes\"\n", "eth1_wol_options=\"g\"\n", kDisabledOn, "2\n",
     0, "250 237\n"},
    {"WakeOnLanBeyondThePorts", 1, "support_wol=\"yes\"\n", "eth1_wol_options=\"g\"\n", kDisabledOn, "1\n",
     0, "250 255\n"},
    {"WakeOnLanNotSupported", 1, "", "eth0_wol_options=\"g\"\n", kDisabledOn, nullptr, 0, "250 255\n"},
    {"UnreadableSchedule", 1, "", "", "unreadable", nullptr, -1, nullptr},
    {"NoLanPorts", 1, "maxlanport=\"0\"\n", "", kDisabledOn, nullptr, -1, nullptr},
    // What cannot be read is no "no Wake-on-LAN": the mode stays as it is.
    {"StateRequestFails", -5, "", "", kDisabledOn, nullptr, -1, nullptr},
    {"UnreadableModel", 1, "unreadable", "", kDisabledOn, "1\n", -1, nullptr},
    {"UnreadableSettings", 1, "support_wol=\"yes\"\n", "unreadable", kDisabledOn, "1\n", -1, nullptr},
    {"UnreadableSettingsWithoutWakeOnLan", 1, "", "unreadable", kDisabledOn, "1\n", 0, "250 255\n"},
};

void PrintTo(const EupCase &c, std::ostream *os) { *os << c.name; }

class PowerEup : public velmtest::PowerTest, public ::testing::WithParamInterface<EupCase> {};

TEST_P(PowerEup, ModeFollowsWakeOnLanAndTheSchedule)
{
    const EupCase &c = GetParam();
    Answer(PLAT_BIOS_EUP_STATE_GET, c.boardState < 0 ? "errno=" + std::to_string(-c.boardState)
                                                     : std::to_string(c.boardState));
    for (const auto &[file, text] : {std::pair{"/etc.defaults/velminfo.conf", c.defaults},
                                     std::pair{"/etc/velminfo.conf", c.settings}}) {
        if (std::string(text) == "unreadable") {
            unlink(sb.Path(file).c_str());
            sb.Mkdir(file);
        } else
            sb.Write(file, text);
    }
    if (std::string(c.schedule) == "unreadable")
        sb.Mkdir(VELM_POWER_SCHED_CONF);
    else
        sb.Write(VELM_POWER_SCHED_CONF, c.schedule);
    if (c.netifNum)
        sb.Write("/proc/sys/kernel/velm_internal_netif_num", c.netifNum);
    sb.Write("/simbios/superio", "250 255\n");
    EXPECT_EQ(VELMModifyEuPStatus(), c.result);
    EXPECT_EQ(sb.Read("/simbios/superio"), c.registerAfter ? c.registerAfter : "250 255\n");
    // 255 in the register could also mean that the mode was set again, so an untouched register is
    // proved by the journal: the state request is the only one.
    if (!c.registerAfter) {
        EXPECT_EQ(Requests(), std::vector<unsigned long>{PLAT_BIOS_EUP_STATE_GET});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerEup, ::testing::ValuesIn(kEupCases),
                         [](const ::testing::TestParamInfo<EupCase> &i) { return std::string(i.param.name); });

TEST_F(PowerBoard, StandbyRegisterFailures)
{
    velmtest::LogCapture log;
    Answer(PLAT_BIOS_SUPERIO_READ, "errno=5");
    EXPECT_EQ(VELMSuperIOEuPControl(1), -1);
    EXPECT_TRUE(log.Contains("superio read faild."));
    sb.Write("/simbios/requests", "");
    Answer(PLAT_BIOS_SUPERIO_WRITE, "errno=5");
    EXPECT_EQ(VELMSuperIOEuPControl(1), -1);
    EXPECT_TRUE(log.Contains("superio write faild."));
    unlink(sb.Path("/dev/velmbios").c_str());
    EXPECT_EQ(VELMSuperIOEuPControl(1), -1);
    EXPECT_TRUE(log.Contains("open velmbios faild."));
    EXPECT_EQ(VELMModifyEuPStatus(), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
}

TEST_F(PowerBoard, LanPortCountAndWakeOnLan)
{
    // A kernel count above zero wins; 0 or text that is no number falls back to maxlanport. An
    // empty maxlanport counts as 0, a missing one as 1.
    struct Case {
        const char *proc, *maxlanport;
        int ports;
    } cases[] = {{"4\n", nullptr, 4}, {"0\n", "2", 2}, {"abc", "3", 3}, {nullptr, "", 0}, {nullptr, nullptr, 1}};
    for (const Case &c : cases) {
        unlink(sb.Path("/proc/sys/kernel/velm_internal_netif_num").c_str());
        if (c.proc)
            sb.Write("/proc/sys/kernel/velm_internal_netif_num", c.proc);
        sb.Write("/etc.defaults/velminfo.conf",
                 c.maxlanport ? std::string("maxlanport=\"") + c.maxlanport + "\"\n" : "");
        EXPECT_EQ(VELMInternalNetifNumGet(), c.ports) << (c.proc ? c.proc : "-") << " " << (c.maxlanport ? c.maxlanport : "-");
    }
    // Support must be "yes", capitals allowed, and the options must hold a "g". The long values
    // check the edges: a "g" near the start still counts in an overlong value, and "yes" followed
    // by more text is no yes.
    struct Wol {
        const char *support, *options;
        int on;
    } wol[] = {{"YES", "g", 1}, {"yes", "d", 0}, {"yes", "", 0}, {"no", "g", 0}, {nullptr, "g", 0}, {"yes", nullptr, 0},
               {"yes", "pumbg-and-a-value-longer-than-its-32-byte-buffer", 1},
               {"yes-and-a-value-longer-than-16", "g", 0}};
    for (const Wol &w : wol) {
        sb.Write("/etc.defaults/velminfo.conf", w.support ? std::string("support_wol=\"") + w.support + "\"\n" : "");
        sb.Write("/etc/velminfo.conf", w.options ? std::string("eth0_wol_options=\"") + w.options + "\"\n" : "");
        EXPECT_EQ(VLIBNetWOLIsEnabled("eth0"), w.on) << (w.support ? w.support : "-") << " " << (w.options ? w.options : "-");
    }
    // A file that cannot be read tells nothing.
    for (const char *unreadable : {"/etc.defaults/velminfo.conf", "/etc/velminfo.conf"}) {
        // Both files are written as readable first, so only the one replaced below can cause the
        // -1, which must differ from the 0 of a plain no.
        sb.Write("/etc.defaults/velminfo.conf", "support_wol=\"yes\"\n");
        sb.Write("/etc/velminfo.conf", "eth0_wol_options=\"g\"\n");
        unlink(sb.Path(unreadable).c_str());
        sb.Mkdir(unreadable);
        EXPECT_EQ(VLIBNetWOLIsEnabled("eth0"), -1) << unreadable;
        rmdir(sb.Path(unreadable).c_str());
    }
    // Null gives 0 like a plain no; only the error code tells them apart.
    EXPECT_EQ(VLIBNetWOLIsEnabled(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

}  // namespace

namespace {

// Counts over the whole journal, so the numbers in the test below add up: 1 after the first send,
// 2 after the second.
int PowerOnSends(const std::vector<unsigned long> &requests)
{
    return (int)std::count(requests.begin(), requests.end(), (unsigned long)PLAT_BIOS_POWER_ON_SET);
}

// The board holds the power-on times in UTC, computed with the offset of the moment they
// were sent: they are sent again once the offset differs (a daylight-saving change, a new
// zone) or none was kept, and only then.
TEST_F(PowerBoard, PowerOnTimesFollowAChangedUtcOffset)
{
    Zone("Europe/Berlin");
    const time_t winter = 1705320000, summer = 1719835200;  // 2024-01-15, 2024-07-01 12:00 UTC
    PLATClockVirtual(winter);
    VELM_POWER_SCHED on[] = {Entry(1, 0x08, 1, 15)};  // Wednesday 01:15 local time
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, 1, on), 1);
    EXPECT_EQ(velm::PowerOnFollowOffset(), 0);
    EXPECT_EQ(PowerOnSends(Requests()), 1) << "no offset kept: the times are sent";
    // The kept offset is what is added to local time to get UTC, in seconds: one hour east is
    // -3600.
    EXPECT_EQ(sb.Read(VELM_POWER_SCHED_OFFSET), "-3600\n");
    VELM_POWER_ON_HW sent;
    ASSERT_TRUE(LastSchedule(sent));
    EXPECT_EQ(sent.entries[0].hour, 0);

    EXPECT_EQ(velm::PowerOnFollowOffset(), 0);
    EXPECT_EQ(PowerOnSends(Requests()), 1) << "the same offset sends nothing";

    // Summer time makes the offset two hours: Wednesday 01:15 becomes Tuesday 23:15, so the times
    // are sent a second time.
    PLATClockVirtual(summer);
    EXPECT_EQ(velm::PowerOnFollowOffset(), 0);
    EXPECT_EQ(PowerOnSends(Requests()), 2);
    ASSERT_TRUE(LastSchedule(sent));
    EXPECT_EQ(sent.entries[0].hour, 23);
    EXPECT_EQ(sent.entries[0].weekdayMask, 0x04) << "Tuesday 23:15 UTC";
    EXPECT_EQ(sb.Read(VELM_POWER_SCHED_OFFSET), "-7200\n");

    // Without an enabled entry there is nothing the board must follow.
    on[0].enabled = 0;
    ASSERT_EQ(VELMAutoPowerConfSet(VELM_POWER_SECTION_ON, 1, on), 1);
    // The offset changes back, yet the count stays at 2 because the only entry is disabled.
    PLATClockVirtual(winter);
    EXPECT_EQ(velm::PowerOnFollowOffset(), 0);
    EXPECT_EQ(PowerOnSends(Requests()), 2);
}

}  // namespace
