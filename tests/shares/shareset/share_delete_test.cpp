// Deleting shares: the records and smb.conf, the data kept or removed in the background,
// the settings that named them, the plugins, and smb.conf failing to follow.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/clock.h"
#include "vlib/velminfo.h"
#include "rename_watch.hpp"
#include "planted.hpp"
#include "shareset_fixture.hpp"

namespace {

using velmtest::ShareHolder;

class ShareDelete : public velmtest::ShareSetBase {
protected:
    ShareDelete()
    {
        Volumes();
        result_ = VLIBCMResultAlloc();
    }
    ~ShareDelete() override { VLIBCMResultFree(result_); }
    int Delete(const std::vector<const char *> &names, int cleanData)
    {
        return VELMShareDelete(names.data(), (int)names.size(), cleanData, &result_);
    }
    int Code(int i) { return VLIBCMResultCoreErrorsGet(result_)[i]; }
    VLIB_MRESULT *result_ = nullptr;
};

TEST_F(ShareDelete, AMissingShareDoesNotStopTheOthers)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    box.Write("/volume1/docs/a.txt", "data");
    velmtest::LogCapture log;
    ASSERT_EQ(0, Delete({"docs", "nosuch", ""}, 0)) << Code(0) << " " << Code(1) << " " << Code(2) << " err " << VLIBCErrGet() << log.All();
    EXPECT_EQ(0, Code(0));
    EXPECT_EQ(VELM_ERR_SHARE_NOT_FOUND, Code(1));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, Code(2));
    EXPECT_EQ("data", box.Read("/volume1/docs/a.txt"));
    EXPECT_EQ("<none>", PathOf("docs"));
    EXPECT_FALSE(ConfHas("[docs]"));

    EXPECT_EQ(-1, Delete({"nosuch"}, 0));
    EXPECT_EQ(VELM_ERR_SHARE_NOT_FOUND, Code(0));
}

TEST_F(ShareDelete, CleanDataMovesTheFolderAsideAndRemovesItInTheBackground)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    ASSERT_EQ(0, Create("other", "/volume2/other"));
    box.Write("/volume1/docs/sub/a.txt", "data");
    box.Write("/volume2/other/b.txt", "data");
    ASSERT_EQ(0, Delete({"docs", "other"}, 1));
    EXPECT_EQ(0, Code(0));
    EXPECT_EQ(0, Code(1));
    EXPECT_FALSE(box.Exists("/volume1/docs"));
    EXPECT_FALSE(box.Exists("/volume2/other"));
    EXPECT_TRUE(RemovedInBackground("/volume1", "docs"));
    EXPECT_TRUE(RemovedInBackground("/volume2", "other"));
    EXPECT_FALSE(ConfHas("[docs]"));
}

/* A share two folders below the volume root goes aside below "@tmp" with the folders above
 * it; a link planted there is never followed. */
TEST_F(ShareDelete, ANestedShareGoesAsideWithItsFoldersAndNoLinkIsFollowed)
{
    box.Mkdir("/volume1/a/b");
    ASSERT_EQ(0, Create("docs", "/volume1/a/b/docs"));
    box.Write("/volume1/a/b/docs/x.txt", "data");
    ASSERT_EQ(0, Delete({"docs"}, 1)) << std::hex << Code(0);
    EXPECT_EQ(0, Code(0));
    EXPECT_FALSE(box.Exists("/volume1/a/b/docs"));
    EXPECT_EQ("<none>", PathOf("docs"));
    EXPECT_TRUE(RemovedInBackground("/volume1", "docs", "/a/b"));

    box.Mkdir("/volume1/c/d");
    box.Mkdir("/outside");
    ASSERT_EQ(0, Create("more", "/volume1/c/d/more"));
    box.Write("/volume1/c/d/more/x.txt", "data");
    ASSERT_EQ(0, symlink(box.Path("/outside").c_str(), box.Path("/volume1/@tmp/c").c_str()));
    EXPECT_EQ(-1, Delete({"more"}, 1));
    EXPECT_NE(0, Code(0));
    EXPECT_EQ("data", box.Read("/volume1/c/d/more/x.txt"));
    EXPECT_TRUE(box.List("/outside").empty());
    EXPECT_EQ("/volume1/c/d/more", PathOf("more"));
}

