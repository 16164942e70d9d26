// Shares on two real file systems (loop-mounted ext4 images, or tmpfs of an exact size, as
// /volume1 and /volume2 of the sandbox): a share moved across them whole or not at all, and
// a delete whose background removal ends.
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "case_name.hpp"
#include "platform/clock.h"
#include "shareset_fixture.hpp"
#include "sized_mount.hpp"
#include "velm/copy.h"

namespace {

// Runs share moves and deletes between volumes that are separately mounted, so that data has to be
// copied across instead of renamed. One fixture mounts ext4 images and goes through Change and
// VELMShareDelete; the other mounts small tmpfs volumes and runs each of its tests once per entry
// of kRoads. Both mount before calling Volumes() and creating shares, so the shares' folders lie
// on the mounted file systems. Where mounting is not possible, the tests skip.
class ShareLoop : public velmtest::ShareSetBase {
protected:
    void SetUp() override
    {
        box.Mkdir("/images");
        std::string why;
        for (int n : {1, 2}) {
            const std::string vol = "/volume" + std::to_string(n);
            box.Mkdir(vol);
            // Volume n uses slot n - 1 of loops_. A skip here returns from SetUp at once, so
            // Volumes() is not called and the test body does not run.
            if (!velmtest::MountExt4Image(box.Path("/images/v" + std::to_string(n) + ".img"), 64ull << 20,
                                          box.Path(vol), loops_[n - 1], why))
                GTEST_SKIP() << why;
        }
        Volumes();
    }
    velmtest::Loop loops_[2];
};

TEST_F(ShareLoop, AShareMovesToTheOtherFileSystemWhole)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    const std::string big(3 << 20, 'b');
    box.Write("/volume1/docs/big.bin", big);
    box.Write("/volume1/docs/sub/deeper/a.txt", "a");
    ASSERT_EQ(0, Change("docs", "docs", "/volume2/docs"));
    EXPECT_EQ(big, box.Read("/volume2/docs/big.bin"));
    EXPECT_EQ("a", box.Read("/volume2/docs/sub/deeper/a.txt"));
    EXPECT_FALSE(box.Exists("/volume1/docs"));
    // The finished share must leave no second copy in the staging folder.
    EXPECT_FALSE(box.Exists("/volume2/@tmp/docs"));
    EXPECT_EQ("/volume2/docs", PathOf("docs"));
    EXPECT_TRUE(ConfHas("\tpath=/volume2/docs\n"));
}

TEST_F(ShareLoop, ADeletedSharesDataIsRemovedInTheBackground)
{
    ASSERT_EQ(0, Create("docs", "/volume2/docs"));
    // Fifty files spread over five folders, ten in each: i = 7 becomes d2/f7. The removal thus has
    // a tree to walk, not a single file.
    for (int i = 0; i < 50; i++)
        box.Write("/volume2/docs/d" + std::to_string(i % 5) + "/f" + std::to_string(i), std::string(4096, 'x'));
    VLIB_MRESULT *result = VLIBCMResultAlloc();
    const char *names[] = {"docs"};
    EXPECT_EQ(0, VELMShareDelete(names, 1, 1, &result));
    EXPECT_EQ(0, VLIBCMResultCoreErrorsGet(result)[0]);
    VLIBCMResultFree(result);
    // The share's own path must be free as soon as the call returns; only the data set aside may
    // still be waiting for removal.
    EXPECT_FALSE(box.Exists("/volume2/docs"));
    EXPECT_TRUE(RemovedInBackground("/volume2", "docs"));
    EXPECT_EQ("<none>", PathOf("docs"));
}

/* Each road that moves a share's data to another file system. */
struct MoveRoad {
    const char *name;
    // Takes the base class because ShareCrossMove is declared only below; a lambda without
    // captures converts to this plain pointer.
    int (*run)(velmtest::ShareSetBase &t);
};

