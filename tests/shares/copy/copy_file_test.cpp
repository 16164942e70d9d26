// One file copied or moved: data and metadata, existing destinations, the temporary name,
// cancel and failures, links, moves, FAT and bad input.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../ea/ea_fixture.hpp"
#include "copy_fixture.hpp"
#include "planted_others.hpp"
#include "platform/fattr.h"
#include "vlib/fileutil.h"

namespace {

using copytest::gSeen;
namespace fs = std::filesystem;

// Copies or moves single files inside a sandbox and checks what is left on disk, the return code
// and what the callbacks saw. A test prepares files under volume paths, adjusts the fixture's args
// and calls Copy, which passes those args on; the callbacks record progress, errors and index
// requests in gSeen. Both args and gSeen keep their values between calls within one test, so a
// test that makes several copies resets what it compares. Most destinations are checked by listing
// their folder too, which shows up a forgotten temporary. Tests that need another file system or
// the superuser skip the part they cannot run.
class CopyFile : public copytest::CopyFixture {
protected:
    // Reads the entry itself and not what a link leads to. A failure gives 0xFFFF, so it cannot
    // pass for cleared bits.
    static unsigned Attr(const std::string &host)
    {
        VELMSTAT st = {};
        if (VLIBCFileLStat(host.c_str(), VELMST_BASIC | VELMST_ATTR, &st) != 0)
            return 0xFFFF;
        return st.st_ext[0] & (VELM_FATTR_ARCHIVE | VELM_FATTR_HIDDEN | VELM_FATTR_SYSTEM);
    }
    static void SetAttr(const std::string &host, int request)
    {
        int fd = open(host.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, PLATFileAttrCtl(fd, request));
        close(fd);
    }
    // Uses EXPECT because an ASSERT cannot be used in a function that returns a value; after a
    // failure the caller gets a zeroed structure.
    static VELMSTAT Stat(const std::string &host)
    {
        VELMSTAT st = {};
        EXPECT_EQ(0, VLIBCFileLStat(host.c_str(), VELMST_BASIC | VELMST_CRTIME, &st)) << host;
        return st;
    }
    /* A sparse file of the given size. */
    void Sparse(const std::string &abs, off_t size) const
    {
        // truncate needs an existing file. It then extends it without writing data, so sizes of 4
        // GiB take next to no space.
        Make(abs, "");
        ASSERT_EQ(0, truncate(P(abs).c_str(), size));
    }
    // Takes paths as the sandbox sees them and uses args as they stand at the moment of the call.
    int Copy(const std::string &src, const std::string &dst)
    {
        return VELMCopyFileCopy(P(src).c_str(), P(dst).c_str(), &args);
    }
};

TEST_F(CopyFile, CarriesDataModeTimesAndAttributesThroughATemporaryName)
{
    Make("/volume1/share/a.txt", "hello", 0640);
    box.Mkdir("/volume1/share/out");
    std::string src = P("/volume1/share/a.txt");
    SetAttr(src, F_SETSMB_HIDDEN);
    SetAttr(src, F_SETSMB_SYSTEM);
    // The order is access, modification, creation. Three different values show up any mix-up
    // between them, and the nanoseconds show whether times are cut to whole seconds.
    struct timespec t[3] = {{100000, 5}, {200000, 7}, {50000, 0}};
    ASSERT_EQ(0, VLIBCFileUTime(src.c_str(), VELM_UTIME_ACCESS_MODIFY | VELM_UTIME_CREATE, t));

    ASSERT_EQ(0, Copy("/volume1/share/a.txt", "/volume1/share/out/a.txt")) << VLIBCErrGet();
    std::string dst = P("/volume1/share/out/a.txt");
    VELMSTAT st = Stat(dst);  // before a read moves the access time
    EXPECT_EQ("hello", Read(dst));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(200000, st.st_mtim.tv_sec);
    EXPECT_EQ(7, st.st_mtim.tv_nsec);
    EXPECT_EQ(100000, st.st_atim.tv_sec);
    EXPECT_EQ(50000, st.st_crtim.tv_sec);
    EXPECT_EQ(VELM_FATTR_HIDDEN | VELM_FATTR_SYSTEM, Attr(dst) & (VELM_FATTR_HIDDEN | VELM_FATTR_SYSTEM));
    // The only name left is the final one, so the temporary was renamed and not copied from.
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, Names(P("/volume1/share/out")));
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{5, 5}}), gSeen.progress);
    EXPECT_TRUE(gSeen.errors.empty());
    // A single file always counts as below a share: its copy is queued for the file index.
    EXPECT_NE(gSeen.index.end(), std::find(gSeen.index.begin(), gSeen.index.end(),
                                           std::make_pair(VELM_EA_INDEX_FILE, dst)));
    EXPECT_EQ("hello", Read(src));
}

