// The service records with their links in /var/services, and the home-path check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../../shares/share/share_fixture.hpp"
#include "case_name.hpp"
#include "platform/clock.h"
#include "velm/service.h"
#include "vlib/error.h"

namespace {

namespace fs = std::filesystem;

// Drives the service records through symbolic links in a sandbox: reading a record from its link,
// setting, removing and renaming links, and judging whether a path lies in a user's home. The
// fixture supplies a share configuration and the model's feature keys, and each test lays its own
// links. The service table is shared by the whole process and a read may change it, so the fixture
// saves it before each test and puts it back after. The home tests extend this fixture with a
// homes link and the settings that enable homes.
class ServiceLinks : public velmtest::Shares {
protected:
    ServiceLinks()
    {
        // The section is spelled "Web" while the service link is "web"; the tests use this
        // difference to see which spelling is reported. There is no photo section here, which the
        // fallback to the service name relies on.
        Conf("[global]\n\tworkgroup=WG\n"
             "[Web]\n\tpath=/volume1/Web\n"
             "[homes]\n\tpath=/volume1/homes\n");
        box.Write("/etc.defaults/velminfo.conf", "supportweb=\"yes\"\nsupportmediaservice=\"yes\"\n");
        // Twelve entries: index 0 and the ids 1 to 11. Without this copy, the test of USB volume
        // models would leave its values to every later test in the process.
        saved_ = std::vector<VELM_SERVICE_INFO>(gServiceInfoTable, gServiceInfoTable + 12);
    }
    ~ServiceLinks() override { std::copy(saved_.begin(), saved_.end(), gServiceInfoTable); }