class ShareCrossMove : public velmtest::ShareSetBase, public ::testing::WithParamInterface<MoveRoad> {
public:
    // Public because a lambda in kRoads calls it from outside the class.
    int ChangeTo2() { return Change("docs", "docs", "/volume2/docs"); }

protected:
    void SetUp() override
    {
        PLATClockVirtual(1700000000);
        for (const auto &[vol, kb] : {std::pair<std::string, unsigned long>{"/volume1", 4096}, {"/volume2", 1024}}) {
            box.Mkdir(vol);
            bool mounted = false;
            bool sized = velmtest::MountSizedTmpfs(box.Path(vol), kb, &mounted);
            // Noted before the size is checked, so that a mount which came up with the wrong size
            // is still detached by TearDown, which runs after a skip too.
            if (mounted)
                mounts_.push_back(box.Path(vol));
            if (!sized)
                GTEST_SKIP() << "no tmpfs of an exact size here (a mount namespace is needed)";
        }
        Volumes();
        ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    }
    void TearDown() override
    {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
        PLATClockReal();
    }
    std::vector<std::string> mounts_;
};

/* The copy options of a caller that asks for a move: the share must still stay whole. */
VELMCOPYARGS gMoveArgs = {};

// The downcast in the first road holds only while this table is used with ShareCrossMove tests
// alone.
const MoveRoad kRoads[] = {
    {"ShareSet", [](velmtest::ShareSetBase &t) { return static_cast<ShareCrossMove &>(t).ChangeTo2(); }},
    {"Direct",
     [](velmtest::ShareSetBase &) {
         return VELMShareMove("/volume1/docs", "/volume2/docs", VELM_SHARE_MOVE_DIRECT, nullptr);
     }},
    {"ToExternal",
     [](velmtest::ShareSetBase &) {
         // The options are global, so they are cleared on each run to carry nothing over from an
         // earlier call.
         gMoveArgs = {};
         gMoveArgs.blMove = 1;
         return VELMCopyDirToExternal("/volume1/docs", "/volume2/docs", 0, &gMoveArgs);
     }},
};

void PrintTo(const MoveRoad &r, std::ostream *os) { *os << r.name; }

TEST_P(ShareCrossMove, FifosArriveAsFifosAndTheMoveCompletes)
{
    box.Write("/volume1/docs/a.txt", "a");
    box.Write("/volume1/docs/sub/b.txt", "b");
    ASSERT_EQ(0, mkfifo(box.Path("/volume1/docs/sub/pipe").c_str(), 0640));
    velmtest::LogCapture log;
    ASSERT_EQ(0, GetParam().run(*this)) << std::hex << VLIBCErrGet() << log.All();
    EXPECT_EQ("a", box.Read("/volume2/docs/a.txt"));
    EXPECT_EQ("b", box.Read("/volume2/docs/sub/b.txt"));
    struct stat st = {};
    // lstat examines the entry without opening it; opening a FIFO for reading would wait for a
    // writer.
    ASSERT_EQ(0, lstat(box.Path("/volume2/docs/sub/pipe").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_FALSE(box.Exists("/volume1/docs"));
    EXPECT_FALSE(box.Exists("/volume2/@tmp/docs"));
    EXPECT_TRUE(log.Contains("done, 0 special files passed over")) << log.All();
}

TEST_P(ShareCrossMove, AMoveThatRunsOutOfSpaceLeavesTheShareWholeWhereItWas)
{
    // Three parts of 400 KiB make 1200 KiB: they fit the 4096 KiB source but not the 1024 KiB
    // destination, whatever order they are copied in.
    const std::string part(400 << 10, 'x');
    for (const char *name : {"/a.bin", "/b.bin", "/sub/c.bin"})
        box.Write(std::string("/volume1/docs") + name, part);
    EXPECT_EQ(-1, GetParam().run(*this));
    for (const char *name : {"/a.bin", "/b.bin", "/sub/c.bin"})
        EXPECT_EQ(part, box.Read(std::string("/volume1/docs") + name)) << name;
    EXPECT_FALSE(box.Exists("/volume2/docs"));
    EXPECT_FALSE(box.Exists("/volume2/@tmp/docs"));
    EXPECT_EQ("/volume1/docs", PathOf("docs"));
}

INSTANTIATE_TEST_SUITE_P(Roads, ShareCrossMove, ::testing::ValuesIn(kRoads),
                         [](const auto &info) { return velmtest::CaseName(info.param.name); });

}  // namespace
