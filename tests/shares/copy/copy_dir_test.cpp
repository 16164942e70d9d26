// Directory trees copied or moved: what is copied and what is passed over, incomplete
// copies, stop on error, cancel, moves, destinations that are no folder, FAT, the index.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "../ea/ea_fixture.hpp"
#include "copy/copy_int.hpp"
#include "copy_fixture.hpp"
#include "planted.hpp"
#include "planted_others.hpp"
#include "platform/fattr.h"
#include "vlib/fileutil.h"

namespace {

using copytest::gSeen;
namespace fs = std::filesystem;

class CopyDir : public copytest::CopyFixture {
protected:
    /* src/a.txt, src/sub/b.txt, src/sub/deep/c.txt, src/link -> a.txt and the names that
     * are never copied: @eaDir, @TMP (any case), ._a.txt. */
    void Tree(const std::string &abs) const
    {
        Make(abs + "/a.txt", "aaa");
        Make(abs + "/sub/b.txt", "bb");
        Make(abs + "/sub/deep/c.txt", "c");
        fs::create_symlink("a.txt", P(abs + "/link"));
        Make(abs + "/@eaDir/x", "meta");
        Make(abs + "/@TMP/y", "tmp");
        Make(abs + "/._a.txt", "apple");
    }
    int Copy(const std::string &src, const std::string &dst)
    {
        return VELMCopyFileCopyDirectory(P(src).c_str(), P(dst).c_str(), &args);
    }
    bool Exists(const std::string &abs) const { return fs::exists(fs::symlink_status(P(abs))); }
};

TEST_F(CopyDir, CopiesTheTreeWithLinksAndPassesHiddenNamesOver)
{
    Tree("/volume1/share/src");
    std::string sub = P("/volume1/share/src/sub");
    ASSERT_EQ(0, chmod(sub.c_str(), 0555));
    struct timespec t[2] = {{300000, 0}, {400000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, sub.c_str(), t, 0));

    ASSERT_EQ(0, Copy("/volume1/share/src", "/volume1/share/dst")) << VLIBCErrGet();
    EXPECT_EQ((std::vector<std::string>{"a.txt", "link", "sub"}), Names(P("/volume1/share/dst")));
    EXPECT_EQ("aaa", Read(P("/volume1/share/dst/a.txt")));
    EXPECT_EQ("bb", Read(P("/volume1/share/dst/sub/b.txt")));
    EXPECT_EQ("c", Read(P("/volume1/share/dst/sub/deep/c.txt")));
    EXPECT_EQ("a.txt", fs::read_symlink(P("/volume1/share/dst/link")).string());
    struct stat st;
    ASSERT_EQ(0, lstat(P("/volume1/share/dst/sub").c_str(), &st));
    EXPECT_EQ(0555u, st.st_mode & 07777) << "a read-only folder is filled, then closed";
    EXPECT_EQ(400000, st.st_mtim.tv_sec) << "times are set after the entries are copied";
    if (geteuid() == 0) {
        EXPECT_EQ(1024u, st.st_uid);
        EXPECT_EQ(100u, st.st_gid);
    }
    EXPECT_TRUE(gSeen.errors.empty());
    uint64_t bytes = 0;
    for (const auto &p : gSeen.progress)
        bytes += p.first;
    EXPECT_EQ(6u, bytes);
    EXPECT_TRUE(Exists("/volume1/share/src/a.txt")) << "a copy keeps its source";
}

TEST_F(CopyDir, SpecialFilesArePassedOverAndCounted)
{
    Make("/volume1/share/src/a.txt", "aaa");
    Make("/volume1/share/src/z.txt", "zzz");
    std::string fifo = P("/volume1/share/src/pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));

    velmtest::LogCapture log;
    EXPECT_EQ(0, Copy("/volume1/share/src", "/volume1/share/dst")) << VLIBCErrGet();
    EXPECT_TRUE(gSeen.errors.empty());
    EXPECT_EQ((std::vector<std::string>{"a.txt", "z.txt"}), Names(P("/volume1/share/dst")));
    EXPECT_TRUE(log.Contains(fifo + "] is a device, FIFO or socket: passed over")) << log.All();
    EXPECT_TRUE(log.Contains("done, 1 special files passed over")) << log.All();

    if (!Mount("/volume2", 8192))
        GTEST_SKIP() << "no second file system here (a mount namespace is needed)";
    args.blMove = 1;
    log.Clear();
    EXPECT_EQ(0, Copy("/volume1/share/src", "/volume2/dst")) << VLIBCErrGet();
    EXPECT_EQ((std::vector<std::string>{"pipe"}), Names(P("/volume1/share/src"))) << "only what was passed over stays";
    EXPECT_EQ((std::vector<std::string>{"a.txt", "z.txt"}), Names(P("/volume2/dst")));
    EXPECT_TRUE(log.Contains("done, 1 special files passed over")) << log.All();

    // Without the FIFO the move is complete and the source goes.
    ASSERT_EQ(0, unlink(fifo.c_str()));
    fs::remove_all(P("/volume2/dst"));
    Tree("/volume1/share/src");
    ASSERT_EQ(0, Copy("/volume1/share/src", "/volume2/dst")) << VLIBCErrGet();
    EXPECT_EQ((std::vector<std::string>{"@eaDir", "a.txt", "link", "sub"}), Names(P("/volume2/dst")));
    EXPECT_EQ("c", Read(P("/volume2/dst/sub/deep/c.txt")));
    // The companion of no file moves with its folder, never removed with it.
    EXPECT_EQ("meta", Read(P("/volume2/dst/@eaDir/x")));
    // What was never copied ("._a.txt", "@TMP") keeps the source folder from going.
    EXPECT_EQ((std::vector<std::string>{"._a.txt", "@TMP"}), Names(P("/volume1/share/src")));
}

TEST_F(CopyDir, AnIncompleteMoveLeavesTheSourceItsCompanions)
{
    if (!Mount("/volume2", 8192))
        GTEST_SKIP() << "no second file system here (a mount namespace is needed)";
    box.LinkTool("/bin/cp", "cp");
    box.LinkTool("/bin/mv", "mv");
    const std::string srcFork = "/volume1/share/@eaDir/src@" VELM_EA_RESOURCE;
    const std::string dstFork = "/volume2/@eaDir/dst@" VELM_EA_RESOURCE;
    Make("/volume1/share/src/a.txt", "aaa");
    Make(srcFork, "folder fork");
    Make("/volume1/share/src/b.txt", "new");
    Make("/volume2/dst/b.txt", "old");
    args.blMove = 1;
    args.overwrite = -1;
    EXPECT_EQ(-1, Copy("/volume1/share/src", "/volume2/dst"));
    EXPECT_EQ("folder fork", Read(P(srcFork)));
    EXPECT_EQ("folder fork", Read(P(dstFork)));

    // Complete, the move takes it along.
    fs::remove_all(P("/volume2/dst"));
    fs::remove_all(P("/volume2/@eaDir"));
    ASSERT_EQ(0, Copy("/volume1/share/src", "/volume2/dst")) << VLIBCErrGet();
    EXPECT_FALSE(Exists(srcFork));
    EXPECT_EQ("folder fork", Read(P(dstFork)));
}

TEST_F(CopyDir, GoesOnOrStopsAtTheFirstFailure)
{
    for (int stop : {0, 1}) {
        Make("/volume1/share/src/a", "new");
        Make("/volume1/share/src/b", "new");
        Make("/volume1/share/src/c", "new");
        Make("/volume1/share/dst/a", "old");
        Make("/volume1/share/dst/b", "old");
        Make("/volume1/share/dst/c", "old");
        gSeen.errors.clear();
        args.overwrite = -1;
        args.blStopOnError = stop;
        EXPECT_EQ(-1, Copy("/volume1/share/src", "/volume1/share/dst")) << stop;
        EXPECT_EQ(VELM_ERR_COPY_EXISTS, VLIBCErrGet()) << stop;
        EXPECT_EQ(stop ? 1u : 3u, gSeen.errors.size()) << stop;
        for (const char *name : {"a", "b", "c"})
            EXPECT_EQ("old", Read(P("/volume1/share/dst/") + name));
        fs::remove_all(P("/volume1/share/src"));
        fs::remove_all(P("/volume1/share/dst"));
    }
    // With one conflict the others are still copied.
    Make("/volume1/share/src/a", "new");
    Make("/volume1/share/src/b", "new");
    Make("/volume1/share/dst/a", "old");
    args.blStopOnError = 0;
    EXPECT_EQ(-1, Copy("/volume1/share/src", "/volume1/share/dst"));
    EXPECT_EQ("new", Read(P("/volume1/share/dst/b")));
}

TEST_F(CopyDir, CancelStopsWithA600AndKeepsTheSource)
{
    if (!Mount("/volume2", 8192))
        GTEST_SKIP() << "no second file system here (a mount namespace is needed)";
    for (const char *name : {"a", "b", "c"})
        Make(std::string("/volume1/share/src/") + name, "data");
    args.blMove = 1;
    // Call 1 before the first entry, 2 before its data, 3 before its source goes.
    gSeen.cancelAt = 3;
    EXPECT_EQ(-1, Copy("/volume1/share/src", "/volume2/dst"));
    EXPECT_EQ(VELM_ERR_COPY_CANCELLED, VLIBCErrGet());
    EXPECT_EQ(3, gSeen.cancelCalls) << "nothing more is copied after a cancel";
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Names(P("/volume1/share/src")));
    EXPECT_EQ(1u, Names(P("/volume2/dst")).size());
    EXPECT_TRUE(gSeen.errors.empty());
}

/* A copy that stops (a cancel, a failure with stop on error) leaves every folder it made
 * with the source folder's mode, owner and times. */
TEST_F(CopyDir, AStoppedCopyLeavesItsFoldersTheirMetadata)
{
    for (int stopOnError : {0, 1}) {
        SCOPED_TRACE(stopOnError ? "stop on error" : "cancel");
        Make("/volume1/share/src/sub/a", "new");
        Make("/volume1/share/src/sub/b", "new");
        ASSERT_EQ(0, chmod(P("/volume1/share/src/sub").c_str(), 0755));
        ASSERT_EQ(0, chmod(P("/volume1/share/src").c_str(), 0775));
        ASSERT_EQ(0, chown(P("/volume1/share/src/sub").c_str(), 1026, 101));
        const struct timespec when[2] = {{1500000000, 0}, {1500000000, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, P("/volume1/share/src/sub").c_str(), when, 0));
        gSeen = copytest::Seen();
        args.blKeepOwner = 1;
        args.blStopOnError = stopOnError;
        if (stopOnError) {
            Make("/volume1/share/dst/sub/a", "old");
            args.overwrite = -1;
        } else {
            gSeen.cancelAt = 2;  // before the first file of sub
            args.overwrite = 0;
        }
        EXPECT_EQ(-1, Copy("/volume1/share/src", "/volume1/share/dst"));
        struct stat st;
        ASSERT_EQ(0, stat(P("/volume1/share/dst/sub").c_str(), &st));
        EXPECT_EQ(1026u, st.st_uid);
        EXPECT_EQ(101u, st.st_gid);
        EXPECT_EQ(1500000000, st.st_mtim.tv_sec);
        if (!stopOnError) {  // the folders the copy made have the source's mode
            EXPECT_EQ(0755u, st.st_mode & 07777);
            ASSERT_EQ(0, stat(P("/volume1/share/dst").c_str(), &st));
            EXPECT_EQ(0775u, st.st_mode & 07777);
        }
        fs::remove_all(P("/volume1/share/src"));
        fs::remove_all(P("/volume1/share/dst"));
    }
}

TEST_F(CopyDir, MoveOnOneVolumeIsOneRenameReportedOnce)
{
    Tree("/volume1/share/src");
    args.blMove = 1;
    ASSERT_EQ(0, Copy("/volume1/share/src", "/volume1/share/moved"));
    EXPECT_FALSE(Exists("/volume1/share/src"));
    EXPECT_EQ("c", Read(P("/volume1/share/moved/sub/deep/c.txt")));
    // The whole tree's size once: every regular file, the hidden ones included.
    ASSERT_EQ(1u, gSeen.progress.size());
    EXPECT_EQ(0u, gSeen.progress[0].second);
    EXPECT_GE(gSeen.progress[0].first, 6u);
}

TEST_F(CopyDir, ADestinationThatIsNoFolderIsRefused)
{
    Make("/volume1/share/src/a", "new");
    Make("/volume1/share/file", "file");
    EXPECT_EQ(-1, Copy("/volume1/share/src", "/volume1/share/file"));
    EXPECT_EQ(VELM_ERR_COPY_NOT_DIR, VLIBCErrGet());
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{P("/volume1/share/file"), VELM_ERR_COPY_NOT_DIR}}),
              gSeen.errors);
    EXPECT_EQ("file", Read(P("/volume1/share/file")));

    // A link to a folder elsewhere is no destination folder: nothing reaches its target.
    box.Mkdir("/volume1/elsewhere");
    fs::create_symlink(P("/volume1/elsewhere"), P("/volume1/share/planted"));
    EXPECT_EQ(-1, Copy("/volume1/share/src", "/volume1/share/planted"));
    EXPECT_EQ(VELM_ERR_COPY_NOT_DIR, VLIBCErrGet());
    EXPECT_TRUE(Names(P("/volume1/elsewhere")).empty());

    // Nor is a link a source folder.
    fs::create_symlink(P("/volume1/share/src"), P("/volume1/share/srclink"));
    EXPECT_EQ(-1, Copy("/volume1/share/srclink", "/volume1/share/dst"));
    EXPECT_FALSE(Exists("/volume1/share/dst"));
}

