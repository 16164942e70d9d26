// Whether homes are served for a user, and the result block of a home-path check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sandbox.hpp"
#include "velm/service.h"
#include "vlib/error.h"
#include "vlib/szhash.h"

namespace {

// Checks when user homes are served and how the result of a home check is laid out in memory. The
// fixture builds a sandbox with a homes folder, the services link to it and a settings file that
// turns homes on; each test then changes one of these and asks again, so a changed answer has one
// cause. The result tests need no sandbox: they fill a string map and watch one heap block being
// made, reused and grown.
class HomesServed : public ::testing::Test {
protected:
    HomesServed()
    {
        box.Mkdir("/var/services");
        box.Mkdir("/volume1/homes");
        // The link itself lies in the sandbox, but its text is the plain device path without the
        // sandbox prefix, which is the form the code under test expects to read.
        std::filesystem::create_symlink("/volume1/homes", box.Path("/var/services/homes"));
        // The keys differ by user kind: below, domain users are served with "YES" and directory
        // users are not with "no". The mixed case also shows that the case of the value doesn't
        // matter.
        box.Write("/etc/velminfo.conf", "userHomeEnable=\"yes\"\nenableduserhome=\"YES\"\n"
                                        "enableluserhome=\"no\"\n");
    }
    velmtest::Sandbox box;
};

TEST_F(HomesServed, ByUserKindAndNumber)
{
    // The numbers sit around the limits: 1024 and 1026 are served but 1025 between them is not,
    // and 0 is served although 100 is refused, so a simple lower limit would not pass.
    const uint32_t admin = 1024, guest = 1025, system = 100, zero = 0, later = 1026;
    struct Case {
        const char *name;
        int kind;
        // Null means that no number is known; then the kind of user and the settings decide.
        const uint32_t *uid;
        int served;
    } cases[] = {{"local", 1, nullptr, 1},         {"local admin", 1, &admin, 1},
                 {"local guest", 1, &guest, 0},    {"local system user", 1, &system, 0},
                 {"local number 0", 1, &zero, 1},  {"local 1026", 1, &later, 1},
                 {"domain", 2, nullptr, 1},        {"directory", 8, nullptr, 0},
                 {"unknown kind", 4, nullptr, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VELMServiceUserHomeIsEnabled(c.kind, c.uid), c.served);
    }
}

TEST_F(HomesServed, NeedsTheSettingAndARealHomesLink)
{
    // The unchanged sandbox must answer 1 first, or the zeros below would prove nothing.
    EXPECT_EQ(VELMServiceUserHomeIsEnabled(1, nullptr), 1);
    box.Write("/etc/velminfo.conf", "userHomeEnable=\"no\"\n");
    EXPECT_EQ(VELMServiceUserHomeIsEnabled(1, nullptr), 0);
    // Homes are on again, so the two refusals that follow can come only from the link.
    box.Write("/etc/velminfo.conf", "userHomeEnable=\"Yes\"\n");
    std::filesystem::remove(box.Path("/var/services/homes"));
    std::filesystem::create_symlink("/volume1/@fake_home_link", box.Path("/var/services/homes"));
    EXPECT_EQ(VELMServiceUserHomeIsEnabled(1, nullptr), 0) << "the placeholder link";
    std::filesystem::remove(box.Path("/var/services/homes"));
    box.Mkdir("/var/services/homes");
    EXPECT_EQ(VELMServiceUserHomeIsEnabled(1, nullptr), 0) << "a folder is no link";
}

/* Homes on a volume whose share folder users write: a user's link in place of the homes
 * folder (or above it) never has root make homes where it leads. */
TEST_F(HomesServed, NoHomesThroughAUsersLinkOnTheVolume)
{
    const std::string usb = "/volumeUSB1/usbshare";
    box.Mkdir(usb);
    box.Mkdir("/etc/target");
    std::filesystem::remove(box.Path("/var/services/homes"));
    std::filesystem::create_symlink(usb + "/homes", box.Path("/var/services/homes"));
    // This target carries the sandbox prefix so that the system can really follow it to an
    // existing folder; the refusal is then due to the link and not to a missing target.
    std::filesystem::create_symlink(box.Path("/etc/target"), box.Path(usb + "/homes"));
    EXPECT_EQ(VELMServiceUserHomeIsEnabled(1, nullptr), 0);
    std::filesystem::remove(box.Path(usb + "/homes"));
    // The same path as a real folder is accepted, which leaves the user's link as the one
    // difference.
    box.Mkdir(usb + "/homes");
    EXPECT_EQ(VELMServiceUserHomeIsEnabled(1, nullptr), 1);
}

// Frees the map even when a failed ASSERT leaves the test early.
struct MapHolder {
    PVLIB_SZHASH p = VLIBCSzHashAlloc(0);
    ~MapHolder() { VLIBCSzHashFree(p); }
};

TEST(HomeCheckResult, OneBlockWithBothStringsAfterTheFixedPart)
{
    MapHolder map;
    ASSERT_GE(VLIBCSzHashSetValue(&map.p, VELM_HOME_KEY_USER_NAME, "CORP\\bob"), 0);
    ASSERT_GE(VLIBCSzHashSetValue(&map.p, VELM_HOME_KEY_HOME_PATH,
                                  "/var/services/homes/@DH-CORP/12/bob-1100"),
              0);
    VELM_HOME_CHECK_RESULT *pResult = nullptr;
    ASSERT_EQ(VELMServiceHomeCheckResultAlloc(&pResult, map.p), 0);
    const size_t fixed = sizeof(VELM_HOME_CHECK_RESULT);
    // Both strings count with their terminators: "CORP\bob" is 8 + 1 bytes and the path 40 + 1.
    EXPECT_EQ((size_t)pResult->size, fixed + 9 + 41);
    EXPECT_EQ((char *)pResult->szUserName, (char *)pResult + fixed);
    EXPECT_STREQ(pResult->szUserName, "CORP\\bob");
    EXPECT_STREQ(pResult->szHomePath, "/var/services/homes/@DH-CORP/12/bob-1100");
    EXPECT_EQ(pResult->userKind, 0);
    // Set by hand so that the next call has something to reset.
    pResult->expired = 1;

    // A shorter result reuses the block and keeps its size; a longer one grows it.
    ASSERT_GE(VLIBCSzHashSetValue(&map.p, VELM_HOME_KEY_USER_NAME, "al"), 0);
    ASSERT_GE(VLIBCSzHashSetValue(&map.p, VELM_HOME_KEY_HOME_PATH, "/var/services/homes/al"), 0);
    ASSERT_EQ(VELMServiceHomeCheckResultAlloc(&pResult, map.p), 0);
    // The new strings need 3 + 23 bytes, which fit in the 50 already there, so size tells the room
    // in the block and not the bytes in use.
    EXPECT_EQ((size_t)pResult->size, fixed + 9 + 41);
    EXPECT_EQ(pResult->expired, 0) << "every word reset";
    EXPECT_STREQ(pResult->szHomePath, "/var/services/homes/al");
    std::string longName(300, 'n');
    ASSERT_GE(VLIBCSzHashSetValue(&map.p, VELM_HOME_KEY_USER_NAME, longName.c_str()), 0);
    ASSERT_EQ(VELMServiceHomeCheckResultAlloc(&pResult, map.p), 0);
    // 301 + 23 bytes exceed the old 50, so the block grows and may move; pointers taken from it
    // earlier must not be used again.
    EXPECT_EQ((size_t)pResult->size, fixed + 301 + 23);
    EXPECT_EQ(pResult->szUserName, longName);
    VELMServiceHomeCheckResultFree(pResult);
    // Freeing null is allowed, so callers may free without checking.
    VELMServiceHomeCheckResultFree(nullptr);
}

TEST(HomeCheckResult, BothKeysAndTheResultAddressAreRequired)
{
    MapHolder map;
    VELM_HOME_CHECK_RESULT *pResult = nullptr;
    ASSERT_GE(VLIBCSzHashSetValue(&map.p, VELM_HOME_KEY_USER_NAME, "alice"), 0);
    // Only the user name is in the map; the missing home path is refused as a bad parameter and
    // the caller's pointer stays null.
    EXPECT_EQ(VELMServiceHomeCheckResultAlloc(&pResult, map.p), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(pResult, nullptr);
    EXPECT_EQ(VELMServiceHomeCheckResultAlloc(nullptr, map.p), -1);
    EXPECT_EQ(VELMServiceHomeCheckResultAlloc(&pResult, nullptr), -1);
}

}  // namespace
