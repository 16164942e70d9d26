// Creating a service's data: the shared folder as a share of its own, the hidden and the
// database folders with their owner and mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "placement_fixture.hpp"

namespace {

using placementtest::Placement;

// Places service data with VELMServiceVolumeSet and then inspects what it left behind: the stored
// share, the folders on disk, and the recorded request to reload the file services. The kind of
// data in the service row decides the path taken. Shared data ends in a share and a reload, while
// hidden and database data ends in plain folders with no reload. Stat uses lstat, so a link
// standing in for a folder is seen as a link.
class Create : public Placement {
protected:
    struct stat Stat(const std::string &abs) const
    {
        struct stat st = {};
        EXPECT_EQ(lstat(box.Path(abs).c_str(), &st), 0) << abs;
        return st;
    }
};

TEST_F(Create, SharedFoldersAreSharesForAdmin)
{
    // Surveillance recordings are read-only for admin.
    struct Case {
        int id;
        const char *name, *path, *rw, *ro;
        int type;
    } cases[] = {{VELM_SERVICE_PHOTO, "photo", "/volume1/photo", "admin", "", VELM_SHARE_RW},
                 {VELM_SERVICE_SURVEILLANCE, "surveillance", "/volume2/surveillance", "", "admin", VELM_SHARE_RO}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Calls pile up in the recording, so without this the second case could pass on the reload
        // of the first.
        fakes.ClearCalls(placementtest::kKillall);
        VELM_SERVICE_INFO info = Row(c.id);
        ASSERT_EQ(VELMServiceVolumeSet(&info, c.path), 0) << std::hex << VLIBCErrGet();
        velmtest::ShareHolder s;
        s.p = Get(c.name);
        ASSERT_NE(s.p, nullptr);
        EXPECT_STREQ(s.p->szPath, c.path);
        EXPECT_STREQ(s.p->szComment, "System default shared folder");
        EXPECT_STREQ(s.p->szRWList, c.rw);
        EXPECT_STREQ(s.p->szROList, c.ro);
        EXPECT_STREQ(s.p->szDenyList, "");
        EXPECT_EQ(s.p->fType, c.type);
        EXPECT_EQ(s.p->browseable, 1);
        EXPECT_EQ(s.p->ftpFlags, 0);
        // The status is masked because other bits may be set beside the service one.
        EXPECT_EQ(s.p->status & VELM_SHARE_STATUS_SERVICE, VELM_SHARE_STATUS_SERVICE);
        EXPECT_TRUE(Reloaded());
    }
}

TEST_F(Create, AFailingReloadDoesNotUndoTheShare)
{
    // The fake now exits with 1 whatever its arguments. The share is already stored by then, so
    // the result stays 0.
    fakes.Install(placementtest::kKillall, {{"*", "", 1}});
    VELM_SERVICE_INFO web = Row(VELM_SERVICE_WEB);
    EXPECT_EQ(VELMServiceVolumeSet(&web, "/volume1/web"), 0);
    velmtest::ShareHolder s;
    s.p = Get("web");
    EXPECT_NE(s.p, nullptr);
    EXPECT_TRUE(Reloaded()) << "asked for";
}

TEST_F(Create, AShareThatCannotBeStoredFails)
{
    // smb.conf cannot be regenerated: a folder stands in its place.
    std::filesystem::remove(box.Path(VELM_SMB_CONF));
    // The entry inside keeps the folder from being removed as an empty one, so the file cannot
    // take its place. The reload is not requested after such a failure.
    box.Mkdir(std::string(VELM_SMB_CONF) + "/x");
    VELM_SERVICE_INFO photo = Row(VELM_SERVICE_PHOTO);
    EXPECT_EQ(VELMServiceVolumeSet(&photo, "/volume1/photo"), -1);
    EXPECT_TRUE(log.Contains("failed to Set share")) << log.All();
    EXPECT_FALSE(Reloaded());
}

TEST_F(Create, DataFoldersWithParentsOwnerAndMode)
{
    // The call must replace this file with the folder instead of failing on it.
    box.Write("/volume2/@download", "a file in the way");
    struct Case {
        int id;
        const char *path;
    } cases[] = {{VELM_SERVICE_DOWNLOAD, "/volume2/@download"}, {VELM_SERVICE_MYSQL, "/volume1/@database/mysql"}};
    for (const Case &c : cases) {
        VELM_SERVICE_INFO info = Row(c.id);
        ASSERT_EQ(VELMServiceVolumeSet(&info, c.path), 0) << c.path << std::hex << VLIBCErrGet();
        // Climbs from the data folder to just below the volume: for mysql it checks
        // /volume1/@database/mysql, then /volume1/@database. Created parents must have the same
        // owner and mode as the folder itself.
        for (std::string p = c.path; p != "/volume1" && p != "/volume2"; p = p.substr(0, p.rfind('/'))) {
            struct stat st = Stat(p);
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
            EXPECT_EQ(st.st_mode & 07777, 0755u) << p;
            EXPECT_EQ(st.st_uid, 1024u) << p;
            EXPECT_EQ(st.st_gid, 100u) << p;
        }
    }
    EXPECT_FALSE(Reloaded()) << "no share changed";
}

TEST_F(Create, AFolderThatCannotBeMadeFails)
{
    box.Mkdir("/elsewhere");
    // A link in the middle of the path must stop the call. If it were followed, the folder would
    // be made outside the volume.
    std::filesystem::create_symlink(box.Path("/elsewhere"), box.Path("/volume1/@database"));
    VELM_SERVICE_INFO mysql = Row(VELM_SERVICE_MYSQL);
    EXPECT_EQ(VELMServiceVolumeSet(&mysql, "/volume1/@database/mysql"), -1);
    EXPECT_TRUE(log.Contains("Failed to prepare path [/volume1/@database/mysql]")) << log.All();
    EXPECT_TRUE(box.List("/elsewhere").empty()) << "nothing made through the link";
}

TEST_F(Create, BadArgumentsChangeNothing)
{
    VELM_SERVICE_INFO download = Row(VELM_SERVICE_DOWNLOAD);
    struct Case {
        const VELM_SERVICE_INFO *info;
        const char *path;
    } cases[] = {{nullptr, "/volume1/@download"}, {&download, nullptr}, {&download, ""},
                 {&download, "/etc/@download"},   {&download, "/volume1"}, {&download, "/volume1/../etc"},
                 {&download, "/volume1//x"},      {&download, "relative/@download"}};
    for (const Case &c : cases) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceVolumeSet(c.info, c.path), -1) << (c.path ? c.path : "null");
        EXPECT_EQ(VLIBCErrGet(), 0x0D00) << (c.path ? c.path : "null");
    }
    // The path is a good one here, so the refusal comes from the unknown kind of data.
    download.dataKind = 3;
    EXPECT_EQ(VELMServiceVolumeSet(&download, "/volume1/@download"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_FALSE(box.Exists("/etc/@download"));
    // The kind is checked before anything is made, so even the call with a good path leaves the
    // volume empty.
    EXPECT_TRUE(box.List("/volume1").empty());
    EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != psInfo)")) << log.All();
}

}  // namespace