TEST_F(CopyFile, OwnersAsRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "owners can be given only by the superuser";
    // With no owner kept, a uid and gid of 0 count as not given and the copy gets 1024:100.
    // Keeping the owner wins over given values: 2000:300 is ignored and 1234:567 stays.
    struct Case {
        const char *name;
        int keep;
        uint32_t uid, gid;
        uid_t wantUid;
        gid_t wantGid;
    } cases[] = {{"keep", 1, 0, 0, 1234, 567},
                 {"default", 0, 0, 0, 1024, 100},
                 {"given", 0, 2000, 300, 2000, 300},
                 {"keep beats given", 1, 2000, 300, 1234, 567}};
    // The unusual mode 0604 would not come out of ordinary creation defaults, so finding it on the
    // copy means it was carried over.
    Make("/volume1/share/own.txt", "x", 0604);
    ASSERT_EQ(0, chown(P("/volume1/share/own.txt").c_str(), 1234, 567));
    for (const Case &c : cases) {
        args.blKeepOwner = c.keep;
        args.uidDefault = c.uid;
        args.gidDefault = c.gid;
        std::string dst = std::string("/volume1/share/") + c.name;
        ASSERT_EQ(0, Copy("/volume1/share/own.txt", dst)) << c.name;
        struct stat st;
        ASSERT_EQ(0, lstat(P(dst).c_str(), &st));
        EXPECT_EQ(c.wantUid, st.st_uid) << c.name;
        EXPECT_EQ(c.wantGid, st.st_gid) << c.name;
        EXPECT_EQ(0604u, st.st_mode & 07777) << c.name;
    }
}

TEST_F(CopyFile, AnExistingDestinationByOverwriteAndRename)
{
    // overwrite 1 replaces, 0 leaves the old file and still succeeds, and -1 refuses with an
    // error. Once a rename function is set, both 0 and -1 write the copy under a new name and
    // succeed.
    struct Case {
        const char *name;
        int overwrite;
        bool rename;
        int rc, code;
        const char *atDst, *atNew;  // contents afterwards; atNew at "report (1).pdf"
    } cases[] = {{"replace", 1, false, 0, 0, "new", nullptr},
                 {"leave", 0, false, 0, 0, "old", nullptr},
                 {"refuse", -1, false, -1, VELM_ERR_COPY_EXISTS, "old", nullptr},
                 {"refuse, renamed", -1, true, 0, 0, "old", "new"},
                 {"leave, renamed", 0, true, 0, 0, "old", "new"}};
    for (const Case &c : cases) {
        box.Mkdir("/volume1/share/d");
        Make("/volume1/share/report.pdf", "new");
        Make("/volume1/share/d/report.pdf", "old");
        // args and the recorded errors outlive a round, so each case sets both again; the folder
        // is made anew and removed at the end of the round.
        gSeen.errors.clear();
        args.overwrite = c.overwrite;
        args.pfnRename = c.rename ? VELMCopyFileConflictNameGet : nullptr;
        VLIBCErrSet(0);
        EXPECT_EQ(c.rc, Copy("/volume1/share/report.pdf", "/volume1/share/d/report.pdf")) << c.name;
        if (c.code) {
            EXPECT_EQ(c.code, VLIBCErrGet()) << c.name;
        }
        EXPECT_EQ(c.atDst, Read(P("/volume1/share/d/report.pdf"))) << c.name;
        std::vector<std::string> names = {"report.pdf"};
        if (c.atNew) {
            EXPECT_EQ(c.atNew, Read(P("/volume1/share/d/report (1).pdf"))) << c.name;
            // Goes to the front because a space sorts before a dot, so "report (1).pdf" comes
            // before "report.pdf" in the expected list.
            names.insert(names.begin(), "report (1).pdf");
        }
        EXPECT_EQ(names, Names(P("/volume1/share/d"))) << c.name << ": no temporary is left";
        // A refusal is reported once through the error callback; leaving the old file is not
        // reported at all.
        EXPECT_EQ(c.rc ? 1u : 0u, gSeen.errors.size()) << c.name;
        fs::remove_all(P("/volume1/share/d"));
    }

    // With "report (1).pdf" taken as well the copy becomes "report (2).pdf".
    Make("/volume1/share/d/report.pdf", "old");
    Make("/volume1/share/d/report (1).pdf", "older");
    args.overwrite = -1;
    args.pfnRename = VELMCopyFileConflictNameGet;
    ASSERT_EQ(0, Copy("/volume1/share/report.pdf", "/volume1/share/d/report.pdf"));
    EXPECT_EQ("new", Read(P("/volume1/share/d/report (2).pdf")));
    EXPECT_EQ("older", Read(P("/volume1/share/d/report (1).pdf")));
}

