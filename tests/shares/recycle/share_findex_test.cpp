// The per-share file-index database: built with the real sqlite3 from the schema,
// removed with its journal and queue, and its paths.
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "../ea/ea_roads.hpp"
#include "../index/index_fixture.hpp"
#include "fd_limit.hpp"
#include "velm/ea.h"
#include "velm/share_recycle.h"
#include "vlib/error.h"

namespace {

namespace fs = std::filesystem;

const char kDb[] = "/volume1/@eaDir/docs/VELM@.fileindexdb";
const char kQueue[] = "/volume1/@eaDir/docs/VELM@file_index_queue";

class ShareFindex : public velmtest::IndexShares {
protected:
    void SetUp() override
    {
        IndexShares::SetUp();
        if (IsSkipped())
            return;
        box.LinkTool(VELM_SQLITE3, "sqlite3");
        box.LinkTool("/bin/rm", "rm");
        fakes.Install(VELM_EA_ACLTOOL);
        box.Write(VELM_FINDEX_SCHEMA, "CREATE TABLE files(path TEXT);\n");
        AddShare("docs", VELM_SHARE_STATUS_FILEINDEX);
    }
    /* The rows of the database's table, or -1. */
    static int Rows()
    {
        std::string cmd = std::string("sqlite3 '") + kDb + "' 'SELECT count(*) FROM files;'";
        FILE *p = popen(cmd.c_str(), "r");
        int n = -1;
        if (p && fscanf(p, "%d", &n) != 1)
            n = -1;
        if (p)
            pclose(p);
        return n;
    }
};

TEST_F(ShareFindex, BuildMakesAFreshDatabaseAndQueuesARebuild)
{
    fs::remove_all("/volume1/@eaDir/docs");
    ASSERT_EQ(0, VELMShareFindexSet(VELM_FINDEX_ACTION_BUILD, "docs"));
    EXPECT_EQ(0, Rows());
    struct stat st;
    ASSERT_EQ(0, stat(kDb, &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    EXPECT_EQ((std::vector<std::string>{"R:"}), FileQueue("/volume1/docs"));

    ASSERT_EQ(0, system((std::string("sqlite3 '") + kDb + "' \"INSERT INTO files VALUES('a');\"").c_str()));
    EXPECT_EQ(1, Rows());
    ASSERT_EQ(0, VELMShareFindexSet(VELM_FINDEX_ACTION_BUILD, "docs"));
    EXPECT_EQ(0, Rows());
}

TEST_F(ShareFindex, RemoveTakesDatabaseJournalAndQueues)
{
    for (const std::string &f : {std::string(kDb), std::string(kDb) + "-journal",
                                 std::string(kQueue), std::string(kQueue) + ".tmp"})
        Touch(f, "x");
    ASSERT_EQ(0, VELMShareFindexSet(VELM_FINDEX_ACTION_REMOVE, "docs"));
    EXPECT_TRUE(fs::is_empty("/volume1/@eaDir/docs"));
}

/* A tree of any depth planted at the database's or the queue's name goes whole, with no more
 * descriptors than a shallow one takes. */
TEST_F(ShareFindex, ADeepTreePlantedAtANameIsRemovedWithFewDescriptors)
{
    for (const char *at : {kDb, kQueue}) {
        SCOPED_TRACE(at);
        std::string deep = at;
        for (int i = 0; i < 600; i++)
            deep += "/d";
        fs::create_directories(deep);
        Touch(deep + "/leaf", "x");
        Touch(std::string(at) + "/d/beside", "y");
        int ret;
        {
            velmtest::FdLimit limit(48);
            ASSERT_TRUE(limit.Set());
            ret = VELMShareFindexSet(VELM_FINDEX_ACTION_REMOVE, "docs");
        }
        EXPECT_EQ(0, ret);
        EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    }
}

/* A folder of the planted tree moved out of it while the removal is below it (another user
 * moving their folder): the way back up leads elsewhere, and the removal ends there, with
 * what stands beside the folder's new place untouched. */
TEST_F(ShareFindex, ARemovalWhoseTreeIsMovedMeanwhileEndsAndRemovesNothingElse)
{
    const std::string outside = "/volume1/@eaDir/docs/outside";
    const std::string bottom = std::string(kDb) + "/mid/a/b/bottom";
    fs::create_directories(bottom);
    fs::create_directories(outside);
    Touch(outside + "/precious", "p");
    for (int i = 0; i < 20000; i++)
        Touch(bottom + "/f" + std::to_string(i), "");
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, bottom.c_str(), IN_DELETE), 0);
    bool moved = false;
    std::thread mover([&] {
        alignas(struct inotify_event) char buf[4096];
        moved = read(watch, buf, sizeof(buf)) > 0 &&
                rename((std::string(kDb) + "/mid").c_str(), (outside + "/mid").c_str()) == 0;
    });
    const int ret = VELMShareFindexSet(VELM_FINDEX_ACTION_REMOVE, "docs");
    mover.join();
    close(watch);
    ASSERT_TRUE(moved) << "moved while the removal was below it";
    EXPECT_EQ(-1, ret);
    EXPECT_EQ("p", velmtest::ReadHostFile(outside + "/precious"));
}

TEST_F(ShareFindex, RefusedShares)
{
    AddShare("usbshare1", VELM_SHARE_STATUS_FILEINDEX);
    VELMSHARE usb = velmtest::ShareTemplate("usb", "/volumeUSB1/usbshare");
    ASSERT_EQ(0, SetAndDump(usb));
    EXPECT_EQ(-1, VELMShareFindexSet(1, "usb"));
    EXPECT_EQ(-1, VELMShareFindexSet(1, "nosuch"));
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMShareFindexSet(1, nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    box.Write(VELM_FINDEX_SCHEMA, "THIS IS NOT SQL;\n");
    EXPECT_EQ(-1, VELMShareFindexSet(1, "docs"));
    EXPECT_TRUE(FileQueue("/volume1/docs").empty());

    Capabilities("supportphoto=\"yes\"\n");
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMShareFindexSet(1, "docs"));
    EXPECT_EQ(VELM_ERR_INDEX_UNSUPPORTED, VLIBCErrGet());
}

TEST_F(ShareFindex, PathsAreGivenWholeOrRefused)
{
    char buf[64];
    EXPECT_EQ((int)strlen(kDb), VELMShareFindexDBPathGet("docs", buf, sizeof(buf)));
    EXPECT_STREQ(kDb, buf);
    EXPECT_EQ((int)strlen(kQueue), VELMShareFindexQueuePathGet("docs", buf, sizeof(buf)));
    EXPECT_STREQ(kQueue, buf);
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMShareFindexDBPathGet("docs", buf, (int)strlen(kDb)));
    EXPECT_EQ(VELM_ERR_INDEX_TOO_LARGE, VLIBCErrGet());
    struct Case {
        const char *name;
        char *buf;
        int cb;
    } bad[] = {{nullptr, buf, 64}, {"docs", nullptr, 64}, {"docs", buf, 0}};
    for (const Case &c : bad) {
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareFindexQueuePathGet(c.name, c.buf, c.cb));
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    }
}

