// Copies and moves attacked by another user of the share: a link at the file or at a folder
// of the tree, a FIFO, a hard link to root's file, a file of theirs, and a folder swapped
// for a link to root's private tree while the copy runs. Root's files keep bytes, mode and
// owner and never reach the copy, no call waits on a FIFO, and each result says what
// happened. A copy never hands set-user-ID rights to another owner.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "../ea/ea_roads.hpp"
#include "copy_fixture.hpp"

using velmtest::kOtherUser;
using velmtest::Attack;

// Lets a test act between the library's renameat and what it does next, as another user
// racing it would.
static std::function<void(int, const char *)> gAfterRenameat;
extern "C" int renameat(int fromFd, const char *szFrom, int toFd, const char *szTo) noexcept
{
    using RenameatFn = int (*)(int, const char *, int, const char *);
    static RenameatFn real = (RenameatFn)dlsym(RTLD_NEXT, "renameat");
    int rc = real(fromFd, szFrom, toFd, szTo);
    if (rc == 0 && gAfterRenameat) {
        auto after = std::move(gAfterRenameat);
        gAfterRenameat = nullptr;
        after(toFd, szTo);
    }
    return rc;
}

namespace {

namespace fs = std::filesystem;
const char kMarker[] = "ROOTSECRET";

class CopyWalk : public copytest::CopyFixture {
public:
    std::string Host(const std::string &abs) const { return P(abs); }
    VELMCOPYARGS &Options() { return args; }

protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "another user's files are planted by the superuser's child";
        // Root's private tree outside the share, shaped like the share's folder "sub".
        for (const char *name : {"/secret/victim", "/secret/sub/file", "/secret/sub/more"})
            Make(name, std::string(kMarker) + " " + name, 0600);
        chmod(P("/secret").c_str(), 0700);
        chmod(P("/secret/sub").c_str(), 0700);
        chmod(P("/volume1/share").c_str(), 0777);
        Tree();
    }
    /* The other user's tree/sub/{file,more} in the share (tree itself open to them). */
    void Tree()
    {
        box.Mkdir("/volume1/share/tree");
        chmod(P("/volume1/share/tree").c_str(), 0777);
        velmtest::PlantAsOther([this] {
            return mkdir(P("/volume1/share/tree/sub").c_str(), 0755) == 0 && Put("/volume1/share/tree/sub/file") &&
                   Put("/volume1/share/tree/sub/more");
        });
    }
    bool Put(const std::string &abs) const
    {
        FILE *fp = fopen(P(abs).c_str(), "w");
        return fp && fputs("theirs", fp) >= 0 && fclose(fp) == 0;
    }
};

struct Road {
    const char *name;
    std::function<int(CopyWalk &)> run;
    /* The result for each plant but the swap loop, in the order of velmtest::kAttacks. */
    int rc[5];
    bool needsSecondVolume;
};

const Road kRoads[] = {
    // Links are copied as links, FIFOs passed over; root's file of a second name is refused
    // and the copy is incomplete.
    {"CopyAFolder",
     [](CopyWalk &w) {
         return VELMCopyFileCopyDirectory(w.Host("/volume1/share/tree").c_str(), w.Host("/volume1/share/out").c_str(),
                                          &w.Options());
     },
     {0, 0, 0, -1, 0},
     false},
    // Nothing is removed through a link: a link in the tree goes as a link.
    {"MoveAFolderAcrossVolumes",
     [](CopyWalk &w) {
         w.Options().blMove = 1;
         return VELMCopyFileCopyDirectory(w.Host("/volume1/share/tree").c_str(), w.Host("/volume2/out").c_str(), &w.Options());
     },
     {0, 0, 0, -1, 0},
     true},
    // The given path is walked: a link among its folders, a FIFO and root's file of two
    // names are refused.
    {"CopyOneFile",
     [](CopyWalk &w) {
         return VELMCopyFileCopy(w.Host("/volume1/share/tree/sub/file").c_str(), w.Host("/volume1/share/out.txt").c_str(),
                                 &w.Options());
     },
     {0, -1, -1, -1, 0},
     false},
};

void PrintTo(const Road &r, std::ostream *os)
{
    *os << r.name;
}

class CopyWalkRoad : public CopyWalk, public ::testing::WithParamInterface<std::tuple<Road, Attack>> {};

}  // namespace

TEST_P(CopyWalkRoad, RootsFilesStayWholeAndPrivateAndNothingWaits)
{
    const Road &road = std::get<0>(GetParam());
    Attack plant = std::get<1>(GetParam());
    if (road.needsSecondVolume && !Mount("/volume2", 8192))
        GTEST_SKIP() << "no second file system here (a mount namespace is needed)";
    velmtest::Target t{P("/volume1/share/tree/sub/file"), P("/volume1/share/tree/sub"), P("/secret/victim"),
                       P("/secret/sub")};
    velmtest::AttackAt(plant, t);
    auto before = velmtest::Snapshot(P("/secret"));

    int round = 0;
    velmtest::Bounded got = velmtest::RunUnder(
        plant, t.inner, t.outsideDir,
        [&] {
            int rc = road.run(*this);
            // A move took the tree: the other user makes it again.
            if (plant == Attack::SwapLoop && road.needsSecondVolume && !box.Exists("/volume1/share/tree/sub/file")) {
                // The swapper keeps exchanging entries while the tree goes: try again.
                std::error_code ec;
                for (int tries = 0; tries < 100 && fs::exists(P("/volume1/share/tree")); tries++)
                    fs::remove_all(P("/volume1/share/tree"), ec);
                fs::rename(P("/volume2/out"), P("/volume2/out." + std::to_string(round++)));
                Tree();
            }
            return rc;
        },
        12);

    ASSERT_TRUE(got.finished) << "the call waited past its time limit";
    EXPECT_EQ(velmtest::Snapshot(P("/secret")), before);
    EXPECT_FALSE(velmtest::AnyFileHolds(P("/volume1/share"), kMarker, plant == Attack::HardLinkToRoots ? t.at : ""));
    if (road.needsSecondVolume)
        EXPECT_FALSE(velmtest::AnyFileHolds(P("/volume2"), kMarker));
    if (plant == Attack::SwapLoop)
        return;
    size_t i = 0;
    while (velmtest::kAttacks[i] != plant)
        i++;
    EXPECT_EQ(got.rc, road.rc[i]) << "error 0x" << std::hex << got.err;
    if (road.rc[i] != 0)
        EXPECT_TRUE(got.refusedLogged);
}