TEST_F(CopyFile, CancelAndFailureLeaveTheOldFileWhole)
{
    // 20 MiB makes three chunks (8, 8 and 4 MiB), so a cancel at the second one stops the copy
    // with data still to come.
    std::string big(20u << 20, 'b');
    Make("/volume1/share/big.bin", big);
    Make("/volume1/share/keep/big.bin", "old");
    args.overwrite = 1;
    gSeen.cancelAt = 2;  // the second chunk
    EXPECT_EQ(-1, Copy("/volume1/share/big.bin", "/volume1/share/keep/big.bin"));
    EXPECT_EQ(VELM_ERR_COPY_CANCELLED, VLIBCErrGet());
    EXPECT_EQ("old", Read(P("/volume1/share/keep/big.bin")));
    EXPECT_EQ(std::vector<std::string>{"big.bin"}, Names(P("/volume1/share/keep")));
    EXPECT_TRUE(gSeen.errors.empty()) << "a cancel is no error of the file";
    EXPECT_EQ(big.size(), fs::file_size(P("/volume1/share/big.bin")));

    // Also drops cancelAt, which would otherwise stay armed for the next copy.
    gSeen = copytest::Seen();
    if (!Mount("/volume2", 1024))
        GTEST_SKIP() << "no tmpfs of an exact size here (a mount namespace is needed)";
    Make("/volume2/full.bin", "old");
    // 4 MiB does not fit on the small volume. overwrite is still 1, so the copy is allowed to
    // replace "full.bin" and fails for lack of space alone.
    Make("/volume1/share/four.bin", std::string(4u << 20, 'f'));
    EXPECT_EQ(-1, Copy("/volume1/share/four.bin", "/volume2/full.bin"));
    EXPECT_EQ(VLIB_ERR_NO_SPACE, VLIBCErrGet());
    EXPECT_EQ("old", Read(P("/volume2/full.bin")));
    EXPECT_EQ(std::vector<std::string>{"full.bin"}, Names(P("/volume2")));
    ASSERT_EQ(1u, gSeen.errors.size());
    // The error names the source path, not the destination that was full.
    EXPECT_EQ(std::make_pair(P("/volume1/share/four.bin"), VLIB_ERR_NO_SPACE), gSeen.errors[0]);
}

TEST_F(CopyFile, AFileLargerThanAChunkCrossesFileSystemsWhole)
{
    if (!Mount("/volume2", 20480))
        GTEST_SKIP() << "no second file system here (a mount namespace is needed)";
    const uint64_t mib8 = 8388608;
    // Two full chunks and a third of 11 bytes.
    std::string data(2 * mib8 + 11, '\0');
    // Stamps each 4096-byte step with its own number, so a chunk that is lost, repeated or
    // misplaced changes the data. The numbers run from 10000000 to 10004096 and always have 8
    // digits, so replace keeps the length; the last stamp fits into the final 11 bytes.
    for (size_t i = 0; i < data.size(); i += 4096)
        data.replace(i, 8, std::to_string(10000000 + i / 4096));
    Make("/volume2/big.bin", data, 0604);
    ASSERT_EQ(0, Copy("/volume2/big.bin", "/volume1/share/big.bin")) << VLIBCErrGet();
    EXPECT_TRUE(data == Read(P("/volume1/share/big.bin")));
    EXPECT_EQ(0604u, Stat(P("/volume1/share/big.bin")).st_mode & 07777);
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{mib8, mib8}, {mib8, 2 * mib8}, {11, data.size()}}),
              gSeen.progress);
    EXPECT_EQ(std::vector<std::string>{"big.bin"}, Names(P("/volume1/share")));
}