// The database's folder lies in the volume's "@eaDir", which others can write: whatever
// they plant at the database's name or at its folder is removed as the old database (or
// replaced by a real folder), never written through or given a mode, and the build waits
// on nothing. Root's file on the volume keeps its bytes, mode and owner.
class ShareFindexPlanted : public ShareFindex, public ::testing::WithParamInterface<velmtest::Attack> {};

TEST_P(ShareFindexPlanted, BuildNeverActsThroughWhatIsPlanted)
{
    const char kVictim[] = "/volume1/.secret/victim";
    Touch(kVictim, "root's\n");
    ASSERT_EQ(0, chmod(kVictim, 0600));
    ASSERT_EQ(0, chmod("/volume1/.secret", 0700));
    ASSERT_EQ(0, VELMShareFindexSet(VELM_FINDEX_ACTION_BUILD, "docs"));
    // As the companion folders are made, open to every user.
    ASSERT_EQ(0, chmod("/volume1/@eaDir", 0777));
    ASSERT_EQ(0, chmod("/volume1/@eaDir/docs", 0777));
    ASSERT_EQ(0, chown(kDb, velmtest::kOtherUser, velmtest::kOtherUser));
    velmtest::Attack plant = GetParam();
    velmtest::Target t{kDb, "/volume1/@eaDir/docs", kVictim, "/volume1/.secret"};
    // What is planted goes as the old database: a hard link's name too.
    auto before = velmtest::Snapshot("/volume1/.secret");
    velmtest::AttackAt(plant, t);

    velmtest::Bounded got = velmtest::RunUnder(
        plant, kDb, kVictim, [] { return VELMShareFindexSet(VELM_FINDEX_ACTION_BUILD, "docs"); }, 8);
    ASSERT_TRUE(got.finished) << "the build waited past its time limit";
    EXPECT_EQ(velmtest::Snapshot("/volume1/.secret"), before);
    if (plant == velmtest::Attack::SwapLoop)
        return;
    EXPECT_EQ(0, got.rc) << std::hex << got.err;
    EXPECT_EQ(0, Rows());
    struct stat st;
    ASSERT_EQ(0, lstat(kDb, &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0u, st.st_uid);
    EXPECT_EQ(1u, st.st_nlink);
    EXPECT_EQ(0644u, st.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(Planted, ShareFindexPlanted, ::testing::ValuesIn(velmtest::kAttacks),
                         [](const ::testing::TestParamInfo<velmtest::Attack> &i) {
                             return std::string(velmtest::AttackName(i.param));
                         });

}  // namespace
