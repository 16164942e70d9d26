// Support answer, host presence, information keys, error state and models.
#include <gtest/gtest.h>

#include <string>

#include "ebox_fixture.hpp"

namespace {

using EBoxKeys = eboxtest::EBoxTest;

// The order of the steps matters: every answer that counts as no has to come before the "1",
// because after a yes the board's answer no longer changes the result.
TEST_F(EBoxKeys, SupportAnswerIsKeptOnceYes)
{
    EXPECT_EQ(VELMEBoxIsSupport(), 0);  // no board device
    Support("3");
    EXPECT_EQ(VELMEBoxIsSupport(), 0);
    // Here the simulated request itself fails with an error number instead of delivering a value,
    // and that counts as no.
    Support("errno=25");
    EXPECT_EQ(VELMEBoxIsSupport(), 0);
    Support("0");
    EXPECT_EQ(VELMEBoxIsSupport(), 0);
    Support("1");  // a no is asked again
    EXPECT_EQ(VELMEBoxIsSupport(), 1);
    Support("3");  // a yes holds for the process
    EXPECT_EQ(VELMEBoxIsSupport(), 1);
}

TEST_F(EBoxKeys, HostCarriesAUnitWhenItListsDisks)
{
    Host(3, {{"velm_device_list", "/dev/sdb"}});
    Host(4, {{"velm_device_list", ""}});
    // Host 3 lists a disk, but without a supporting board the answer is still 0. This check has to
    // precede Support(), since a yes would be kept.
    EXPECT_EQ(VELMEBoxHostNumHasUnit(3), 0);  // not supported
    Support();
    EXPECT_EQ(VELMEBoxHostNumHasUnit(3), 1);
    EXPECT_EQ(VELMEBoxHostHasUnit(HostPath(3).c_str()), 1);
    // A key that is present but empty counts as no unit, just like host 5, which has no
    // information node.
    EXPECT_EQ(VELMEBoxHostNumHasUnit(4), 0);
    EXPECT_EQ(VELMEBoxHostNumHasUnit(5), 0);
    EXPECT_EQ(VELMEBoxHostHasUnit(nullptr), 0);
    // Paths already under the root are taken as they are.
    EXPECT_EQ(VELMEBoxHostHasUnit(sb.Path(HostPath(3)).c_str()), 1);
}

TEST_F(EBoxKeys, KeyReadersNeedTheirBufferSizes)
{
    Support();
    Chip(2, "0x3726", "0", "ZM705", "/dev/sdb,/dev/sdc", {{"sata_host", "4"}, {"port_no", "2"}});
    eboxtest::HandlePtr h = Handle(2);
    char buf[128];
    const struct {
        int (*fn)(EBOX_HANDLE *, char *, int);
        // The smallest buffer size a reader accepts, whatever the length of the value. "0x3726"
        // would fit into 7 bytes, yet the device id reader refuses 31. The vendor id reader takes
        // any size from 1, so its refused size is 0.
        int min;
        const char *value;
    } cases[] = {{VELMEBoxDeviceIdGet, 32, "0x3726"},
                 {VELMEBoxVendorIdGet, 1, "0x1095"},
                 {VELMEBoxDeviceListGet, 128, "/dev/sdb,/dev/sdc"},
                 {VELMEBoxPortNoGet, 32, "2"},
                 {VELMEBoxSataHostGet, 32, "4"},
                 {VELMEBoxHostInfoDeviceEmidGet, 32, "0"},
                 {VELMEBoxHostInfoDeviceUniqueGet, 32, "ZM705"}};
    for (const auto &c : cases) {
        EXPECT_EQ(c.fn(h.get(), buf, sizeof(buf)), 1) << c.value;
        EXPECT_STREQ(buf, c.value);
        EXPECT_EQ(c.fn(h.get(), buf, c.min - 1), 0) << c.value;
        EXPECT_EQ(c.fn(nullptr, buf, sizeof(buf)), 0) << c.value;
    }
    EXPECT_EQ(VELMEBoxHasDeviceList(h.get()), 1);
    // The handle was built before this rewrite and isn't renewed. The readers must see the node as
    // it is now, so the values can't be kept in the handle.
    sb.Write(HostPath(2) + "velm_pm_info", "deviceid=0x3726\n");
    velmtest::LogCapture log;
    EXPECT_EQ(VELMEBoxHasDeviceList(h.get()), 0);
    EXPECT_EQ(VELMEBoxHostInfoDeviceEmidGet(h.get(), buf, 32), 0);
    EXPECT_TRUE(log.Contains("Failed to get EMID of host 2"));
    EXPECT_EQ(VELMEBoxHostInfoDeviceUniqueGet(h.get(), buf, 32), 0);
    EXPECT_TRUE(log.Contains("Failed to get Unique of host 2"));
    EXPECT_EQ(VELMEBoxInfoKeyGet("deviceid", nullptr, buf, 32), 0);
}

TEST_F(EBoxKeys, ErrorStateFromErrorHandle)
{
    Support();
    Chip(2, "0x3726", "0", "ZM705", "/dev/sdb");
    eboxtest::HandlePtr h = Handle(2);
    // Only the start of the value is compared: "nothing" reads as no and "yesterday" as yes. Any
    // other value, or a missing key, makes the call fail.
    const struct {
        const char *value;
        int result;
        int inError;
    } cases[] = {{"no", 1, 0}, {"nothing", 1, 0}, {"yes", 1, 1}, {"yesterday", 1, 1}, {"maybe", 0, -1}, {nullptr, 0, -1}};
    for (const auto &c : cases) {
        sb.Write(HostPath(2) + "velm_pm_info", c.value ? std::string("error_handle=") + c.value + "\n" : "x=1\n");
        velmtest::LogCapture log;
        // Preset to a value the call never delivers, so the failing cases show that the output is
        // left untouched.
        int inError = -1;
        EXPECT_EQ(VELMEBoxHostInfoErrorProcessGet(h.get(), &inError), c.result) << (c.value ? c.value : "absent");
        EXPECT_EQ(inError, c.inError) << (c.value ? c.value : "absent");
        // Only a value that is present but not understood is checked for this message; the case
        // without the key has no value to name.
        if (c.value && c.result == 0) {
            EXPECT_TRUE(log.Contains("value of [error_handle] is [maybe]. Not right"));
        }
    }
    EXPECT_EQ(VELMEBoxHostInfoErrorProcessGet(h.get(), nullptr), 0);
    EXPECT_EQ(VELMEBoxHostInfoErrorProcessGet(nullptr, nullptr), 0);
}

TEST_F(EBoxKeys, FamiliesKnowTheirOwnModels)
{
    Support();
    Chip(2, "0x3726", "0", "ZM705", "/dev/sdb");
    eboxtest::HandlePtr h = Handle(2);
    // The same handle goes to both readers, so the function called decides the family, not the
    // chip id. Codes must match whole and in case: "ZT28" is only the beginning of known codes,
    // and "zm705" differs in case, so both are unknown to either family.
    const struct {
        const char *code;
        const char *name3xxx;
        const char *name9705;
    } cases[] = {
        {"ZT6", "Velmaris-ZT6", "Unknown"},          {"ZT607", "Velmaris-ZT607", "Unknown"},
        {"ZT609", "Unknown", "Velmaris-ZT609"},      {"ZM7", "Velmaris-ZM7", "Unknown"},
        {"ZM703", "Velmaris-ZM703", "Unknown"},      {"ZM705", "Velmaris-ZM705", "Unknown"},
        {"ZM309", "Velmaris-ZM309", "Unknown"},      {"ZT2805", "Velmaris-ZT2805", "Unknown"},
        {"ZT2805xq", "Velmaris-ZT2805xq", "Unknown"}, {"ZM2805", "Velmaris-ZM2805", "Unknown"},
        {"ZT2808", "Unknown", "Velmaris-ZT2808"},    {"ZT2808xq", "Unknown", "Velmaris-ZT2808xq"},
        {"ZT28", "Unknown", "Unknown"},              {"zm705", "Unknown", "Unknown"},
    };
    for (const auto &c : cases) {
        // The rewrite leaves "Unique" as the only key in the node, which is enough for both
        // readers because neither looks up "deviceid" again.
        sb.Write(HostPath(2) + "velm_pm_info", std::string("Unique=") + c.code + "\n");
        EXPECT_STREQ(VELMEBox3xxxUniqueGet(h.get()), c.name3xxx) << c.code;
        EXPECT_STREQ(VELMEBox9705UniqueGet(h.get()), c.name9705) << c.code;
    }
    sb.Write(HostPath(2) + "velm_pm_info", "x=1\n");
    EXPECT_STREQ(VELMEBox3xxxUniqueGet(h.get()), "Unknown");
    // Cleared first, so that the code found afterwards must come from the 9705 reader's failed key
    // read and not from an earlier call. A null handle gives the same "Unknown" text, and only the
    // error code tells the two apart.
    VLIBCErrSet(0);
    EXPECT_STREQ(VELMEBox9705UniqueGet(h.get()), "Unknown");
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    EXPECT_STREQ(VELMEBox9705UniqueGet(nullptr), "Unknown");
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_STREQ(VELMEBox3xxxUniqueGet(nullptr), "Unknown");
}

}  // namespace