TEST_F(CopyDir, ACopyIntoItselfIsRefused)
{
    Make("/volume1/share/src/a", "a");
    EXPECT_EQ(-1, Copy("/volume1/share/src", "/volume1/share/src/inner"));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ(-1, Copy("/volume1/share", "/volume1/share/src/deeper"));
    EXPECT_EQ(std::vector<std::string>{"a"}, Names(P("/volume1/share/src")));
    // A name that only begins like the source is another folder.
    ASSERT_EQ(0, Copy("/volume1/share/src", "/volume1/share/src2"));
    EXPECT_EQ("a", Read(P("/volume1/share/src2/a")));
}

TEST_F(CopyDir, MoveIntoAnExistingFolderKeepsTheSourceFolder)
{
    if (!Mount("/volume2", 8192))
        GTEST_SKIP() << "no second file system here (a mount namespace is needed)";
    Make("/volume1/share/src/a", "a");
    box.Mkdir("/volume2/dst");
    args.blMove = 1;
    ASSERT_EQ(0, Copy("/volume1/share/src", "/volume2/dst"));
    EXPECT_EQ("a", Read(P("/volume2/dst/a")));
    EXPECT_TRUE(Exists("/volume1/share/src"));
    EXPECT_FALSE(Exists("/volume1/share/src/a"));
}