TEST_F(CopyFile, LinksAreNeverFollowed)
{
    Make("/volume1/share/a.txt", "new");
    Make("/volume1/secret", "secret");
    // The link sits at the destination's name and leads out of the share. Writing through it would
    // change the secret; the copy must replace the link itself.
    fs::create_symlink(P("/volume1/secret"), P("/volume1/share/planted"));
    args.overwrite = 1;
    ASSERT_EQ(0, Copy("/volume1/share/a.txt", "/volume1/share/planted"));
    EXPECT_FALSE(fs::is_symlink(P("/volume1/share/planted")));
    EXPECT_EQ("new", Read(P("/volume1/share/planted")));
    EXPECT_EQ("secret", Read(P("/volume1/secret")));

    // A link is copied as a link, with the same text.
    fs::create_symlink("../secret", P("/volume1/share/rel"));
    ASSERT_EQ(0, Copy("/volume1/share/rel", "/volume1/share/rel2"));
    ASSERT_TRUE(fs::is_symlink(P("/volume1/share/rel2")));
    EXPECT_EQ("../secret", fs::read_symlink(P("/volume1/share/rel2")).string());

    // A FIFO cannot hang the copy: it is refused at once and nothing is left.
    ASSERT_EQ(0, mkfifo(P("/volume1/share/fifo").c_str(), 0644));
    double start = velmtest::MonotonicSeconds();
    EXPECT_EQ(-1, Copy("/volume1/share/fifo", "/volume1/share/fifo2"));
    EXPECT_LT(velmtest::MonotonicSeconds() - start, 5.0);
    EXPECT_EQ(VELM_ERR_COPY_OTHER, VLIBCErrGet());
    // symlink_status looks at the name itself, so even a dangling link left there would count.
    EXPECT_FALSE(fs::exists(fs::symlink_status(P("/volume1/share/fifo2"))));
}

/* Another user of the share exchanging the link root just made beside the destination with a
 * second name of their own file, in a loop, gets neither its owner nor its times changed: they
 * are given through the descriptor of the link made, never by its name. */
TEST_F(CopyFile, ExchangeLoopAtTheLinkMadeForACopy)
{
    box.Mkdir("/volume1/share/dst");
    // The folder is open to everyone, because the other user must be able to create and rename
    // entries in it.
    ASSERT_EQ(chmod(P("/volume1/share/dst").c_str(), 0777), 0);
    fs::create_symlink("a.txt", P("/volume1/share/src"));
    const std::string victim = P("/volume1/share/dst/theirs");
    velmtest::PlantAsOther([&] { return velmtest::WriteNew(victim, "their own\n", 0600); });
    // A time far in the past makes an accidental change of the victim's times certain to be seen.
    struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, victim.c_str(), old, 0), 0);
    auto before = velmtest::StateOf(victim);
    args.overwrite = 1;
    int copies = 0;
    {
        // Watches for new names that begin with ".velmcopy." in the destination folder. The object
        // lives only for this block, so it is gone before the victim's state is compared.
        velmtest::NewEntrySwapper swapper(velmtest::NamesStartingWith{P("/volume1/share/dst"), ".velmcopy."},
                                          victim, true);
        double end = velmtest::MonotonicSeconds() + 0.5;
        while (velmtest::MonotonicSeconds() < end) {
            // A copy may fail while names are being exchanged under it; failures are tolerated
            // here and only successes are counted.
            if (Copy("/volume1/share/src", "/volume1/share/dst/out") == 0)
                copies++;
        }
        // Without at least one exchange the race was never run and the comparison below would
        // prove nothing.
        EXPECT_GT(swapper.Swaps(), 0);
    }
    // Guards against passing merely because nearly every copy failed before it reached the owner
    // and times.
    EXPECT_GT(copies, 10);
    EXPECT_EQ(velmtest::StateOf(victim), before);
    struct stat st;
    ASSERT_EQ(lstat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000);
}

