// The media-index queue: records of indexed paths, renames around recycle bins, the
// personal libraries in user homes, the daemon's wake-up and its time stamp.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "index_fixture.hpp"
#include "planted.hpp"
#include "vlib/error.h"

// A signal meant for init (1), for this process group (0) or for every process (-1) is
// recorded here and never sent: this binary must not signal the machine's own init while a
// fault is shown. Other process groups are signalled as asked.
static int gInitSignals = 0;
// Being defined in the test program, this takes the place of the C library's kill for calls bound
// by the dynamic linker; the real one is looked up once with RTLD_NEXT. Signal 0 passes through
// for any pid, since it only checks that the target exists and delivers nothing.
extern "C" int kill(pid_t pid, int sig) noexcept
{
    using KillFn = int (*)(pid_t, int);
    static KillFn real = (KillFn)dlsym(RTLD_NEXT, "kill");
    if (pid >= -1 && pid <= 1 && sig != 0) {
        gInitSignals++;
        return 0;
    }
    return real(pid, sig);
}

namespace {

using velmtest::IndexShares;
using Recs = std::vector<std::string>;
namespace fs = std::filesystem;

class MediaIndexQueue : public IndexShares {
protected:
    void SetUp() override
    {
        IndexShares::SetUp();
        // A skip in the base SetUp returns only from that function, so it is checked here;
        // otherwise the shares would be made on a /volume1 that is not this test's own mount.
        if (IsSkipped())
            return;
        box.Mkdir("/var/spool");
        box.Mkdir("/var/run");
        // Only photo carries the media index bit; docs serves as the share without it, and homes
        // is indexed through the personal libraries.
        AddShare("photo", VELM_SHARE_STATUS_MEDIAINDEX);
        AddShare("docs", 0);
        AddShare("homes", 0);
    }
};

TEST_F(MediaIndexQueue, IndexedPathsAreQueuedWithTheirRecords)
{
    Touch("/volume1/photo/a.jpg");
    VELMMediaIndexAdd("/volume1/photo/a.jpg", nullptr, 1);
    // Mode 1 gives an a: record and mode 2 a d: record; the folder calls write capitals, A: for 3
    // and D: for 2. Neither the removed paths nor album exist on the volume, and they are queued
    // all the same.
    VELMMediaIndexAdd("/volume1/photo/gone.jpg", nullptr, 2);
    VELMMediaIndexDirAdd("/volume1/photo/album", 3);
    VELMMediaIndexDirAdd("/volume1/photo/old", 2);
    // The Ex form puts the job name and its last argument in front, as in
    // job:1:a:/volume1/photo/a.jpg.
    VELMMediaIndexAddEx("/volume1/photo/a.jpg", nullptr, 1, "job", 1);
    VELMMediaIndexAddEx("/volume1/photo/a.jpg", nullptr, 1, "job", 0);
    // Without the index bit on docs this leaves no record, while mode 8 below writes even a
    // relative path as given.
    VELMMediaIndexAdd("/volume1/docs/a.jpg", nullptr, 1);
    VELMMediaIndexAdd("relative/x", nullptr, 8);
    EXPECT_EQ((Recs{"a:/volume1/photo/a.jpg", "d:/volume1/photo/gone.jpg",
                     "A:/volume1/photo/album", "D:/volume1/photo/old",
                     "job:1:a:/volume1/photo/a.jpg", "job:0:a:/volume1/photo/a.jpg", "O:relative/x"}),
              MediaQueue());
    struct stat st;
    ASSERT_EQ(0, stat(box.Path(VELM_MEDIA_QUEUE).c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
}

TEST_F(MediaIndexQueue, RenamesAroundTheRecycleBin)
{
    Touch("/volume1/photo/#recycle/a.jpg");
    Touch("/volume1/photo/b.jpg");
    fs::create_directories("/volume1/photo/newdir");
    Touch("/volume1/photo/c.jpg");
    // The first path is the new name, the second the old one. A move into #recycle is queued as a
    // removal of the old path, and a move out of it as an addition of the new one, so no path in
    // the bin is recorded here.
    VELMMediaIndexAdd("/volume1/photo/#recycle/a.jpg", "/volume1/photo/a.jpg", 4);
    VELMMediaIndexAdd("/volume1/photo/b.jpg", "/volume1/photo/#recycle/b.jpg", 4);
    // Away from the bin both paths are kept, new before old, under N: for a folder and n: for a
    // file.
    VELMMediaIndexAdd("/volume1/photo/newdir", "/volume1/photo/olddir", 4);
    // Mode 11 queues the rename although the old path lies in a share without the index bit.
    VELMMediaIndexAdd("/volume1/photo/c.jpg", "/volume1/docs/c.jpg", 11);
    // Nothing is queued when the new path does not exist, nor below, where both paths lie in docs.
    VELMMediaIndexAdd("/volume1/photo/missing.jpg", "/volume1/photo/m.jpg", 4);
    VELMMediaIndexAdd("/volume1/docs/x", "/volume1/docs/y", 4);
    EXPECT_EQ((Recs{"d:/volume1/photo/a.jpg", "a:/volume1/photo/b.jpg",
                     "N:/volume1/photo/newdir:/volume1/photo/olddir",
                     "n:/volume1/photo/c.jpg:/volume1/docs/c.jpg"}),
              MediaQueue());
}

TEST_F(MediaIndexQueue, PersonalLibrariesOfHomes)
{
    fs::create_directories(box.Path("/var/services"));
    fs::create_symlink("/volume1/homes", box.Path("/var/services/homes"));
    Touch("/volume1/homes/anna/photo/x.jpg");
    Touch("/volume1/homes/anna/docs/x.jpg");
    // No package settings exist yet, so even a photo folder in a home queues nothing.
    VELMMediaIndexAdd("/volume1/homes/anna/photo/x.jpg", nullptr, 1);
    EXPECT_TRUE(MediaQueue().empty());

    // The value is read without regard to case: YES works here as yes does in the next test.
    box.Write("/var/packages/PictureDeck/etc/settings.conf", "runpersonalpicturedeck=\"YES\"\n");
    VELMMediaIndexAdd("/volume1/homes/anna/photo/x.jpg", nullptr, 1);
    VELMMediaIndexAdd("/volume1/homes/anna/docs/x.jpg", nullptr, 1);
    // Each library has its own switch: photo is on by now, but music stays out until audio.conf is
    // written.
    VELMMediaIndexAdd("/volume1/homes/anna/music/y.mp3", nullptr, 1);
    box.Write("/var/packages/SoundDeck/etc/audio.conf", "enable_personal_library=\"yes\"\n");
    VELMMediaIndexAdd("/volume1/homes/anna/music/y.mp3", nullptr, 1);
    // The homes link is resolved before queueing, so this gives the same /volume1 record as the
    // direct path.
    VELMMediaIndexAdd("/var/services/homes/anna/photo/x.jpg", nullptr, 1);
    EXPECT_EQ((Recs{"a:/volume1/homes/anna/photo/x.jpg", "a:/volume1/homes/anna/music/y.mp3",
                     "a:/volume1/homes/anna/photo/x.jpg"}),
              MediaQueue());
}

/* A link inside a home is resolved like the homes link: a target outside the homes, or one
 * whose name holds a line end, queues nothing. */
TEST_F(MediaIndexQueue, HomeLinksThatForgeRecordsOrLeaveTheHomesAreRefused)
{
    fs::create_directories(box.Path("/var/services"));
    fs::create_symlink("/volume1/homes", box.Path("/var/services/homes"));
    box.Write("/var/packages/PictureDeck/etc/settings.conf", "runpersonalpicturedeck=\"yes\"\n");
    Touch("/volume1/docs/secret/x.jpg");
    Touch("/volume1/homes/anna/photo/x\nD:/volume1/photo/y.jpg");
    fs::create_symlink("/volume1/docs/secret", "/volume1/homes/anna/photo/away");
    // The target ends in x, a line end and D:, so with /volume1/photo/y.jpg after it the link
    // names the file made above. Written to the queue, that path would read as two lines, the
    // second being the record D:/volume1/photo/y.jpg.
    fs::create_symlink("/volume1/homes/anna/photo/x\nD:", "/volume1/homes/anna/photo/forge");
    for (const char *path : {"/var/services/homes/anna/photo/away/x.jpg",
                             "/var/services/homes/anna/photo/forge/volume1/photo/y.jpg"}) {
        VLIBCErrSet(0);
        VELMMediaIndexAdd(path, nullptr, 1);
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << path;
    }
    EXPECT_TRUE(MediaQueue().empty());
}

TEST_F(MediaIndexQueue, RebuildWaitsOnceAndBadCallsQueueNothing)
{
    Touch("/volume1/photo/a");
    VELMMediaIndexAdd("/volume1/photo/a", nullptr, 10);
    // A rebuild already waiting for the same path is not queued twice. The call after it shows
    // that mode 10 needs neither the index bit nor an existing path.
    VELMMediaIndexAdd("/volume1/photo/a", nullptr, 10);
    VELMMediaIndexAdd("/volume1/docs/nosuch", nullptr, 10);
    EXPECT_EQ((Recs{"R:/volume1/photo/a", "R:/volume1/docs/nosuch"}), MediaQueue());

    log.Clear();
    VELMMediaIndexAdd("/volume1/photo/a", nullptr, 5);
    EXPECT_TRUE(Logged("unsupported mode: 5, path: /volume1/photo/a"));
    struct Case {
        const char *what;
        const char *path;
        const char *path2;
        int mode;
    } cases[] = {{"null", nullptr, nullptr, 1},
                 {"rename without old", "/volume1/photo/a", nullptr, 4},
                 {"line end", "/volume1/photo/a\nd:/volume1/x", nullptr, 1},
                 {"line end in old path", "/volume1/photo/a", "/volume1/photo/b\nD:/x", 11}};
    // Each case must set the error and leave the queue at its two records; a line end in either
    // path would split one record in two.
    for (const Case &c : cases) {
        VLIBCErrSet(0);
        VELMMediaIndexAdd(c.path, c.path2, c.mode);
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << c.what;
    }
    EXPECT_EQ(2u, MediaQueue().size());

    // With supportphoto gone, even a valid path in an indexed share queues nothing.
    Capabilities("supportfileindex=\"yes\"\n");
    VELMMediaIndexAdd("/volume1/photo/a", nullptr, 1);
    EXPECT_EQ(2u, MediaQueue().size());
}

/* A child standing in for the media daemon: tells the pipe of each SIGUSR1. */
pid_t StartDaemon(int &readFd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // A lambda used as a signal handler cannot capture, so the descriptor is kept in a static.
        static int out;
        out = fds[1];
        signal(SIGUSR1, [](int) { (void)!write(out, "u", 1); });
        // pause returns after each handled signal, hence the loop; the test ends this child with
        // SIGKILL.
        for (;;)
            pause();
    }
    close(fds[1]);
    readFd = fds[0];
    return pid;
}

/* Whatever another user left at the time stamp's name beforehand is set aside or replaced,
 * never written through: the stamp is made. */
TEST_F(MediaIndexQueue, TheTimeStampIsMadeWhateverWasPlantedAtItsName)
{
    ASSERT_EQ(0, chmod(box.Path("/tmp").c_str(), 01777));
    Touch("/volume1/photo/a");
    box.Write("/etc/target", "untouched", 0600);
    velmtest::ExpectEveryPlantKept({box.Path(VELM_MEDIA_TIMESTAMP)}, box.Path("/etc/target"), [&] {
        VELMMediaIndexAdd("/volume1/photo/a", nullptr, 1);
        struct stat st;
        // lstat looks at the name itself, so a symbolic link still there fails the regular-file
        // check, and a link count of 1 rules out a second name for the file.
        ASSERT_EQ(0, lstat(box.Path(VELM_MEDIA_TIMESTAMP).c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1);
        EXPECT_EQ(0644u, st.st_mode & 07777);
    });
}

TEST_F(MediaIndexQueue, DaemonIsWokenOrTheTimeStampKept)
{
    Touch("/volume1/photo/a");
    VELMMediaIndexAdd("/volume1/photo/a", nullptr, 1);
    ASSERT_TRUE(box.Exists(VELM_MEDIA_TIMESTAMP));
    EXPECT_TRUE(Logged("Indexing daemon is not running"));
    struct stat st;
    ASSERT_EQ(0, stat(box.Path(VELM_MEDIA_TIMESTAMP).c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    // An old time makes a rewrite visible: the next call must leave a stamp that is already there
    // alone.
    SetMtime(VELM_MEDIA_TIMESTAMP, 1000);
    VELMMediaIndexAdd("/volume1/photo/a", nullptr, 1);
    EXPECT_EQ(1000, Mtime(VELM_MEDIA_TIMESTAMP));

    int rd = -1;
    pid_t pid = StartDaemon(rd);
    ASSERT_GT(pid, 0);
    box.Write(VELM_MEDIA_PIDFILE, std::to_string(pid) + "\n");
    VELMMediaIndexAdd("/volume1/photo/a", nullptr, 1);
    struct pollfd p = {rd, POLLIN, 0};
    // The byte written by the child's handler makes the pipe readable; the wait ends after 5
    // seconds at most.
    EXPECT_EQ(1, poll(&p, 1, 5000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(rd);
    // Waking the daemon removes the stamp, while each of the three calls has added its record,
    // repeats included.
    EXPECT_FALSE(box.Exists(VELM_MEDIA_TIMESTAMP));
    EXPECT_EQ(3u, MediaQueue().size());
}

/* A pid file naming no daemon (init's number 1, 0, a negative number) wakes nothing: the
 * time stamp is kept as for a stopped daemon. */
TEST_F(MediaIndexQueue, APidFileOfInitSignalsNothing)
{
    Touch("/volume1/photo/a");
    for (const char *text : {"1\n", "0\n", "-1\n"}) {
        SCOPED_TRACE(text);
        // Removed each round, so that the stamp found below comes from this call.
        fs::remove(box.Path(VELM_MEDIA_TIMESTAMP));
        box.Write(VELM_MEDIA_PIDFILE, text);
        gInitSignals = 0;
        VELMMediaIndexAdd("/volume1/photo/a", nullptr, 1);
        EXPECT_EQ(gInitSignals, 0);
        EXPECT_TRUE(box.Exists(VELM_MEDIA_TIMESTAMP));
    }
}

TEST_F(MediaIndexQueue, PlantedTimeStampLinkIsNotFollowed)
{
    Touch("/volume1/victim", "keep");
    chmod("/volume1/victim", 0600);
    // Both names lead to one file, so following either link would show in its text or in its mode
    // 0600.
    fs::create_symlink("/volume1/victim", box.Path(VELM_MEDIA_TIMESTAMP));
    fs::create_symlink("/volume1/victim", box.Path(VELM_MEDIA_QUEUE));
    Touch("/volume1/photo/a");
    VELMMediaIndexAdd("/volume1/photo/a", nullptr, 1);
    struct stat st;
    ASSERT_EQ(0, stat("/volume1/victim", &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ((Recs{"keep"}), Lines("/volume1/victim"));
}

}  // namespace