/* A folder found on a nested share's way below "@tmp" is moved into only when it is root's
 * and closed to others: one that root's group or everyone may write, or another user's, would
 * let them reach the data set aside. The delete with the data is refused and nothing moves. */
TEST_F(ShareDelete, ANestedShareGoesAsideThroughNoFolderOthersCanWrite)
{
    box.Mkdir("/volume1/e/f");
    ASSERT_EQ(0, Create("nest", "/volume1/e/f/nest"));
    box.Write("/volume1/e/f/nest/x.txt", "data");
    const struct {
        const char *what;
        uid_t owner;
        mode_t mode;
    } found[] = {{"root's, its group may write", 0, 0770},
                 {"root's, everyone may write", 0, 0707},
                 {"another user's", velmtest::kOtherUser, 0700}};
    for (const auto &c : found) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(box.Path("/volume1/@tmp/e"));
        box.Mkdir("/volume1/@tmp/e");
        ASSERT_EQ(0, chmod(box.Path("/volume1/@tmp/e").c_str(), c.mode));
        ASSERT_EQ(0, chown(box.Path("/volume1/@tmp/e").c_str(), c.owner, 0));
        EXPECT_EQ(-1, Delete({"nest"}, 1));
        EXPECT_NE(0, Code(0));
        EXPECT_EQ("data", box.Read("/volume1/e/f/nest/x.txt"));
        EXPECT_EQ("/volume1/e/f/nest", PathOf("nest"));
        EXPECT_TRUE(box.List("/volume1/@tmp/e").empty());
    }
}

/* A share whose folder holds another share's folder keeps its data when deleted with it,
 * and its folder where it is when moved: the other share would lose its data while still
 * listed. Deleted first, the inner share frees the outer one. */
TEST_F(ShareDelete, AShareHoldingAnotherSharesFolderKeepsItsData)
{
    ASSERT_EQ(0, Create("outer", "/volume1/outer"));
    box.Mkdir("/volume1/outer/in");
    ASSERT_EQ(0, Create("inner", "/volume1/outer/in/inner"));
    box.Write("/volume1/outer/in/inner/x.txt", "inner's");
    box.Write("/volume1/outer/y.txt", "outer's");
    EXPECT_EQ(-1, Delete({"outer"}, 1));
    EXPECT_EQ(VELM_ERR_SHARE_EXISTS, Code(0));
    EXPECT_EQ("inner's", box.Read("/volume1/outer/in/inner/x.txt"));
    EXPECT_EQ("/volume1/outer", PathOf("outer"));
    /* Nor is its folder moved, on its volume or to another. */
    for (const char *path : {"/volume1/moved", "/volume2/outer"}) {
        EXPECT_EQ(-1, Change("outer", "outer", path)) << path;
        EXPECT_EQ(VELM_ERR_SHARE_EXISTS, VLIBCErrGet()) << path;
        EXPECT_EQ("inner's", box.Read("/volume1/outer/in/inner/x.txt")) << path;
        EXPECT_EQ("outer's", box.Read("/volume1/outer/y.txt")) << path;
        EXPECT_EQ("/volume1/outer", PathOf("outer")) << path;
    }
    ASSERT_EQ(0, Delete({"inner", "outer"}, 1)) << std::hex << Code(0) << " " << Code(1);
    EXPECT_EQ("<none>", PathOf("inner"));
    EXPECT_EQ("<none>", PathOf("outer"));
    EXPECT_FALSE(box.Exists("/volume1/outer"));
}