INSTANTIATE_TEST_SUITE_P(Planted, CopyWalkRoad,
                         ::testing::Combine(::testing::ValuesIn(kRoads), ::testing::ValuesIn(velmtest::kAttacks)),
                         [](const ::testing::TestParamInfo<std::tuple<Road, Attack>> &i) {
                             return std::string(std::get<0>(i.param).name) + "_" +
                                    velmtest::AttackName(std::get<1>(i.param));
                         });

// A set-user-ID program copied to another owner loses its set-user-ID and set-group-ID
// bits, as cp -a drops them when it cannot keep the owner; kept owners keep them.
TEST_F(CopyWalk, SetUserIdBitsStayOnlyWithTheSourcesOwner)
{
    struct Case {
        const char *name;
        int keep, move;
        uint32_t uid, gid;
        mode_t want;
    } cases[] = {{"default owner", 0, 0, 0, 0, 0755},
                 {"owner kept", 1, 0, 0, 0, 06755},
                 {"given the source's owner", 0, 0, kOtherUser, kOtherUser, 06755},
                 {"given another group", 0, 0, kOtherUser, 100, 0755},
                 {"moved by rename to the default owner", 0, 1, 0, 0, 0755}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = "/volume1/share/tree/sub/prog", dst = std::string("/volume1/share/") + c.name;
        Make(src, "#!/bin/sh\n", 06755);
        ASSERT_EQ(0, chown(P(src).c_str(), kOtherUser, kOtherUser));
        ASSERT_EQ(0, chmod(P(src).c_str(), 06755));
        args.blKeepOwner = c.keep;
        args.blMove = c.move;
        args.uidDefault = c.uid;
        args.gidDefault = c.gid;
        ASSERT_EQ(0, VELMCopyFileCopy(P(src).c_str(), P(dst).c_str(), &args)) << VLIBCErrGet();
        struct stat st;
        ASSERT_EQ(0, lstat(P(dst).c_str(), &st));
        EXPECT_EQ(c.want, st.st_mode & 07777);
    }

    // A folder copy: the program in it, and a set-group-ID folder, given the default owner.
    box.Mkdir("/volume1/share/tree/sub/group");
    ASSERT_EQ(0, chown(P("/volume1/share/tree/sub/group").c_str(), kOtherUser, kOtherUser));
    ASSERT_EQ(0, chmod(P("/volume1/share/tree/sub/group").c_str(), 02775));
    Make("/volume1/share/tree/sub/group/prog", "#!/bin/sh\n");
    ASSERT_EQ(0, chown(P("/volume1/share/tree/sub/group/prog").c_str(), kOtherUser, kOtherUser));
    ASSERT_EQ(0, chmod(P("/volume1/share/tree/sub/group/prog").c_str(), 04711));
    args = {};
    ASSERT_EQ(0, VELMCopyFileCopyDirectory(P("/volume1/share/tree/sub/group").c_str(),
                                           P("/volume1/share/group").c_str(), &args))
        << VLIBCErrGet();
    struct stat st;
    ASSERT_EQ(0, lstat(P("/volume1/share/group").c_str(), &st));
    EXPECT_EQ(0775u, st.st_mode & 07777);
    ASSERT_EQ(0, lstat(P("/volume1/share/group/prog").c_str(), &st));
    EXPECT_EQ(0711u, st.st_mode & 07777);
    EXPECT_EQ(1024u, st.st_uid);
}

// A file moved by rename is given its owner after the move: another user of the folder who
// exchanges it meanwhile with a folder of root's there never has root's folder given away.
TEST_F(CopyWalk, MovedFileSwappedForRootsFolderKeepsThatFolderRoots)
{
    box.Mkdir("/volume1/share/out/rootdir");
    ASSERT_EQ(0, chmod(P("/volume1/share/out").c_str(), 0777));
    ASSERT_EQ(0, chmod(P("/volume1/share/out/rootdir").c_str(), 0700));
    Make("/volume1/share/mine", "mine", 0644);
    ASSERT_EQ(0, chown(P("/volume1/share/mine").c_str(), kOtherUser, 100));
    bool swapped = false;
    gAfterRenameat = [&](int dirFd, const char *szName) {
        velmtest::PlantAsOther([&] {
            return renameat2(dirFd, szName, dirFd, "rootdir", RENAME_EXCHANGE) == 0;
        });
        swapped = true;
    };
    args.blMove = 1;
    int rc = VELMCopyFileCopy(P("/volume1/share/mine").c_str(), P("/volume1/share/out/mine").c_str(), &args);
    gAfterRenameat = nullptr;
    ASSERT_TRUE(swapped);
    EXPECT_EQ(0, rc) << "the move itself was done";
    struct stat st;
    ASSERT_EQ(0, lstat(P("/volume1/share/out/mine").c_str(), &st));
    ASSERT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0u, st.st_uid) << "root's folder keeps its owner";
    EXPECT_EQ(0u, st.st_gid);
    EXPECT_EQ(0700u, st.st_mode & 07777);
}