/* The link made beside the destination has a name no one can predict: every name of the
 * counted form this process once used, filled by another user first, stops no copy. */
TEST_F(CopyFile, NamesPlantedBeforehandStopNoLinkCopy)
{
    box.Mkdir("/volume1/share/dst");
    ASSERT_EQ(chmod(P("/volume1/share/dst").c_str(), 0777), 0);
    fs::create_symlink("a.txt", P("/volume1/share/src"));
    velmtest::PlantAsOther([&] {
        for (int n = 0; n < 100; n++) {
            // getppid() and not getpid(): the planted names must carry the id of the copying
            // process, which is the parent of the one that runs this callback.
            const std::string at = P("/volume1/share/dst/.velmcopy.") + std::to_string(getppid()) + "." +
                                   std::to_string(n);
            if (symlink("/etc/shadow", at.c_str()) != 0)
                return false;
        }
        return true;
    });
    ASSERT_EQ(0, Copy("/volume1/share/src", "/volume1/share/dst/out"));
    EXPECT_EQ("a.txt", fs::read_symlink(P("/volume1/share/dst/out")).string());
}

TEST_F(CopyFile, MoveRenamesOnOneVolumeAndCopiesAcross)
{
    args.blMove = 1;
    Make("/volume1/share/m.txt", "moved");
    ASSERT_EQ(0, Copy("/volume1/share/m.txt", "/volume1/share/n.txt"));
    EXPECT_FALSE(fs::exists(P("/volume1/share/m.txt")));
    EXPECT_EQ("moved", Read(P("/volume1/share/n.txt")));
    // A rename moves no data: the size is reported with a running total of 0. The move across
    // volumes further down copies and reports {5, 5}, so the pair tells which way was taken.
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{5, 0}}), gSeen.progress);

    if (!Mount("/volume2", 8192))
        GTEST_SKIP() << "no second file system here (a mount namespace is needed)";
    gSeen.progress.clear();
    ASSERT_EQ(0, Copy("/volume1/share/n.txt", "/volume2/n.txt"));
    EXPECT_FALSE(fs::exists(P("/volume1/share/n.txt")));
    EXPECT_EQ("moved", Read(P("/volume2/n.txt")));
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{5, 5}}), gSeen.progress);

    // A refused move keeps its source.
    Make("/volume1/share/n.txt", "again");
    args.overwrite = -1;
    EXPECT_EQ(-1, Copy("/volume1/share/n.txt", "/volume2/n.txt"));
    EXPECT_EQ(VELM_ERR_COPY_EXISTS, VLIBCErrGet());
    EXPECT_EQ("again", Read(P("/volume1/share/n.txt")));
    EXPECT_EQ("moved", Read(P("/volume2/n.txt")));
}

/* A move by rename whose companions cannot follow (the short name of ann's long name is bob's
 * file's too) puts the file or folder back beside them: nothing leaves its companions behind. */
TEST_F(CopyFile, AMoveByRenameWhoseCompanionsCannotFollowPutsTheEntryBack)
{
    // Both names are 241 + 2 + 10 = 253 bytes long and differ only in the order of two letters in
    // the middle.
    const std::string head(241, 'h'), tail(10, 'z'), ann = head + "ab" + tail, bob = head + "ba" + tail;
    char shortPath[4096];
    // The short name is asked for and not built here, so the test follows whatever form VELMEAPath
    // gives. Only the part after the last slash is used, so the folder in the argument does not
    // matter.
    ASSERT_EQ(0, VELMEAPath(VELM_EA_TYPE_EADIR, ("/none/" + ann).c_str(), VELM_EA_STREAM, shortPath, sizeof(shortPath)));
    const std::string stream = std::string("/volume1/share/@eaDir/") + (strrchr(shortPath, '/') + 1);
    args.blMove = 1;
    // Files and folders go through different entry points, VELMCopyFileCopy and
    // VELMCopyFileCopyDirectory, and both have to put the entry back.
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        fs::remove_all(P("/volume1/share"));
        if (folder) {
            Make("/volume1/share/" + ann + "/in", "ann's");
            Make("/volume1/share/" + bob + "/in", "bob's");
        } else {
            Make("/volume1/share/" + ann, "ann's");
            Make("/volume1/share/" + bob, "bob's");
        }
        // This one stream sits at the short name that both long names lead to, so it cannot go
        // along with ann's entry without being taken from bob's.
        Make(stream, "bob's stream");
        box.Mkdir("/volume1/share/sub");
        const std::string from = "/volume1/share/" + ann, to = "/volume1/share/sub/" + ann;
        EXPECT_EQ(-1, folder ? VELMCopyFileCopyDirectory(P(from).c_str(), P(to).c_str(), &args) : Copy(from, to));
        EXPECT_EQ("ann's", Read(P(folder ? from + "/in" : from)));
        // The entry must be back at its old name and also gone from the new one; a copy left at
        // both would pass the check above.
        EXPECT_FALSE(fs::exists(fs::symlink_status(P(to))));
        EXPECT_EQ("bob's stream", Read(P(stream)));
    }
}

