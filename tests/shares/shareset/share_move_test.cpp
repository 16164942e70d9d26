// Moving a share's data through "@tmp", moving folders aside, and the two folder helpers:
// what they refuse, what they keep when a step fails.
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cut_sweep.hpp"
#include "loop_device.hpp"
#include "planted.hpp"
#include "powercut.hpp"
#include "shareset_fixture.hpp"
#include "velm/ea.h"

namespace {

// Calls the move, set-aside and folder helpers on paths inside the fixture's box and judges them
// by return value, last error and the tree left behind. Each test gets a new fixture object, so
// Volumes() runs before each one. The helpers take paths as the system names them, such as
// /volume1/docs, while box.Path() gives the host path for direct calls such as chmod or mount. The
// mount table is a file in the box as well, so a test changes what counts as mounted or read-only
// by writing it. Steps inside a test build on the tree the step before them left.
class ShareMove : public velmtest::ShareSetBase {
protected:
    ShareMove() { Volumes(); }
    // Uses lstat, so a link reports its own bits and not its target's. The zeroed struct makes a
    // missing path give 0, which fails a comparison with a real mode. The mask 07777 keeps the
    // setuid, setgid and sticky bits too.
    static mode_t Mode(const std::string &host)
    {
        struct stat st = {};
        lstat(host.c_str(), &st);
        return st.st_mode & 07777;
    }
};

// The result 1 covers a folder left alone, one that was not there and one removed, so the return
// value alone does not tell what happened. That is why the calls are paired with a look at the
// tree.
TEST_F(ShareMove, RemoveDirRemovesOnlyShareFoldersBelowAVolume)
{
    box.Write("/volume1/docs/a.txt", "x");
    box.Write("/home/x/a.txt", "x");
    EXPECT_EQ(1, SHAREIRemoveDir("/home/x", 0));
    EXPECT_TRUE(box.Exists("/home/x/a.txt"));
    EXPECT_EQ(1, SHAREIRemoveDir("/volume1/docs", VELM_SHARE_RMDIR_KEEP));
    EXPECT_TRUE(box.Exists("/volume1/docs/a.txt"));
    EXPECT_EQ(1, SHAREIRemoveDir("/volume1/nothing", 0));
    // A volume's own root, a path with ".." in it and a negative type are caller errors, unlike
    // the harmless cases above that return 1.
    struct Refused {
        const char *path;
        int type;
    } refused[] = {{"/volume1", 0}, {"/volume1/docs/../docs", 0}, {"/volume1/docs", -1}};
    for (const Refused &r : refused) {
        // Cleared for each row, so a code left by the row before cannot satisfy the check.
        VLIBCErrSet(0);
        EXPECT_EQ(-1, SHAREIRemoveDir(r.path, r.type)) << r.path;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << r.path;
    }
    EXPECT_EQ(-1, SHAREIRemoveDir(nullptr, 0));
    EXPECT_TRUE(box.Exists("/volume1/docs/a.txt"));

    // With something listed as mounted below the folder, the removal has to fail as a whole: a.txt
    // beside the mount point must still be there.
    box.Write("/proc/mounts", box.Read("/proc/mounts") + "/dev/loop9 /volume1/docs/iso iso9660 ro 0 0\n");
    EXPECT_EQ(-1, SHAREIRemoveDir("/volume1/docs", 0));
    EXPECT_TRUE(box.Exists("/volume1/docs/a.txt"));
    Volumes();
    // The table is written without the iso line, so the next failure can only come from the tool
    // and not from the mount.
    box.Write("/proc/mounts", "/dev/md2 /volume1 ext4 rw 0 0\n");

    fakes.Install("/bin/rm", {{"*", "", 1}});
    EXPECT_EQ(-1, SHAREIRemoveDir("/volume1/docs", 0));
    EXPECT_EQ(VLIB_ERR_WRITE, VLIBCErrGet());
    // The same call succeeds once the real tool is back, which shows that the failed try left
    // nothing that blocks a later one.
    box.LinkTool("/bin/rm", "rm");
    EXPECT_EQ(1, SHAREIRemoveDir("/volume1/docs", 0));
    EXPECT_FALSE(box.Exists("/volume1/docs"));
}

// The second argument decides what happens to a folder already there: 1 keeps it with its files, 0
// replaces it with an empty one. The mode is the third.
TEST_F(ShareMove, DestFolderIsMadeKeptOrMadeAfresh)
{
    ASSERT_EQ(0, VELMShareSetDestFolder("/volume1/dest", 1, 0700));
    EXPECT_EQ(0700u, Mode(box.Path("/volume1/dest")));
    box.Write("/volume1/dest/a.txt", "x");
    ASSERT_EQ(0, VELMShareSetDestFolder("/volume1/dest", 1, 0777));
    EXPECT_TRUE(box.Exists("/volume1/dest/a.txt"));
    ASSERT_EQ(0, VELMShareSetDestFolder("/volume1/dest", 0, 0777));
    EXPECT_FALSE(box.Exists("/volume1/dest/a.txt"));
    // The mode must be exact whatever the umask: under 022, a plain mkdir with 0777 would leave
    // 0755.
    EXPECT_EQ(0777u, Mode(box.Path("/volume1/dest")));
    // A plain file in the way does not make the call fail, even with 1 as the second argument, and
    // what stands there afterwards has the mode asked for.
    box.Write("/volume1/file", "x");
    ASSERT_EQ(0, VELMShareSetDestFolder("/volume1/file", 1, 0755));
    EXPECT_EQ(0755u, Mode(box.Path("/volume1/file")));
    for (const char *bad : {"", "/volume2", "/volume1/a/../b"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareSetDestFolder(bad, 1, 0777)) << bad;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << bad;
    }
    EXPECT_EQ(-1, VELMShareSetDestFolder(nullptr, 1, 0777));
}

TEST_F(ShareMove, MoveAsideNamesTheFolderByTheTimeAndNeverCutsThePath)
{
    box.Write("/volume1/docs/a.txt", "x");
    // Too small by design: "/volume1/@tmp/docs." is already 19 characters before the time is
    // added. The refusal has to come before the folder moves, or the caller would not learn where
    // its data went.
    char small[16];
    EXPECT_EQ(-1, VELMShareMove2Tmp("/volume1/docs", small, sizeof(small)));
    EXPECT_EQ(VELM_ERR_NAME_TOO_LONG, VLIBCErrGet());
    EXPECT_TRUE(box.Exists("/volume1/docs/a.txt"));
    // The buffer is still the small one, yet the error is about the path: a folder outside the
    // volumes has no "@tmp" to go to.
    EXPECT_EQ(-1, VELMShareMove2Tmp("/home/docs", small, sizeof(small)));
    EXPECT_EQ(VELM_ERR_NO_COMPONENT, VLIBCErrGet());
    char buf[4096];
    ASSERT_EQ(0, VELMShareMove2Tmp("/volume1/docs", buf, sizeof(buf)));
    std::string aside = buf;
    // Searching from position 0 only makes this a "starts with" test. The rest of the name depends
    // on the time and cannot be compared.
    EXPECT_EQ(0u, aside.rfind("/volume1/@tmp/docs.", 0)) << aside;
    EXPECT_EQ("x", box.Read(aside + "/a.txt"));
    EXPECT_FALSE(box.Exists("/volume1/docs"));
}

TEST_F(ShareMove, StepsThroughTmpReplaceTheDestinationOnlyOnceTheCopyIsInPlace)
{
    box.Write("/volume1/docs/a.txt", "new");
    box.Mkdir("/volume2/docs");
    // The copy is staged on the destination's volume, not the source's, because a rename works
    // only within one file system. The source is untouched until the second step.
    ASSERT_EQ(0, VELMShareMove("/volume1/docs", "/volume2/docs", VELM_SHARE_MOVE_TO_TMP, nullptr));
    EXPECT_EQ("new", box.Read("/volume2/@tmp/docs/a.txt"));
    EXPECT_EQ("new", box.Read("/volume1/docs/a.txt"));
    ASSERT_EQ(0, VELMShareMove("/volume1/docs", "/volume2/docs", VELM_SHARE_MOVE_FROM_TMP, nullptr));
    EXPECT_EQ("new", box.Read("/volume2/docs/a.txt"));
    EXPECT_FALSE(box.Exists("/volume1/docs"));
    // The list must be free of both the staged copy, renamed to its place, and the empty folder
    // that stood there before.
    EXPECT_TRUE(box.List("/volume2/@tmp").empty()) << "the empty folder replaced is gone";
    // The tool is given both folders through their descriptors.
    ASSERT_EQ(1u, fakes.CallLines("/usr/velm/bin/velmacltool").size());
    EXPECT_EQ(velmtest::SeenTargets(fakes, box, "/usr/velm/bin/velmacltool"),
              (std::vector<std::string>{"-copy", box.Path("/volume1/docs"), box.Path("/volume2/docs")}));

    /* No "@tmp" copy to rename: what stands at the destination stays. */
    EXPECT_EQ(-1, VELMShareMove("/volume1/gone", "/volume2/docs", VELM_SHARE_MOVE_FROM_TMP, nullptr));
    EXPECT_EQ("new", box.Read("/volume2/docs/a.txt"));
}

/* A destination that holds data (a folder with files, a file) is never replaced: the move is
 * refused, the source and the destination stay, and a failed whole move drops its copy. */
TEST_F(ShareMove, ADestinationWithDataIsNeverReplaced)
{
    for (bool file : {false, true}) {
        SCOPED_TRACE(file ? "a file" : "a folder with data");
        // In the second round the folder from the first is still there, and a file cannot be
        // written at a path that is a folder.
        std::filesystem::remove_all(box.Path("/volume2/docs"));
        box.Write("/volume1/docs/a.txt", "new");
        box.Write(file ? "/volume2/docs" : "/volume2/docs/a.txt", "old");
        const std::string old = file ? "/volume2/docs" : "/volume2/docs/a.txt";
        // This half succeeds although the destination holds data, as it only fills "@tmp". The
        // refusal belongs to the step that would put the copy in place.
        ASSERT_EQ(0, VELMShareMove("/volume1/docs", "/volume2/docs", VELM_SHARE_MOVE_TO_TMP, nullptr));
        EXPECT_EQ(-1, VELMShareMove("/volume1/docs", "/volume2/docs", VELM_SHARE_MOVE_FROM_TMP, nullptr));
        EXPECT_EQ(VELM_ERR_SHARE_CLEAN, VLIBCErrGet());
        EXPECT_EQ("old", box.Read(old));
        EXPECT_EQ("new", box.Read("/volume1/docs/a.txt"));
        EXPECT_EQ("new", box.Read("/volume2/@tmp/docs/a.txt")) << "the copy waits for its drop";
        // Run step by step, a refused move leaves its copy for the caller to drop. Dropping it
        // here also means that the later check for no copy speaks for the whole move alone.
        ASSERT_EQ(0, VELMShareMove("/volume1/docs", "/volume2/docs", VELM_SHARE_MOVE_DROP_TMP, nullptr));
        EXPECT_EQ(-1, VELMShareMove("/volume1/docs", "/volume2/docs", VELM_SHARE_MOVE_ALL, nullptr));
        EXPECT_EQ(VELM_ERR_SHARE_CLEAN, VLIBCErrGet());
        EXPECT_EQ("old", box.Read(old));
        EXPECT_EQ("new", box.Read("/volume1/docs/a.txt"));
        EXPECT_FALSE(box.Exists("/volume2/@tmp/docs"));
        // Straight to the destination: nothing of the source is counted as copied for a file
        // of its name there.
        EXPECT_EQ(-1, VELMShareMove("/volume1/docs", "/volume2/docs", VELM_SHARE_MOVE_DIRECT, nullptr));
        EXPECT_EQ(VELM_ERR_SHARE_CLEAN, VLIBCErrGet());
        EXPECT_EQ("old", box.Read(old));
        EXPECT_EQ("new", box.Read("/volume1/docs/a.txt"));
    }
}

// Two failures at different points: a destination whose parent folder does not exist, then a
// volume that cannot be written. Both must leave the only good copy, the source, where it is.
TEST_F(ShareMove, AMoveFailingInItsSecondHalfKeepsTheSourceAndNoTmpCopy)
{
    box.Write("/volume1/docs/a.txt", "data");
    EXPECT_EQ(-1, VELMShareMove("/volume1/docs", "/volume2/missing/docs", VELM_SHARE_MOVE_ALL, nullptr));
    EXPECT_EQ("data", box.Read("/volume1/docs/a.txt"));
    EXPECT_FALSE(box.Exists("/volume2/@tmp/docs"));

    // Only the table says "ro"; the folder in the box can still be written. The error therefore
    // shows that the move consults the mount table.
    box.Write("/proc/mounts", "/dev/md2 /volume1 ext4 rw 0 0\n/dev/md3 /volume2 ext4 ro 0 0\n");
    EXPECT_EQ(-1, VELMShareMove("/volume1/docs", "/volume2/docs", VELM_SHARE_MOVE_ALL, nullptr));
    EXPECT_EQ(VLIB_ERR_READONLY_FS, VLIBCErrGet());
    EXPECT_EQ("data", box.Read("/volume1/docs/a.txt"));
}

TEST_F(ShareMove, StepsOutsideTheKnownOnesAndBadPathsAreRefused)
{
    box.Write("/volume1/docs/a.txt", "data");
    // The step has to match as a whole value. 5, 6, 7 and 9 are sums of smaller bits, such as 9 =
    // 8 + 1, so a test for single bits would let them pass.
    for (int step : {0, 5, 6, 7, 9, 16, -1}) {
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareMove("/volume1/docs", "/volume2/docs", step, nullptr)) << step;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << step;
    }
    // Even dropping a copy needs the destination, since that tells where the copy lies:
    // /volume2/docs gives /volume2/@tmp/docs.
    EXPECT_EQ(-1, VELMShareMove("/volume1/docs", nullptr, VELM_SHARE_MOVE_DROP_TMP, nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    // A volume itself is no destination; the folder must lie below one.
    EXPECT_EQ(-1, VELMShareMove("/volume1/docs", "/volume2", VELM_SHARE_MOVE_DIRECT, nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ(-1, VELMShareMove("/home/docs", "/volume2/docs", VELM_SHARE_MOVE_TO_TMP, nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ("data", box.Read("/volume1/docs/a.txt"));
    EXPECT_FALSE(box.Exists("/volume2/docs"));
}

/* Also over an empty folder, which the copy makes anew with the source's owner and mode. */
TEST_F(ShareMove, DirectCopyRetiresTheSource)
{
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "an empty folder there" : "nothing there");
        // Written in each round, because a successful move removes the source.
        box.Write("/volume1/docs_bkp1/a.txt", "data");
        // 0750 differs from the 0755 a folder gets under the usual umask, so finding it at the
        // destination shows that it came from the source.
        ASSERT_EQ(0, chmod(box.Path("/volume1/docs_bkp1").c_str(), 0750));
        // The first round left data here, and the second would be refused because of it.
        std::filesystem::remove_all(box.Path("/volume2/docs"));
        if (empty)
            box.Mkdir("/volume2/docs");
        ASSERT_EQ(0, VELMShareMove("/volume1/docs_bkp1", "/volume2/docs", VELM_SHARE_MOVE_DIRECT, nullptr));
        EXPECT_EQ("data", box.Read("/volume2/docs/a.txt"));
        struct stat st;
        ASSERT_EQ(0, stat(box.Path("/volume2/docs").c_str(), &st));
        EXPECT_EQ(0750u, st.st_mode & 07777);
        EXPECT_FALSE(box.Exists("/volume1/docs_bkp1"));
    }
}

/* An encryption's store mounted at the destination cannot be removed: it is copied into while
 * it is empty, and refused with both kept once it holds data. */
TEST_F(ShareMove, DirectCopyIntoAMountedStoreCopiesOnlyWhileItIsEmpty)
{
    std::string why;
    // The test needs a real mount, and is skipped with the reason where the process cannot make
    // one.
    if (!velmtest::PrivateMounts(why))
        GTEST_SKIP() << why;
    box.Mkdir("/volume2/@docs@");
    box.Mkdir("/volume2/docs");
    const std::string at = box.Path("/volume2/docs");
    ASSERT_EQ(0, mount(box.Path("/volume2/@docs@").c_str(), at.c_str(), nullptr, MS_BIND, nullptr));
    // Serves as a scope guard: its deleter unmounts and frees nothing, and runs on a failed
    // ASSERT's early return too. It points to "at", declared earlier and so destroyed later.
    // MNT_DETACH lets the unmount succeed while something below is still open.
    std::unique_ptr<const std::string, void (*)(const std::string *)> bound(
        &at, [](const std::string *p) { umount2(p->c_str(), MNT_DETACH); });
    // The bind mount does not appear in the box's table by itself; this line is what presents it
    // to the code as an encryption's store.
    box.Write("/proc/mounts", box.Read("/proc/mounts") + "/volume2/@docs@ /volume2/docs ecryptfs rw 0 0\n");
    box.Write("/volume1/docs_bkp1/a.txt", "data");
    EXPECT_EQ(0, VELMShareMove("/volume1/docs_bkp1", "/volume2/docs", VELM_SHARE_MOVE_DIRECT, nullptr))
        << std::hex << VLIBCErrGet();
    // Read through the store's own folder and not the mount point, so the data is known to have
    // gone into the mounted store and not into a new folder in its place.
    EXPECT_EQ("data", box.Read("/volume2/@docs@/a.txt"));
    EXPECT_FALSE(box.Exists("/volume1/docs_bkp1"));

    box.Write("/volume1/docs_bkp1/a.txt", "new");
    EXPECT_EQ(-1, VELMShareMove("/volume1/docs_bkp1", "/volume2/docs", VELM_SHARE_MOVE_DIRECT, nullptr));
    EXPECT_EQ(VELM_ERR_SHARE_CLEAN, VLIBCErrGet());
    EXPECT_EQ("data", box.Read("/volume2/docs/a.txt"));
    EXPECT_EQ("new", box.Read("/volume1/docs_bkp1/a.txt"));
}

/* The entries a plain copy passes over ("@tmp" and "@eaDir" in another case at any depth,
 * "._" files) reach the new place of a share whose source is removed after the copy; the
 * companion folder of a file goes with its file. */
TEST_F(ShareMove, AMoveCarriesEveryEntryAPlainCopyPassesOver)
{
    // The contents all differ, so an entry that arrived under another's name would show.
    const std::vector<std::pair<std::string, std::string>> tree = {
        {"a.txt", "a"},
        {"._a.txt", "a user's file of a companion's name"},
        {"._orphan", "no file of its name"},
        {"@TMP/u.txt", "u"},
        {"sub/@tmp/t.txt", "t"},
        {"sub/@EaDir/x.txt", "x"},
        {"sub/deep/@Tmp/._y", "y"},
        {"sub/b.txt", "b"},
    };
    // Puts three calls with different arguments behind one signature, so each goes through the
    // same checks. The 0 passed to VELMCopyDirToExternal asks for the source to be removed, as the
    // other two do.
    struct Road {
        const char *what;
        std::function<int()> run;
    } roads[] = {
        {"through @tmp", [] { return VELMShareMove("/volume1/docs", "/volume2/docs", VELM_SHARE_MOVE_ALL, nullptr); }},
        {"direct", [] { return VELMShareMove("/volume1/docs", "/volume2/docs", VELM_SHARE_MOVE_DIRECT, nullptr); }},
        {"to another volume", [] { return VELMCopyDirToExternal("/volume1/docs", "/volume2/docs", 0, nullptr); }},
    };
    for (const Road &r : roads) {
        SCOPED_TRACE(r.what);
        // The road before left a full destination, which the next would refuse, and took the
        // source, which is written again below.
        std::filesystem::remove_all(box.Path("/volume2/docs"));
        for (const auto &f : tree)
            box.Write("/volume1/docs/" + f.first, f.second);
        box.Write("/volume1/docs/@eaDir/a.txt@" VELM_EA_STREAM, "the file's own attributes");
        ASSERT_EQ(0, r.run());
        // "(missing)" is no entry's content, so an entry that did not arrive fails here with its
        // name printed.
        for (const auto &f : tree)
            EXPECT_EQ(box.Exists("/volume2/docs/" + f.first) ? box.Read("/volume2/docs/" + f.first) : "(missing)",
                      f.second) << f.first;
        EXPECT_EQ(box.Read("/volume2/docs/@eaDir/a.txt@" VELM_EA_STREAM), "the file's own attributes");
        EXPECT_FALSE(box.Exists("/volume1/docs"));
    }
}

TEST_F(ShareMove, CopyToExternalStagesBesideTheDestinationAndLeavesOtherCopiesAlone)
{
    box.Write("/volume1/photo/a.jpg", "new");
    box.Mkdir("/volume2/photo");
    // Another move's copy in the same "@tmp": clearing up after this one may touch only
    // /volume2/@tmp/photo.
    box.Write("/volume2/@tmp/other/keep.txt", "other move");
    // With 1 as the third argument the source stays; with 0, further down, it is removed once the
    // copy is in place.
    ASSERT_EQ(0, VELMCopyDirToExternal("/volume1/photo", "/volume2/photo", 1, nullptr));
    EXPECT_EQ("new", box.Read("/volume2/photo/a.jpg"));
    EXPECT_EQ("new", box.Read("/volume1/photo/a.jpg"));
    EXPECT_EQ("other move", box.Read("/volume2/@tmp/other/keep.txt"));
    EXPECT_FALSE(box.Exists("/volume2/@tmp/photo"));
    EXPECT_EQ(0777u, Mode(box.Path("/volume2/photo")));

    /* The copy now there holds data: another copy is never put over it. */
    box.Write("/volume1/photo/b.jpg", "newer");
    EXPECT_EQ(-1, VELMCopyDirToExternal("/volume1/photo", "/volume2/photo", 0, nullptr));
    EXPECT_EQ(VELM_ERR_SHARE_CLEAN, VLIBCErrGet());
    EXPECT_FALSE(box.Exists("/volume2/photo/b.jpg"));
    EXPECT_EQ("newer", box.Read("/volume1/photo/b.jpg"));
    EXPECT_FALSE(box.Exists("/volume2/@tmp/photo"));

    // With the old data out of the way the refused call now succeeds, and only then does the
    // source go.
    std::filesystem::remove_all(box.Path("/volume2/photo"));
    ASSERT_EQ(0, VELMCopyDirToExternal("/volume1/photo", "/volume2/photo", 0, nullptr));
    EXPECT_EQ("newer", box.Read("/volume2/photo/b.jpg"));
    EXPECT_FALSE(box.Exists("/volume1/photo"));

    EXPECT_EQ(-1, VELMCopyDirToExternal("/volume1/photo", "/volume3/photo", 0, nullptr));
    EXPECT_EQ(-1, VELMCopyDirToExternal("", "/volume2/photo", 0, nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
}

/* The record's index of its first line of the kind ("F": a file system synced, "R": a name
 * removed) holding one of the texts, or its line count when there is none. */
size_t FirstRecordLine(const std::string &record, const char *kind, const std::vector<std::string> &texts)
{
    size_t index = 0, pos = 0;
    while (pos < record.size()) {
        size_t nl = record.find('\n', pos);
        // On a last line without a newline nl is npos; the count is then huge and substr stops at
        // the end of the text, so that line is read as well.
        const std::string line = record.substr(pos, nl - pos);
        if (line.rfind(std::string(kind) + "\t", 0) == 0)
            for (const std::string &t : texts)
                if (t.empty() || line.find(t) != std::string::npos)
                    return index;
        ++index;
        pos = nl == std::string::npos ? record.size() : nl + 1;
    }
    return index;
}

/* A move through "@tmp", to another volume or into the share's own place (as a decryption
 * does): the old copy loses its first entry only after the new tree's file system is synced. */
TEST_F(ShareMove, TheOldCopyGoesOnlyOnceTheNewTreeIsDurable)
{
    for (const char *dst : {"/volume2/docs", "/volume1/docs"}) {
        SCOPED_TRACE(dst);
        // The first round removes the source and fills /volume2/docs, so both are cleared to give
        // the second the same start.
        std::filesystem::remove_all(box.Path("/volume1/docs"));
        std::filesystem::remove_all(box.Path("/volume2/docs"));
        box.Write("/volume1/docs/a.txt", std::string(4096, 'a'));
        velmtest::PowerCut power(box.Path("/.powercut"), {});
        std::vector<std::string> env = power.Env();
        env.push_back("VELM_ROOT=" + box.Root());
        // The move runs as a program of its own, because the recorder and the box's root reach it
        // through environment variables.
        ASSERT_EQ(velmtest::RunWithEnv({VELM_RUN_ROAD, "0", "share-move", "/volume1/docs", dst,
                                        std::to_string(VELM_SHARE_MOVE_ALL)},
                                       env),
                  0);
        EXPECT_EQ(box.Read(std::string(dst) + "/a.txt"), std::string(4096, 'a'));
        const std::string record = velmtest::ReadHostFile(box.Path("/.powercut/record"));
        const size_t synced = FirstRecordLine(record, "F", {""});
        // The old copy may lose its entries where it stood or after being set aside under a name
        // like docs.<time>, which a move into the share's own place needs. Whichever comes first
        // counts.
        const size_t removed =
            FirstRecordLine(record, "R", {box.Path("/volume1/docs/"), box.Path("/volume1/@tmp/docs.")});
        ASSERT_LT(removed, (size_t)std::count(record.begin(), record.end(), '\n')) << "the old copy is removed";
        EXPECT_LT(synced, removed) << record;
    }
}

}  // namespace

// A share's folder may lie in another share's folder, which others can write: while another
// user swaps it for a link to root's private folder again and again, making it afresh and
// removing it never give that folder a mode or remove what it holds.
TEST_F(ShareMove, AFolderSwappedForALinkIsNeverFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's swap loop needs the superuser";
    box.Write("/secretdir/key", "root's", 0600);
    ASSERT_EQ(0, chmod(box.Path("/secretdir").c_str(), 0700));
    box.Mkdir("/volume1/a");
    // Open to everyone, so the other user can make, rename and replace entries in it.
    ASSERT_EQ(0, chmod(box.Path("/volume1/a").c_str(), 0777));
    velmtest::PlantAsOther([this] { return mkdir(box.Path("/volume1/a/b").c_str(), 0777) == 0; });
    {
        // The block ends the swapping before the checks below look at the result.
        velmtest::SwapLoop swap(box.Path("/volume1/a/b"), box.Path("/secretdir"));
        // The return values are ignored: each call may succeed or fail depending on what stands at
        // the path at that moment. Only the private folder's state matters.
        for (int i = 0; i < 30; i++) {
            VELMShareSetDestFolder("/volume1/a/b", 0, 0777);
            SHAREIRemoveDir("/volume1/a/b", VELM_SHARE_RMDIR_REMOVE);
        }
        // Without some swaps during the loop the test would pass without having tried anything.
        EXPECT_GT(swap.Swaps(), 2);
    }
    // A mode change that followed the link would have turned 0700 into 0777, and a removal that
    // followed it would have taken the key.
    EXPECT_EQ(0700u, Mode(box.Path("/secretdir")));
    EXPECT_EQ("root's", box.Read("/secretdir/key"));
    EXPECT_EQ(0600u, Mode(box.Path("/secretdir/key")));
}