TEST_F(CopyDir, FatDestinationsGetSafeNamesAndNoLinks)
{
    Kinds("vfat /volumeUSB1/usbshare\n");
    box.Mkdir("/volumeUSB1/usbshare");
    Make("/volume1/share/a:b/c?.txt", "c");
    Make("/volume1/share/a:b/d.txt", "d");
    fs::create_symlink("d.txt", P("/volume1/share/a:b/link"));
    EXPECT_EQ(-1, Copy("/volume1/share/a:b", "/volumeUSB1/usbshare/a:b"));
    EXPECT_EQ(VELM_ERR_COPY_SHORT_WRITE, VLIBCErrGet()) << "FAT holds no link: the copy is incomplete";
    EXPECT_EQ((std::vector<std::string>{"c-.txt", "d.txt"}), Names(P("/volumeUSB1/usbshare/a-b")));
    ASSERT_EQ(1u, gSeen.errors.size());
    EXPECT_EQ(P("/volume1/share/a:b/link"), gSeen.errors[0].first);
    struct stat st;
    ASSERT_EQ(0, lstat(P("/volumeUSB1/usbshare/a-b").c_str(), &st));
    EXPECT_EQ(geteuid(), st.st_uid) << "no owner is given on FAT";
}

/* Every copied file is marked for backup and takes its companions along, whether its
 * folder holds none, a "._" file or an "@eaDir" for one file among many: the folder's
 * listing, not the order of its entries, decides what each file looks for. */