/* A file moved by rename with a default owner is given that owner only while it has one name:
 * a second name (in a share, another user's private file linked by a user of the share) is
 * moved as it is, and the file behind it keeps its owner and mode, set-user-ID bit included. */
TEST_F(CopyFile, MoveOfASecondNameGivesTheOtherUsersFileNoOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "owners can be given only by the superuser";
    box.Mkdir("/home");
    const std::string theirs = P("/home/theirs");
    velmtest::PlantSecondNameOfOthersFile(P("/volume1/share/hl"), theirs, "their own\n");
    // The mode is set after the file has its owner, since a change of owner can clear the
    // set-user-ID bit, and before the state is recorded for comparison.
    ASSERT_EQ(chmod(theirs.c_str(), 04700), 0);
    auto before = velmtest::StateOf(theirs);
    Make("/volume1/share/one.txt", "one", 04755);
    args.blMove = 1;
    args.uidDefault = 2000;
    args.gidDefault = 300;
    velmtest::LogCapture log;
    // The move succeeds even though no owner is given: the name moves and the file behind it is
    // left as it is.
    EXPECT_EQ(0, Copy("/volume1/share/hl", "/volume1/share/moved"));
    EXPECT_EQ("their own\n", Read(P("/volume1/share/moved")));
    EXPECT_EQ(velmtest::StateOf(theirs), before);
    // The skipped change of owner shows only in the log, because the return code is the same as
    // for a full success.
    EXPECT_TRUE(log.Contains("a file of 2 names")) << log.All();
    // A file of one name is given the default owner and loses its set-user-ID bit with it.
    ASSERT_EQ(0, Copy("/volume1/share/one.txt", "/volume1/share/one.moved"));
    struct stat st;
    ASSERT_EQ(0, lstat(P("/volume1/share/one.moved").c_str(), &st));
    EXPECT_EQ(2000u, st.st_uid);
    EXPECT_EQ(300u, st.st_gid);
    EXPECT_EQ(0755u, st.st_mode & 07777);
}

TEST_F(CopyFile, FatNamesOwnersAndTheFourGigabyteRule)
{
    // Declares the two folders to be vfat, so the FAT rules apply without a real FAT volume.
    Kinds("vfat /volumeUSB1/usbshare\nvfat /volumeUSB2\n");
    box.Mkdir("/volumeUSB1/usbshare");
    Make("/volume1/share/a:b?.txt", "fat");
    ASSERT_EQ(0, Copy("/volume1/share/a:b?.txt", "/volumeUSB1/usbshare/a:b?.txt"));
    // Characters FAT does not allow become "-": "a:b?.txt" arrives as "a-b-.txt", although the
    // caller asked for the original name.
    EXPECT_EQ("fat", Read(P("/volumeUSB1/usbshare/a-b-.txt")));
    struct stat st;
    ASSERT_EQ(0, lstat(P("/volumeUSB1/usbshare/a-b-.txt").c_str(), &st));
    EXPECT_EQ(geteuid(), st.st_uid) << "FAT keeps no owner: none is given";

    // One byte more than 4 GiB, the smallest size that is refused as too large.
    Sparse("/volume1/share/huge.bin", (off_t)4294967296LL + 1);
    EXPECT_EQ(-1, Copy("/volume1/share/huge.bin", "/volumeUSB1/usbshare/huge.bin"));
    EXPECT_EQ(VELM_ERR_COPY_TOO_LARGE, VLIBCErrGet());
    // Only the earlier copy is listed: the refused file left neither a part nor a temporary.
    EXPECT_EQ(std::vector<std::string>{"a-b-.txt"}, Names(P("/volumeUSB1/usbshare")));

    // Exactly 4 GiB is attempted: here it meets the free-space test of a small volume.
    if (!Mount("/volumeUSB2", 1024))
        GTEST_SKIP() << "no tmpfs of an exact size here (a mount namespace is needed)";
    Sparse("/volume1/share/four.bin", (off_t)4294967296LL);
    EXPECT_EQ(-1, Copy("/volume1/share/four.bin", "/volumeUSB2/four.bin"));
    // This code and not VELM_ERR_COPY_TOO_LARGE shows that a size of exactly 4 GiB got past the
    // size rule.
    EXPECT_EQ(VLIB_ERR_NO_SPACE, VLIBCErrGet());
    EXPECT_TRUE(Names(P("/volumeUSB2")).empty());
}