TEST_F(ShareDelete, TheSettingsThatNamedTheShareLetGo)
{
    box.Write("/etc.defaults/velminfo.conf", "maxdisks=\"2\"\nusbcopy=\"yes\"\n");
    VLIBCConfSupportReset();
    ASSERT_EQ(0, Create("usbcopy", "/volume1/usbcopy"));
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    box.Write("/etc/velminfo.conf", "usbcopyfolder=\"docs\"\nftpanonymousroot=\"Docs\"\nftpanonymouschroot=\"yes\"\n");
    ASSERT_EQ(0, Delete({"docs"}, 0));
    std::string info = box.Read("/etc/velminfo.conf");
    EXPECT_EQ(std::string::npos, info.find("usbcopyfolder=\"docs\"")) << info;
    EXPECT_NE(std::string::npos, info.find("ftpanonymousroot=\"\"")) << info;
    EXPECT_NE(std::string::npos, info.find("ftpanonymouschroot=\"no\"")) << info;

    // The anonymous root and the chroot into it let go in one rewrite.
    ASSERT_EQ(0, Create("pub", "/volume1/pub"));
    box.Write("/etc/velminfo.conf", "ftpanonymousroot=\"pub\"\nftpanonymouschroot=\"yes\"\n");
    velmtest::RenameWatch rewrites(box.Path("/etc/velminfo.conf"));
    ASSERT_EQ(0, Delete({"pub"}, 0));
    EXPECT_EQ(rewrites.Count(), 1);
    info = box.Read("/etc/velminfo.conf");
    EXPECT_EQ(info.find("ftpanonymousroot=\"\"\nftpanonymouschroot=\"no\"\n"), 0u) << info;
}

/* smb.conf cannot follow: every share is back, with its folder, and nothing is removed. */
TEST_F(ShareDelete, AFailedRegenerationPutsEverythingBack)
{
    std::string why;
    ASSERT_TRUE(DocsWithData());
    if (!ConfFolderReadOnly(why))
        GTEST_SKIP() << why;
    const std::string before = ConfText();
    EXPECT_EQ(-1, Delete({"docs", "nosuch"}, 1));
    EXPECT_EQ(VLIB_ERR_CHILD, Code(0));
    EXPECT_EQ(VLIB_ERR_CHILD, Code(1));
    ConfFolderWritable();
    EXPECT_EQ("data", box.Read("/volume1/docs/a.txt"));
    EXPECT_EQ("/volume1/docs", PathOf("docs"));
    EXPECT_EQ(before, ConfText());
    EXPECT_TRUE(box.List("/volume1/@tmp").empty());
}

TEST_F(ShareDelete, BadInputChangesNothing)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    const char *names[] = {"docs"};
    EXPECT_EQ(-1, VELMShareDelete(nullptr, 1, 0, &result_));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ(-1, VELMShareDelete(names, -1, 0, &result_));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ(-1, VELMShareDelete(names, 1, 0, nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ(0, VELMShareDelete(names, 0, 0, &result_));
    EXPECT_EQ("/volume1/docs", PathOf("docs"));
}

TEST_F(ShareDelete, PluginsSeeEveryItemWithItsResult)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "plugins run only when the superuser owns them";
    RecordingPlugin("share_delete");
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    ASSERT_EQ(0, Delete({"nosuch", "docs"}, 1));
    std::string pre = box.Read("/out/0.--pre"), post = box.Read("/out/1.--post");
    for (const char *line : {"NITEMS=2\n", "CLEAN_DATA=1\n", "SHARE_NAME_2=docs\n", "SHARE_OP_RESULT_2=0x2A00\n"})
        EXPECT_NE(std::string::npos, pre.find(line)) << line;
    for (const char *line : {"SHARE_NAME_1=nosuch\n", "SHARE_PATH_1=\n", "SHARE_OP_RESULT_1=0x1400\n", "SHARE_PATH_2=/volume1/docs\n", "SHARE_STATUS_2=normal\n", "SHARE_OP_RESULT_2=0x0000\n", "RESULT=0\n"})
        EXPECT_NE(std::string::npos, post.find(line)) << line;
    EXPECT_TRUE(RemovedInBackground("/volume1", "docs"));
}

}  // namespace