TEST_F(CopyDir, EveryFileIsMarkedAndTakesItsCompanionsWhateverItsFolderHolds)
{
    const std::string appleDouble =
        velmtest::StreamFile({{"com.example.a", "1"}}, "FORK", velmtest::SampleFinderInfo());
    static const struct {
        const char *what, *companion, *carried;
    } kCases[] = {
        {"nothing beside", nullptr, nullptr},
        {"an @eaDir companion", "/@eaDir/n13@" VELM_EA_RESOURCE, "/@eaDir/n13@" VELM_EA_RESOURCE},
        {"a ._ file", "/._n13", "/@eaDir/n13@" VELM_EA_STREAM},
    };
    for (const auto &c : kCases) {
        fs::remove_all(P("/volume1/share/src"));
        fs::remove_all(P("/volume1/share/dst"));
        for (int i = 0; i < 20; i++)
            Make("/volume1/share/src/n" + std::to_string(i), "data");
        const bool ad = c.companion && !strncmp(c.companion, "/._", 3);
        const std::string content = ad ? appleDouble : "companion";
        if (c.companion)
            Make(std::string("/volume1/share/src") + c.companion, content);
        ASSERT_EQ(0, Copy("/volume1/share/src", "/volume1/share/dst")) << c.what << VLIBCErrGet();
        for (int i = 0; i < 20; i++) {
            std::string dst = P("/volume1/share/dst/n" + std::to_string(i));
            VELMSTAT st = {};
            ASSERT_EQ(0, VLIBCFileLStat(dst.c_str(), VELMST_BASIC | VELMST_ATTR, &st)) << c.what << i;
            EXPECT_TRUE(st.st_ext[0] & VELM_FATTR_ARCHIVE) << c.what << i;
        }
        if (c.carried)
            EXPECT_EQ(content, Read(P(std::string("/volume1/share/dst") + c.carried))) << c.what;
        else
            EXPECT_FALSE(Exists("/volume1/share/dst/@eaDir")) << c.what;
    }
}