TEST_F(CopyFile, AclToolAndArchiveBitOnRequest)
{
    Make("/volume1/share/acl.txt", "acl");
    std::string src = P("/volume1/share/acl.txt"), dst = P("/volume1/share/out/acl.txt");
    box.Mkdir("/volume1/share/out");
    SetAttr(src, F_SETSMB_ARCHIVE);
    args.blCopyAcl = 1;
    args.blEnforceAclInherit = 1;
    args.blCleanArchiveBit = 1;
    fakes.Install("/usr/velm/bin/velmacltool", {velmtest::SeenTargetsRule()});
    ASSERT_EQ(0, Copy("/volume1/share/acl.txt", "/volume1/share/out/acl.txt"));
    // The tool is given the files through their descriptors' paths.
    auto calls = fakes.Calls("/usr/velm/bin/velmacltool");
    // One call copies the ACL and the other enforces inheritance.
    ASSERT_EQ(2u, calls.size());
    for (const auto &call : calls)
        for (size_t i = 1; i < call.size(); i++)
            EXPECT_EQ(call[i].rfind("/proc/" + std::to_string(getpid()) + "/fd/", 0), 0u) << call[i];
    auto seen = velmtest::SeenTargets(fakes, box, "/usr/velm/bin/velmacltool");
    // Both calls in a row: "-copy", source, temporary, then "-enforce-inherit", destination.
    ASSERT_EQ(5u, seen.size());
    EXPECT_EQ("-copy", seen[0]);
    EXPECT_EQ(src, seen[1]);
    // The ACL goes onto the finished temporary, before it takes the destination's name.
    EXPECT_EQ(P("/volume1/share/out"), fs::path(seen[2]).parent_path().string());
    EXPECT_NE(dst, seen[2]);
    EXPECT_EQ((std::vector<std::string>{"-enforce-inherit", dst}), std::vector<std::string>(seen.begin() + 3, seen.end()));
    EXPECT_EQ(0u, Attr(src) & VELM_FATTR_ARCHIVE);
    // The archive bit is cleared on the source after the copy, while the copy itself still carries
    // it.
    EXPECT_NE(0u, Attr(dst) & VELM_FATTR_ARCHIVE);
}

// Between the copy taking its name and the ACL tool enforcing inheritance on it, a user of
// the share may put something else at that name: the tool changes the copy only, never a
// file a link or a second name leads to.
namespace swap {
// The index hook is a plain function without a context argument, so the case being run is handed
// to it through these globals.
std::string gAt, gOutside;
void (*gPlant)(const std::string &at, const std::string &outside) = nullptr;
bool gDone = false;
// Runs when the finished copy is announced to the index, which is the moment between the rename
// and the enforcing call. It acts once, and only for the path in gAt; with gPlant null it does
// nothing.
void OnIndex(int, const char *szPath, const char *, int)
{
    if (gPlant && !gDone && gAt == szPath) {
        gDone = true;
        unlink(szPath);
        gPlant(szPath, gOutside);
    }
}
}  // namespace swap