    void Link(const std::string &abs, const std::string &target)
    {
        // The parent is made first because creating a link needs its folder. The target is stored
        // as given and may not exist, which several tests want.
        box.Mkdir(fs::path(abs).parent_path());
        fs::create_symlink(target, box.Path(abs));
    }
    // Reads the text stored in the link without following it, so it works for a link whose target
    // is missing.
    std::string LinkText(const std::string &abs) const { return fs::read_symlink(box.Path(abs)); }

private:
    std::vector<VELM_SERVICE_INFO> saved_;
};

TEST_F(ServiceLinks, UnsupportedServiceWithoutLink)
{
    box.Write("/etc.defaults/velminfo.conf", "support_download=\"no\"\n");
    VELM_SERVICE_INFO info;
    // The return value is 1 when the service is linked to an existing folder and 0 when not; the
    // record is filled in both cases.
    EXPECT_EQ(VELMServiceSettingGet(VELM_SERVICE_DOWNLOAD, &info), 0);
    EXPECT_EQ(info.id, 4);
    EXPECT_EQ(info.supported, 0);
    EXPECT_EQ(info.linked, 0);
    EXPECT_STREQ(info.szDataFolder, "@download");
    EXPECT_STREQ(info.szEnableKey, "download_enabled");
    EXPECT_EQ(info.volumeKinds, 13);
}

TEST_F(ServiceLinks, DatabaseFolderLinkGivesItsVolume)
{
    // The target folder has to exist in the sandbox, or the service would count as not linked.
    box.Mkdir("/volume2/@database/mysql");
    Link("/var/services/mysql", "/volume2/@database/mysql");
    VELM_SERVICE_INFO info;
    EXPECT_EQ(VELMServiceSettingGet(VELM_SERVICE_MYSQL, &info), 1);
    EXPECT_EQ(info.linked, 1);
    // The volume lies two levels above the target here, as the @database folder in between is
    // skipped.
    EXPECT_STREQ(info.szVolume, "/volume2");
    EXPECT_STREQ(info.szLinkTarget, "/volume2/@database/mysql");
    EXPECT_STREQ(info.szDataFolder, "@database/mysql");
    EXPECT_EQ(info.externalVolume, 0);
}

TEST_F(ServiceLinks, SharedFolderAsTheDatabaseSpellsItAndAMissingTarget)
{
    // The target folder isn't created, so this link leads nowhere.
    Link("/var/services/web", "/volumeUSB1/usbshare/Web");
    VELM_SERVICE_INFO info;
    EXPECT_EQ(VELMServiceSettingGet(VELM_SERVICE_WEB, &info), 0) << "the folder is gone";
    EXPECT_EQ(info.linked, 0);
    // The volume comes from the text of the link alone, so it is known even when the folder is
    // missing and linked is 0.
    EXPECT_STREQ(info.szVolume, "/volumeUSB1/usbshare") << "still filled";
    EXPECT_EQ(info.externalVolume, 1);
    EXPECT_STREQ(info.szDataFolder, "Web");
    EXPECT_EQ(info.supported, 1);
    EXPECT_EQ(VELMServiceSettingGet(VELM_SERVICE_PHOTO, &info), 0);
    EXPECT_STREQ(info.szDataFolder, "photo") << "no such share: the service name";
}

TEST_F(ServiceLinks, ReadingRefusesBadIdsAndLinkErrors)
{
    VELM_SERVICE_INFO info;
    // Just outside the range on both sides, 0 and 12, and a negative id; the valid ids run from 1
    // to 11.
    for (int id : {0, 12, -1}) {
        EXPECT_EQ(VELMServiceSettingGet(id, &info), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
    EXPECT_EQ(VELMServiceSettingGet(1, nullptr), -1);
    // A plain file where the link should be is an error with its own code, unlike a missing link,
    // which is a normal answer of 0.
    box.Write("/var/services/web", "not a link");
    EXPECT_EQ(VELMServiceSettingGet(VELM_SERVICE_WEB, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xE200);
}

TEST_F(ServiceLinks, LinkTextThatFillsTheBufferIsRefused)
{
    // "/volume1/" has 9 characters, and 42 more make 51: with the terminator this fills a buffer
    // of 52 bytes exactly.
    std::string target = "/volume1/" + std::string(42, 'w');  // 51 characters
    Link("/var/services/web", target);
    char t[52], v[52];
    std::string link = box.Path("/var/services/web");
    EXPECT_EQ(VELMServiceVolumeGetByLink(link.c_str(), t, sizeof(t), v, sizeof(v)), 0);
    EXPECT_EQ(std::string(t), target);
    // One byte less leaves no room for the terminator. The call fails instead of cutting the path,
    // since a cut path could name another folder, and it leaves an empty string behind.
    EXPECT_EQ(VELMServiceVolumeGetByLink(link.c_str(), t, 51, v, sizeof(v)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xBF00);
    EXPECT_STREQ(t, "");
    EXPECT_EQ(VELMServiceVolumeGetByLink("", t, sizeof(t), v, sizeof(v)), -1);
    EXPECT_EQ(VELMServiceVolumeGetByLink(link.c_str(), t, 0, v, sizeof(v)), -1);
}

TEST_F(ServiceLinks, VolumeIsTheGrandparentOnlyBelowAnAtDatabaseFolder)
{
    struct Case {
        const char *target, *volume;
    } cases[] = {{"/volume1/@database/pgsql", "/volume1"},
                 {"/volume1/mydatabase/pgsql", "/volume1/mydatabase"},
                 {"/volume1/@database2/pgsql", "/volume1/@database2"},
                 {"/volume1/web", "/volume1"},
                 {"/volume1/web/", "/volume1"},
                 {"/volume1//web", "/volume1"},
                 {"//volume1/@database//pgsql//", "/volume1"},
                 {"relative", ""}};
    char t[52], v[52];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        // Clears the link of the previous case, since a link can't be created over an existing
        // one; in the first round there is nothing to remove, which is no error.
        fs::remove(box.Path("/var/services/pgsql"));
        Link("/var/services/pgsql", c.target);
        ASSERT_GE(VELMServiceVolumeGetByLink(box.Path("/var/services/pgsql").c_str(), t, sizeof(t),
                                             v, sizeof(v)),
                  0);
        EXPECT_STREQ(v, c.volume);
    }
}

TEST_F(ServiceLinks, UsbVolumeModelsAdjustTheTableForTheProcess)
{
    box.Write("/etc.defaults/velminfo.conf", "support_usb_volume=\"yes\"\n");
    VELM_SERVICE_INFO info;
    // Called for its side effect: reading one record adjusts the table entries of all services, so
    // the result is of no interest here.
    VELMServiceSettingGet(VELM_SERVICE_PHOTO, &info);
    for (int id = 1; id <= VELM_SERVICE_MAX; id++) {
        SCOPED_TRACE(id);
        EXPECT_EQ(gServiceInfoTable[id].volumeKinds, id == VELM_SERVICE_PGSQL ? 1 : 4);
        EXPECT_EQ(gServiceInfoTable[id].fsExclusions, 503);
    }
}

TEST_F(ServiceLinks, SetReplacesAPlainFileAndTheOldLink)
{
    // A file blocks the place of the folder itself, so setting a link must first replace it with a
    // directory.
    box.Write("/var/services", "in the way");
    ASSERT_EQ(VELMServiceLinkSet(VELM_SERVICE_WEB, "/volume1/Web"), 0);
    struct stat st;
    ASSERT_EQ(stat(box.Path("/var/services").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits and keeps the permissions with the special bits, so a
    // stray sticky or setuid bit would fail too.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(LinkText("/var/services/web"), "/volume1/Web");
    // Setting a second time replaces the link; the new target is not created by this test and need
    // not exist.
    ASSERT_EQ(VELMServiceLinkSet(VELM_SERVICE_WEB, "/volume2/Web"), 0);
    EXPECT_EQ(LinkText("/var/services/web"), "/volume2/Web");
    EXPECT_EQ(VELMServiceLinkSet(VELM_SERVICE_WEB, ""), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VELMServiceLinkSet(99, "/volume1/x"), -1);
}

TEST_F(ServiceLinks, RemoveDeletesOnlyTheServicesLink)
{
    EXPECT_EQ(VELMServiceLinkRemove(VELM_SERVICE_WEB), 0) << "nothing there";
    Link("/var/services/web", "/volume1/Web");
    Link("/var/services/photo", "/volume1/photo");
    EXPECT_EQ(VELMServiceLinkRemove(VELM_SERVICE_WEB), 0);
    // Looks at the link itself; a check that follows links would also be false for a link left
    // behind with a missing target.
    EXPECT_FALSE(fs::is_symlink(box.Path("/var/services/web")));
    EXPECT_TRUE(fs::is_symlink(box.Path("/var/services/photo")));
    EXPECT_EQ(VELMServiceLinkRemove(0), -1);
}

TEST_F(ServiceLinks, ShareRenameMovesTheLinkOfSupportedServices)
{
    Link("/var/services/web", "/volume1/Web");
    // The old share name "Web" finds the service web despite the spelling. Its link goes, and the
    // service of the new name gets one to the new path.
    EXPECT_EQ(VELMServiceShareUpdate("Web", "photo", "/volume1/photo"), 0);
    EXPECT_FALSE(fs::is_symlink(box.Path("/var/services/web")));
    EXPECT_EQ(LinkText("/var/services/photo"), "/volume1/photo");
    EXPECT_EQ(VELMServiceShareUpdate("docs", "homes", "/volume1/homes"), 0) << "homes has no key";
    // The status of the link itself is asked for, so even a dangling homes link would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.Path("/var/services/homes"))));
    EXPECT_EQ(VELMServiceShareUpdate(nullptr, "a", "/b"), -1);
}

// share and user are the two switches passed to the check, and result is its expected return. A
// null userName means that no result block may be made at all.
struct HomeCase {
    const char *name, *path;
    int share, user, result;
    const char *userName, *home;
    int kind;
};

// The test framework finds this by argument lookup and prints the name of the case instead of the
// bytes of the struct.
void PrintTo(const HomeCase &c, std::ostream *os)
{
    *os << c.name;
}

class HomePath : public ServiceLinks, public ::testing::WithParamInterface<HomeCase> {
protected:
    HomePath()
    {
        box.Mkdir("/volume1/homes");
        Link("/var/services/homes", "/volume1/homes");
        // Turns on homes for local and domain users but not for directory users; one case depends
        // on that.
        box.Write("/etc/velminfo.conf", "userHomeEnable=\"yes\"\nenableduserhome=\"yes\"\n");
    }
    // Runs after a failed assertion as well; result is still null if no check made a block, which
    // the free call accepts.
    ~HomePath() override { VELMServiceHomeCheckResultFree(result); }
    VELM_HOME_CHECK_RESULT *result = nullptr;
};

TEST_P(HomePath, Check)
{
    const HomeCase &c = GetParam();
    EXPECT_EQ(VELMServiceHomePathCheck(c.path, c.share, c.user, &result), c.result);
    // Separates two kinds of 0: a path that can't be split into a home gives no block, while a
    // well-formed path outside the homes returns 0 with the block filled.
    if (!c.userName) {
        EXPECT_EQ(result, nullptr);
        return;
    }
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->szUserName, c.userName);
    EXPECT_STREQ(result->szHomePath, c.home);
    EXPECT_EQ(result->userKind, c.kind);
    EXPECT_EQ(result->shareLookup, c.share);
    EXPECT_EQ(result->userCheck, c.user);
}

// The user and home are taken from the path text, and the home is always given below
// /var/services/homes: "@DH-CORP/12/bob-1100" yields "CORP\bob" of kind 2, without the number
// suffix. With both switches 0 the settings aren't asked, so the directory home passes, while with
// share = 1 it is refused. The "homesick" and "homesX" cases show that folder names are compared
// whole and not by their first letters.
INSTANTIATE_TEST_SUITE_P(
    Service, HomePath,
    ::testing::Values(
        HomeCase{"local home", "/volume1/homes/alice/docs", 0, 0, 1, "alice",
                 "/var/services/homes/alice", 1},
        HomeCase{"domain home", "/volume1/homes/@DH-CORP/12/bob-1100/x", 0, 0, 1, "CORP\\bob",
                 "/var/services/homes/@DH-CORP/12/bob-1100", 2},
        HomeCase{"directory home", "/volume1/homes/@LH-ldap.example/7/carol-2001", 0, 0, 1,
                 "carol@ldap.example", "/var/services/homes/@LH-ldap.example/7/carol-2001", 8},
        HomeCase{"outside the homes", "/volume1/public/x", 0, 0, 0, "x",
                 "/var/services/homes/x", 1},
        HomeCase{"through the services link", "/var/services/homes/ann/f", 0, 0, 1, "ann",
                 "/var/services/homes/ann", 1},
        HomeCase{"usb volume", "/volumeUSB1/usbshare/homes/dan", 0, 0, 1, "dan",
                 "/var/services/homes/dan", 1},
        HomeCase{"too few components", "/volume1/homes", 0, 0, 0, nullptr, nullptr, 0},
        HomeCase{"domain number not decimal", "/volume1/homes/@DH-CORP/1x/bob-1100", 0, 0, 0,
                 nullptr, nullptr, 0},
        HomeCase{"domain without user suffix", "/volume1/homes/@DH-CORP/12/bob", 0, 0, 0, nullptr,
                 nullptr, 0},
        HomeCase{"empty domain", "/volume1/homes/@DH-/12/bob-1", 0, 0, 0, nullptr, nullptr, 0},
        HomeCase{"dot dot component", "/volume1/homes/../../etc/passwd", 0, 0, 0, nullptr,
                 nullptr, 0},
        HomeCase{"dot component", "/volume1/homes/./alice", 0, 0, 0, nullptr, nullptr, 0},
        HomeCase{"in the homes share", "/volume1/homes/ann/x", 1, 0, 1, "ann",
                 "/var/services/homes/ann", 1},
        HomeCase{"outside the homes share", "/volume2/homes/ann/x", 1, 0, 0, "ann",
                 "/var/services/homes/ann", 1},
        HomeCase{"directory users not served", "/volume1/homes/@LH-L/7/carol-2001", 1, 0, 0,
                 "carol@L", "/var/services/homes/@LH-L/7/carol-2001", 8},
        HomeCase{"user with that home", "/volume1/homes/ann/x", 0, 1, 1, "ann",
                 "/var/services/homes/ann", 1},
        HomeCase{"user unknown", "/volume1/homes/zed/x", 0, 1, 0, "zed",
                 "/var/services/homes/zed", 1},
        HomeCase{"user home elsewhere", "/volume1/homes/root/x", 0, 1, 0, "root",
                 "/var/services/homes/root", 1},
        HomeCase{"folder named like homes", "/volume1/homesick/alice/x", 0, 0, 0, "alice",
                 "/var/services/homes/alice", 1},
        HomeCase{"services folder named like homes", "/var/services/homesX/alice", 0, 0, 0,
                 "alice", "/var/services/homes/alice", 1},
        HomeCase{"share named like the homes share", "/volume1/homesick/ann/x", 1, 0, 0, "ann",
                 "/var/services/homes/ann", 1}),
    [](const ::testing::TestParamInfo<HomeCase> &info) { return velmtest::CaseName(info.param.name); });

// Runs once, outside the list of cases, so GetParam must not be called here.
TEST_F(HomePath, ExpiredUserAndBadArguments)
{
    EXPECT_EQ(VELMServiceHomePathCheck("/volume1/homes/ann/x", 0, 1, &result), 1);
    EXPECT_EQ(result->expired, 0);
    // Moves the virtual clock 31 days on, past the end of ann's account. The check still returns
    // 1, so a caller must look at expired separately.
    PLATClockVirtual(velmtest::kAccountsNow + 31 * 86400);
    EXPECT_EQ(VELMServiceHomePathCheck("/volume1/homes/ann/x", 0, 1, &result), 1);
    EXPECT_EQ(result->expired, 1) << "ann's account ended on day 19800";
    // The clock is still ahead and the block is the one used for ann, so the 0 shows that expired
    // is worked out anew for each user.
    EXPECT_EQ(VELMServiceHomePathCheck("/volume1/homes/admin/x", 0, 1, &result), 1);
    EXPECT_EQ(result->expired, 0);
    EXPECT_EQ(VELMServiceHomePathCheck(nullptr, 0, 0, &result), -1);
    // Without a leading slash the path is refused as an argument, -1, and not answered with 0 as
    // outside the homes.
    EXPECT_EQ(VELMServiceHomePathCheck("volume1/homes/a/b", 0, 0, &result), -1);
    EXPECT_EQ(VELMServiceHomePathCheck("/volume1/homes/a/b", 0, 0, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    // The slash and 4095 letters make 4096 characters. A short path with too few components
    // returns 0, so the -1 here comes from the length.
    EXPECT_EQ(VELMServiceHomePathCheck(("/" + std::string(4095, 'a')).c_str(), 0, 0, &result), -1);
}

}  // namespace