TEST_F(CopyDir, OnlyCopiesBelowAShareFeedTheFileIndex)
{
    auto kinds = [] {
        std::set<int> k;
        for (const auto &e : gSeen.index)
            k.insert(e.first);
        return k;
    };
    Make("/volume1/share/src/a", "a");
    ASSERT_EQ(0, Copy("/volume1/share/src", "/volume1/share/dst"));
    EXPECT_EQ((std::set<int>{VELM_EA_INDEX_FILE, VELM_EA_INDEX_MEDIA}), kinds());

    gSeen.index.clear();
    Make("/data/src/a", "a");
    args.noMediaIndex = 1;
    ASSERT_EQ(0, Copy("/data/src", "/data/dst"));
    EXPECT_TRUE(kinds().empty()) << "outside the shares, and the media index told no";
}

}  // namespace

namespace {

/* The copy a removal of the source follows, from a file system that keeps companions as "._"
 * files: the companion of a file beside it goes as that file's companion, a "._" file of no
 * file is copied as any file. */
TEST_F(CopyDir, AWholeCopyTakesAnOrphanedAppleDoubleNameAsAFile)
{
    Kinds("ntfs /volumeUSB1/usbshare\n");
    const std::string appleDouble =
        velmtest::StreamFile({{"com.example.a", "1"}}, "FORK", velmtest::SampleFinderInfo());
    Make("/volumeUSB1/usbshare/src/a.txt", "aaa");
    Make("/volumeUSB1/usbshare/src/._a.txt", appleDouble);
    Make("/volumeUSB1/usbshare/src/._gone.txt", "a user's file");
    // "." and ".." stand in every folder, but are no files a companion could belong to.
    Make("/volumeUSB1/usbshare/src/._.", appleDouble);
    Make("/volumeUSB1/usbshare/src/._..", appleDouble);
    box.Mkdir("/volume2");
    ASSERT_EQ(0, velm::copy::CopyDirectoryWhole(P("/volumeUSB1/usbshare/src").c_str(), P("/volume2/dst").c_str(),
                                                &args))
        << std::hex << VLIBCErrGet();
    EXPECT_EQ("aaa", Read(P("/volume2/dst/a.txt")));
    EXPECT_EQ("a user's file", Read(P("/volume2/dst/._gone.txt")));
    EXPECT_EQ(appleDouble, Read(P("/volume2/dst/._.")));
    EXPECT_EQ(appleDouble, Read(P("/volume2/dst/._..")));
    EXPECT_FALSE(Exists("/volume2/dst/._a.txt")) << "the companion went as the file's, not as a file";
}

/* A FIFO made again at the destination of a whole copy, in a folder another user can write,
 * is given its owner and times only while it is the node made: a second name of their own
 * file exchanged in at the node's name, again and again, gets neither. */
TEST_F(CopyDir, AFifoMadeAgainGivesNothingToWhatIsExchangedInAtItsName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "owners of other users need the superuser";
    box.Mkdir("/volume1/share/dst");
    ASSERT_EQ(0, chmod(P("/volume1/share/dst").c_str(), 0777));
    ASSERT_EQ(0, mkfifo(P("/volume1/share/pipe").c_str(), 0640));
    ASSERT_EQ(0, chown(P("/volume1/share/pipe").c_str(), velmtest::kOtherUser + 1, velmtest::kOtherUser + 1));
    const std::string victim = P("/volume1/share/dst/theirs");
    velmtest::PlantAsOther([&] { return velmtest::WriteNew(victim, "their own\n", 0600); });
    struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, victim.c_str(), old, 0));
    const auto before = velmtest::StateOf(victim);
    args.blKeepOwner = 1;
    args.overwrite = 1;
    int made = 0;
    {
        velmtest::NewEntrySwapper swapper(velmtest::NamesStartingWith{P("/volume1/share/dst"), ".velmcopy."}, victim,
                                          true);
        const double end = velmtest::MonotonicSeconds() + 0.5;
        while (velmtest::MonotonicSeconds() < end) {
            vlib::UniqueFd srcDir, dstDir;
            velm::copy::At src, dst;
            ASSERT_TRUE(velm::copy::AtPath(P("/volume1/share/pipe"), srcDir, src));
            ASSERT_TRUE(velm::copy::AtPath(P("/volume1/share/dst/out"), dstDir, dst));
            made += velm::copy::CopySpecialCopy(src, dst, &args, -1) == 0;
        }
        EXPECT_GT(swapper.Swaps(), 0);
    }
    EXPECT_GT(made, 10);
    EXPECT_EQ(velmtest::StateOf(victim), before);
}