TEST_F(CopyFile, AclInheritanceNeverReachesWhatIsSwappedInAtTheCopysName)
{
    // The lambdas capture nothing, so they convert to the plain function pointers that the hook
    // calls.
    struct Case {
        const char *name;
        void (*plant)(const std::string &at, const std::string &outside);
    } cases[] = {
        {"nothing swapped", nullptr},
        {"a link to a file outside",
         [](const std::string &at, const std::string &outside) { ASSERT_EQ(0, symlink(outside.c_str(), at.c_str())); }},
        {"a second name of another user's file outside",
         [](const std::string &at, const std::string &outside) { ASSERT_EQ(0, link(outside.c_str(), at.c_str())); }},
    };
    box.Mkdir("/outside");
    box.Mkdir("/volume1/share/out");
    Make("/volume1/share/a.txt", "copy", 0640);
    args.blEnforceAclInherit = 1;
    // The tool as it acts: it changes the mode of what it is given.
    fakes.Install("/usr/velm/bin/velmacltool", {{"-enforce-inherit *", "", 0, "chmod 0604 \"$2\""}});
    VELMEAIndexHookSet(swap::OnIndex);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dst = P("/volume1/share/out/a.txt"), outside = P("/outside/secret");
        // Both names go first, because the last round may have left a link to the outside file, or
        // a second name of it, at the destination.
        unlink(dst.c_str());
        unlink(outside.c_str());
        Make("/outside/secret", "private", 0600);
        ASSERT_EQ(0, chown(outside.c_str(), velmtest::kOtherUser, velmtest::kOtherUser));
        swap::gAt = dst;
        swap::gOutside = outside;
        swap::gPlant = c.plant;
        swap::gDone = false;
        // The copy counts as a success even when its name was taken over before inheritance was
        // enforced.
        ASSERT_EQ(0, Copy("/volume1/share/a.txt", "/volume1/share/out/a.txt"));
        // Makes sure the exchange really took place; without it the two swap cases would pass
        // untested.
        EXPECT_EQ(c.plant != nullptr, swap::gDone);
        struct stat st;
        ASSERT_EQ(0, stat(outside.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 07777) << "the file outside keeps its mode";
        EXPECT_EQ("private", Read(outside));
        if (!c.plant) {
            ASSERT_EQ(0, lstat(dst.c_str(), &st));
            EXPECT_EQ(0604u, st.st_mode & 07777) << "the copy itself is given to the tool";
        }
    }
    // Leaves the hook without effect should it be called again after this test.
    swap::gPlant = nullptr;
}

TEST_F(CopyFile, BadInput)
{
    // The cases keep only pointers into these strings, so the strings must outlive the table.
    std::string a = P("/volume1/share/x"), b = P("/volume1/share/y");
    Make("/volume1/share/x");
    struct Case {
        const char *name, *src, *dst;
    } cases[] = {{"no source", nullptr, b.c_str()},
                 {"no destination", a.c_str(), nullptr},
                 {"empty source", "", b.c_str()},
                 {"empty destination", a.c_str(), ""}};
    for (const Case &c : cases) {
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMCopyFileCopy(c.src, c.dst, &args)) << c.name;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << c.name;
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMCopyFileCopyDirectory(c.src, c.dst, nullptr)) << c.name;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << c.name;
    }
    // A missing source or destination folder fails with a code and is reported.
    EXPECT_EQ(-1, VELMCopyFileCopy(P("/volume1/share/none").c_str(), b.c_str(), &args));
    EXPECT_EQ(VELM_ERR_COPY_IO, VLIBCErrGet());
    EXPECT_EQ(-1, VELMCopyFileCopy(a.c_str(), P("/volume1/nodir/y").c_str(), &args));
    EXPECT_EQ(VELM_ERR_COPY_IO, VLIBCErrGet());
    box.Mkdir("/volume1/share/folder");
    // Even with overwriting allowed, a folder at the destination is not replaced by a file.
    args.overwrite = 1;
    EXPECT_EQ(-1, VELMCopyFileCopy(a.c_str(), P("/volume1/share/folder").c_str(), &args));
    EXPECT_EQ(VELM_ERR_COPY_IS_DIR, VLIBCErrGet());
    // Only the three failures after the loop are counted: a call refused for bad arguments does
    // not reach the error callback.
    EXPECT_EQ(3u, gSeen.errors.size());
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(Names(P("/volume1/share/folder")).empty());
}

}  // namespace