/* A second name of a source file becomes a second name of its copy only while the copy made
 * stands at its path: a file put there since (the destination folder may be open to others
 * by then) is never given another name. */
TEST_F(CopyDir, ASecondNameIsMadeOnlyOfTheCopyMade)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "owners of other users need the superuser";
    Make("/volume1/share/src/h1", "linked");
    // A user's file: root's own of two names is never read from a share.
    ASSERT_EQ(0, chown(P("/volume1/share/src/h1").c_str(), velmtest::kOtherUser, velmtest::kOtherUser));
    ASSERT_EQ(0, link(P("/volume1/share/src/h1").c_str(), P("/volume1/share/src/h2").c_str()));
    Make("/volume1/share/dst/h1", "the copy");
    struct stat copy, source;
    ASSERT_EQ(0, stat(P("/volume1/share/dst/h1").c_str(), &copy));
    ASSERT_EQ(0, stat(P("/volume1/share/src/h2").c_str(), &source));
    velm::copy::Links links;
    links.made[{source.st_dev, source.st_ino}] = {P("/volume1/share/dst/h1"), copy.st_dev, copy.st_ino};
    // The copy exchanged for another file (the copy kept elsewhere, so that its number is
    // not the new file's).
    ASSERT_EQ(0, rename(P("/volume1/share/dst/h1").c_str(), P("/volume1/share/away").c_str()));
    Make("/volume1/share/dst/h1", "someone else's");
    velm::copy::EntryKnown known;
    known.rules = velm::copy::Rules::kWhole;
    known.links = &links;
    vlib::UniqueFd srcDir, dstDir;
    velm::copy::At src, dst;
    ASSERT_TRUE(velm::copy::AtPath(P("/volume1/share/src/h2"), srcDir, src));
    ASSERT_TRUE(velm::copy::AtPath(P("/volume1/share/dst/h2"), dstDir, dst));
    EXPECT_EQ(-1, velm::copy::CopyFileCopy(src, dst, &args, -1, 0, nullptr, known));
    EXPECT_EQ(VLIB_ERR_ACCESS, VLIBCErrGet()) << "refused, not failed";
    EXPECT_EQ((std::vector<std::string>{"h1"}), Names(P("/volume1/share/dst")));
    struct stat other;
    ASSERT_EQ(0, stat(P("/volume1/share/dst/h1").c_str(), &other));
    EXPECT_EQ(1u, other.st_nlink);
}

}  // namespace
