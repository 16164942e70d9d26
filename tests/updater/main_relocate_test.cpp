// Placing the system archive, the packages and the index archive on the volume.
#include <sched.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <sys/inotify.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <string>

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "planted.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "updt/interrupt.h"
#include "updt/relocate.h"
#include "volume_int.hpp"

namespace {

const char *kPatch = "/volume1/upd@te";
const char *kVol = "/volume1";

int Sh(const std::string &cmd)
{
    return system(cmd.c_str());
}

class Relocate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The once-a-second poll of the decompression runs without sleeping.
        PLATClockVirtual(0);
        for (auto [abs, name] : {std::pair{"/bin/mv", "mv"}, {"/usr/bin/xz", "xz"},
                                 {"/bin/tar", "tar"}, {"/bin/rm", "rm"}})
            box.LinkTool(abs, name);
        box.Mkdir(kPatch);
        box.Mkdir("/tmp");
        box.Write("/proc/mounts", "/dev/vg1/volume_1 /volume1 ext4 rw 0 0\n");
        box.Write("/build/sbin/lvm", "lvm tool");
        box.Write("/build/usr/velm/bin/spacetool", "space tool");
        box.Write("/build/lib/modules/dm-mod.ko", "module");
        box.Write("/build/etc/rc", std::string(300 * 1024, 'r'));
        ASSERT_EQ(Sh("tar -cf '" + box.Path("/build.tar") + "' -C '" + box.Path("/build") +
                     "' sbin usr lib etc && xz -c '" + box.Path("/build.tar") + "' > '" +
                     box.Path(kPatch) + "/hda1.tgz'"),
                  0);
        box.Write(std::string(kPatch) + "/packages/app.spk", "package");
        box.Write(std::string(kPatch) + "/indexdb.tgz", "index");
        memset(&ver, 0, sizeof(ver));
        ver.extractsize = 400;
        ver.packageextractsize = 1;
        ver.indexdbextractsize = 1;
    }

    void TearDown() override { PLATClockReal(); }

    int Move(int fDecompress)
    {
        return UPDTMoveHda1AndPackages(box.Path(kPatch).c_str(), box.Path(kVol).c_str(), &ver,
                                       fDecompress);
    }

    // Replaces a linked tool by a fake that runs body; the link goes first, so the real tool
    // stays untouched.
    void Fake(const std::string &abs, const std::string &body)
    {
        unlink(box.Path(abs).c_str());
        fakes.Install(abs, {{"*", "", 0, body}});
    }

    std::string Vol(const std::string &name) const { return std::string(kVol) + "/" + name; }

    // An earlier index archive on the volume, then the run's archives staged and placed.
    void PlaceOverAnEarlierIndex(char *stage, size_t cbStage)
    {
        box.Write(Vol("VelmUpgradeIndexdb.tgz"), "earlier");
        ASSERT_EQ(UPDTStageHda1AndPackages(box.Path(kPatch).c_str(), box.Path(kVol).c_str(), &ver,
                                           1, stage, cbStage),
                  0);
        ASSERT_EQ(UPDTPlaceStaged(box.Path(kVol).c_str(), stage), 0);
    }
    std::string Progress() const { return box.Read("/tmp/update.progress"); }

    velmtest::Sandbox box;
    velmtest::FakePrograms fakes{box};
    velmtest::LogCapture log;
    PATCHVERSIONINFO ver;
};

TEST_F(Relocate, DecompressesOrMovesByFlagAndRoom)
{
    std::string original = box.Read(std::string(kPatch) + "/hda1.tgz");
    const struct { int flag; long long extract; bool decompressed; } cases[] = {
        {1, 400, true},          // -x
        {1, 1LL << 40, true},    // -x whatever the room
        {0, 400, true},          // room enough
        {0, 1LL << 40, false},   // no room: moved
        {0, 0, false},           // no sizes known: moved
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extract);
        box.Write(std::string(kPatch) + "/hda1.tgz", original);
        box.Write(std::string(kPatch) + "/packages/app.spk", "package");
        ver.extractsize = c.extract;
        ver.packageextractsize = c.extract ? 1 : 0;
        ver.indexdbextractsize = c.extract ? 1 : 0;
        ASSERT_EQ(Move(c.flag), 0) << log.All();
        if (c.decompressed) {
            EXPECT_EQ(box.Read(Vol("VelmUpgrade.tar")), box.Read("/build.tar"));
            EXPECT_FALSE(box.Exists(Vol("VelmUpgrade.tar.gz")));
            EXPECT_TRUE(box.Exists(std::string(kPatch) + "/hda1.tgz"));
        } else {
            EXPECT_EQ(box.Read(Vol("VelmUpgrade.tar.gz")), original);
            EXPECT_FALSE(box.Exists(Vol("VelmUpgrade.tar")));
            EXPECT_FALSE(box.Exists(std::string(kPatch) + "/hda1.tgz"));
        }
        EXPECT_EQ(box.Read(Vol("VelmUpgradePackages/app.spk")), "package");
        EXPECT_FALSE(box.Exists(std::string(kPatch) + "/packages"));
        EXPECT_EQ(box.Read(Vol("VelmUpgradeIndexdb.tgz")), "index");
        EXPECT_EQ(Progress(), "C:70:      ");
        Sh("rm -rf '" + box.Path(Vol("VelmUpgrade.tar")) + "' '" +
           box.Path(Vol("VelmUpgrade.tar.gz")) + "'");
    }
    EXPECT_TRUE(log.Contains("Require ")) << log.All();
    EXPECT_TRUE(log.Contains("Bad parameters 0")) << log.All();
}

// The room rule at its boundary, on a volume of its own whose free space nothing else moves.
TEST_F(Relocate, RoomBoundaryIsNeededPlusTenMegabytes)
{
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", box.Path(kVol).c_str(), "tmpfs", 0, "size=64m") != 0)
        GTEST_SKIP() << "no mount namespace here";
    /* The sandbox can only be removed once its volume is unmounted again. */
    struct Unmount {
        std::string dir;
        ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
    } unmount{box.Path(kVol)};
    box.Mkdir(kPatch);
    std::string archive = box.Path("/hda1.keep");
    ASSERT_EQ(Sh("xz -c '" + box.Path("/build.tar") + "' > '" + archive + "'"), 0);
    for (long long slack : {0LL, 1LL}) {
        SCOPED_TRACE(slack);
        ASSERT_EQ(Sh("cp '" + archive + "' '" + box.Path(kPatch) + "/hda1.tgz'"), 0);
        struct statfs sfs;
        ASSERT_EQ(statfs(box.Path(kVol).c_str(), &sfs), 0);
        long long freeKB = (long long)(sfs.f_bavail * sfs.f_bsize / 1024);
        ver.extractsize = freeKB - 10240 - 2 + slack;
        ASSERT_EQ(Move(0), 0) << log.All();
        EXPECT_EQ(box.Exists(Vol("VelmUpgrade.tar")), slack == 0);
        EXPECT_EQ(box.Exists(Vol("VelmUpgrade.tar.gz")), slack == 1);
        Sh("rm -rf '" + box.Path(Vol("VelmUpgrade.tar")) + "' '" +
           box.Path(Vol("VelmUpgrade.tar.gz")) + "'");
    }
}

TEST_F(Relocate, WithoutArchiveOnlyPackagesAndIndexMove)
{
    unlink(box.Path(std::string(kPatch) + "/hda1.tgz").c_str());
    ASSERT_EQ(Move(1), 0);
    EXPECT_FALSE(box.Exists(Vol("VelmUpgrade.tar")));
    EXPECT_FALSE(box.Exists(Vol("VelmUpgrade.tar.gz")));
    EXPECT_EQ(box.Read(Vol("VelmUpgradePackages/app.spk")), "package");
    EXPECT_EQ(box.Read(Vol("VelmUpgradeIndexdb.tgz")), "index");
    EXPECT_EQ(Progress(), "C:70:      ");
}

// The run's folders left on the volume (what a placement kept), by name.
std::vector<std::string> Stages(const velmtest::Sandbox &box)
{
    std::vector<std::string> out;
    for (const std::string &name : box.List(kVol))
        if (name.rfind(".VelmUpgrade.", 0) == 0)
            out.push_back(name);
    return out;
}

// What an earlier update placed, unchanged since, is replaced and goes (an update run again
// before the system started); an earlier update's folder that has been written into since is
// no longer only the update's, and is kept as another's would be.
TEST_F(Relocate, AnEarlierUpdatesEntriesAreReplaced)
{
    ASSERT_EQ(Move(1), 0) << log.All();
    box.Write(std::string(kPatch) + "/packages/app.spk", "package, again");
    box.Write(std::string(kPatch) + "/indexdb.tgz", "index, again");
    ASSERT_EQ(Move(1), 0) << log.All();
    EXPECT_EQ(box.List(Vol("VelmUpgradePackages")), std::vector<std::string>{"app.spk"});
    EXPECT_EQ(box.Read(Vol("VelmUpgradePackages/app.spk")), "package, again");
    EXPECT_EQ(box.Read(Vol("VelmUpgradeIndexdb.tgz")), "index, again");
    EXPECT_TRUE(Stages(box).empty()) << "an earlier update's entries were kept";

    box.Write(Vol("VelmUpgradePackages/photo.jpg"), "a user's photo");
    box.Write(std::string(kPatch) + "/packages/app.spk", "package");
    box.Write(std::string(kPatch) + "/indexdb.tgz", "index");
    ASSERT_EQ(Move(1), 0) << log.All();
    EXPECT_EQ(box.List(Vol("VelmUpgradePackages")), std::vector<std::string>{"app.spk"});
    const std::vector<std::string> kept = Stages(box);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(box.Read(Vol(kept[0] + "/old/VelmUpgradePackages/photo.jpg")), "a user's photo");
    EXPECT_EQ(box.List(Vol(kept[0] + "/old")), std::vector<std::string>{"VelmUpgradePackages"});
}

// What an earlier update placed, replaced by another user's file in the moment between the
// check of what stands at the name and the exchange: the user's file is kept.
std::string gSwapIn;  // the host path of the user's file that takes the name first

int SwapFirst(int fromDir, const char *szFrom, int toDir, const char *szTo, unsigned int flags)
{
    char dir[4096] = "";
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(toDir)).c_str(), dir, sizeof(dir) - 1);
    std::string target = std::string(dir, n > 0 ? (size_t)n : 0) + "/" + szTo;
    if (!gSwapIn.empty() && std::string(szTo) == "VelmUpgradeIndexdb.tgz") {
        rename(gSwapIn.c_str(), target.c_str());
        gSwapIn.clear();
    }
    return renameat2(fromDir, szFrom, toDir, szTo, flags);
}

TEST_F(Relocate, AnEntrySwappedInAfterItsCheckIsKept)
{
    ASSERT_EQ(Move(1), 0) << log.All();
    box.Write(std::string(kPatch) + "/packages/app.spk", "package");
    box.Write(std::string(kPatch) + "/indexdb.tgz", "index");
    box.Write("/theirs", "the user's own");
    gSwapIn = box.Path("/theirs");
    const updtvol::PlaceCalls saved = updtvol::gPlaceCalls;
    updtvol::gPlaceCalls.renameat2 = SwapFirst;
    int moved = Move(1);
    updtvol::gPlaceCalls = saved;
    ASSERT_EQ(moved, 0) << log.All();
    ASSERT_TRUE(gSwapIn.empty()) << "the exchange was never reached";
    const std::vector<std::string> kept = Stages(box);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(box.Read(Vol(kept[0] + "/old/VelmUpgradeIndexdb.tgz")), "the user's own");
    EXPECT_EQ(box.Read(Vol("VelmUpgradeIndexdb.tgz")), "index");
}

// A user's folder or file at a name the update places (a share named "VelmUpgradePackages",
// say) is never removed: the update's entry takes the name, and what stood there is kept
// whole, with its owner, in the run's folder, which says so in the update log.
TEST_F(Relocate, WhatStoodAtAPlacedNameIsKept)
{
    const struct {
        const char *name;
        std::string file;  // the user's file at it: the name itself, or inside the folder
    } cases[] = {
        {"VelmUpgradePackages", "VelmUpgradePackages/photos/img1.jpg"},
        {"VelmUpgrade.tar", "VelmUpgrade.tar"},
        {"VelmUpgrade.tar.gz", "VelmUpgrade.tar.gz"},  // the system archive's other form
        {"VelmUpgradeIndexdb.tgz", "VelmUpgradeIndexdb.tgz"},
    };
    box.Mkdir("/var/log");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        Sh("rm -rf '" + box.Path(kVol) + "'/Velm* '" + box.Path(kVol) + "'/.VelmUpgrade*");
        box.Write(std::string(kPatch) + "/packages/app.spk", "package");
        box.Write(std::string(kPatch) + "/indexdb.tgz", "index");
        box.Write(Vol(c.file), "the user's own");
        ASSERT_EQ(chown(box.Path(Vol(c.file)).c_str(), velmtest::kOtherUser, velmtest::kOtherUser), 0);
        ASSERT_EQ(Move(1), 0) << log.All();
        EXPECT_EQ(box.Read(Vol("VelmUpgrade.tar")), box.Read("/build.tar"));
        EXPECT_EQ(box.Read(Vol("VelmUpgradePackages/app.spk")), "package");
        EXPECT_EQ(box.Read(Vol("VelmUpgradeIndexdb.tgz")), "index");
        const std::vector<std::string> kept = Stages(box);
        ASSERT_EQ(kept.size(), 1u);
        const std::string at = Vol(kept[0] + "/old/" + c.file);
        EXPECT_EQ(box.Read(at), "the user's own");
        struct stat st;
        ASSERT_EQ(lstat(box.Path(at).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, velmtest::kOtherUser);
        EXPECT_TRUE(log.Contains("What stood at " + box.Path(kVol) + "/" + c.name +
                                 " before the update is kept in"))
            << log.All();
        EXPECT_NE(box.Read("/var/log/velmupdate.log").find(std::string("/") + c.name +
                                                           " before the update is kept in"),
                  std::string::npos);
        // The next update leaves the kept folder, and keeps nothing more.
        box.Write(std::string(kPatch) + "/packages/app.spk", "package");
        box.Write(std::string(kPatch) + "/indexdb.tgz", "index");
        ASSERT_EQ(Move(1), 0) << log.All();
        EXPECT_EQ(Stages(box), kept);
        EXPECT_EQ(box.Read(at), "the user's own");
    }
}

// An undo gives back or removes only the entries the run placed (by device and inode) and
// puts an old entry back only where its name is free: what another user put at a placed name
// since stays as it is, the old entry then waits in the stage folder, which keeps only it,
// and the undo goes on (a later relocation leaves that folder too). The user may also fill
// the name once the old entry was set aside and before the run's own took it (the run
// stopped in between).
TEST_F(Relocate, UndoTakesBackOnlyWhatTheRunPlaced)
{
    const struct {
        const char *what;
        const char *name;   // the placed name another user takes over
        bool oldEntry;      // an earlier update's entry stood at the name
        bool placed;        // the run's entry was placed at the name before the user took it
    } cases[] = {
        {"the packages, an older folder set aside", "VelmUpgradePackages", true, true},
        {"the index archive, nothing there before", "VelmUpgradeIndexdb.tgz", false, true},
        {"the system archive, an older one set aside", "VelmUpgrade.tar", true, true},
        {"the index archive set aside, the run's not placed yet", "VelmUpgradeIndexdb.tgz", true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        for (const char *n : {"VelmUpgradePackages", "VelmUpgradeIndexdb.tgz", "VelmUpgrade.tar"})
            std::filesystem::remove_all(box.Path(Vol(n)), ec);
        const bool folder = c.name == std::string("VelmUpgradePackages");
        if (c.oldEntry)
            box.Write(Vol(std::string(c.name) + (folder ? "/old.spk" : "")), "old");
        char stage[256] = "";
        ASSERT_EQ(UPDTStageHda1AndPackages(box.Path(kPatch).c_str(), box.Path(kVol).c_str(), &ver,
                                           1, stage, sizeof(stage)),
                  0);
        ASSERT_EQ(UPDTPlaceStaged(box.Path(kVol).c_str(), stage), 0);
        const std::string staged = Vol(std::string(stage) + "/" + c.name);
        if (!c.placed)
            ASSERT_EQ(rename(box.Path(Vol(c.name)).c_str(), box.Path(staged).c_str()), 0);
        // Made before the run's entry goes, so that it cannot get the same inode number.
        box.Write(Vol("theirs"), "theirs");
        std::filesystem::remove_all(box.Path(Vol(c.name)), ec);
        ASSERT_EQ(rename(box.Path(Vol("theirs")).c_str(), box.Path(Vol(c.name)).c_str()), 0);
        int undone = UPDTUndoPlacement(box.Path(kVol).c_str(), stage, box.Path(kPatch).c_str());
        EXPECT_EQ(box.Read(Vol(c.name)), "theirs");
        EXPECT_EQ(undone, 0);
        EXPECT_EQ(box.Exists(Vol(std::string(stage) + "/old/" + c.name)), c.oldEntry);
        // The kept folder holds what stood there and its marker, nothing of the run's.
        if (c.oldEntry)
            EXPECT_EQ(box.List(Vol(stage)), (std::vector<std::string>{"kept", "old"}));
        else
            EXPECT_FALSE(box.Exists(Vol(stage)));
        // Every other entry of the run's went back; the one taken over is not the patch's.
        const bool theirsIsIndex = c.name == std::string("VelmUpgradeIndexdb.tgz") && c.placed;
        EXPECT_EQ(box.Read(std::string(kPatch) + "/indexdb.tgz") == "index", !theirsIsIndex);
        EXPECT_EQ(box.Exists(std::string(kPatch) + "/packages/app.spk"),
                  c.name != std::string("VelmUpgradePackages"));
        // A second undo (the next start's) still takes nothing of theirs.
        EXPECT_EQ(UPDTUndoPlacement(box.Path(kVol).c_str(), stage, box.Path(kPatch).c_str()), 0);
        EXPECT_EQ(box.Read(Vol(c.name)), "theirs");
        if (!box.Exists(std::string(kPatch) + "/indexdb.tgz"))
            box.Write(std::string(kPatch) + "/indexdb.tgz", "index");
        if (!box.Exists(std::string(kPatch) + "/packages/app.spk"))
            box.Write(std::string(kPatch) + "/packages/app.spk", "package");
        // A later relocation removes the folders earlier runs left, but not one that keeps.
        char next[256] = "";
        box.Mkdir(Vol(".VelmUpgrade.0123abcd"));
        ASSERT_EQ(chmod(box.Path(Vol(".VelmUpgrade.0123abcd")).c_str(), 0700), 0);
        ASSERT_EQ(UPDTStageHda1AndPackages(box.Path(kPatch).c_str(), box.Path(kVol).c_str(), &ver,
                                           1, next, sizeof(next)),
                  0);
        EXPECT_FALSE(box.Exists(Vol(".VelmUpgrade.0123abcd")));
        EXPECT_EQ(box.Exists(Vol(std::string(stage) + "/old/" + c.name)), c.oldEntry);
        EXPECT_EQ(UPDTUndoPlacement(box.Path(kVol).c_str(), next, box.Path(kPatch).c_str()), 0);
        std::filesystem::remove_all(box.Path(Vol(stage)), ec);
        std::filesystem::remove_all(box.Path(Vol(c.name)), ec);
    }
}

// A child of another user that fills a name of the volume again whenever what stood there is
// moved away (inotify), until destroyed: the quickest a user could be.
class Refiller {
public:
    Refiller(const std::string &dir, const std::string &name)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            if (setgid(velmtest::kOtherUser) != 0 || setuid(velmtest::kOtherUser) != 0)
                _exit(1);
            int in = inotify_init();
            if (in < 0 || inotify_add_watch(in, dir.c_str(), IN_MOVED_FROM | IN_DELETE) < 0)
                _exit(1);
            if (write(ready[1], "r", 1) != 1)
                _exit(1);
            const std::string path = dir + "/" + name;
            alignas(struct inotify_event) char buf[4096];
            for (ssize_t n; (n = read(in, buf, sizeof(buf))) > 0;) {
                for (char *p = buf; p < buf + n;) {
                    auto *e = reinterpret_cast<struct inotify_event *>(p);
                    if (e->len && name == e->name) {
                        __atomic_add_fetch(tries_, 1, __ATOMIC_RELAXED);
                        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                        if (fd >= 0 && write(fd, "theirs", 6) != 6)
                            _exit(1);
                        if (fd >= 0)
                            close(fd);
                    }
                    p += sizeof(struct inotify_event) + e->len;
                }
            }
            _exit(0);
        }
        close(ready[1]);
        char c;
        ok_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~Refiller()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        munmap(tries_, sizeof(long));
    }
    bool Ok() const { return ok_; }
    // How often the user tried to fill the name.
    long Tries() const { return __atomic_load_n(tries_, __ATOMIC_RELAXED); }

private:
    long *tries_ = static_cast<long *>(
        mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    pid_t pid_ = -1;
    bool ok_ = false;
};

// Another user fills each placed name again the moment what stood there is set aside: the
// run's entry takes the name in one step, so the placement never fails for it, and what the
// user put there is set aside like any earlier entry.
TEST_F(Relocate, ANameRefilledAtOnceNeverStopsThePlacement)
{
    ASSERT_EQ(chmod(box.Path(kVol).c_str(), 0777), 0);
    for (const char *name : {"VelmUpgradeIndexdb.tgz", "VelmUpgrade.tar"}) {
        SCOPED_TRACE(name);
        Refiller user(box.Path(kVol), name);
        ASSERT_TRUE(user.Ok());
        for (int round = 0; round < 10; ++round) {
            box.Write(Vol(name), "earlier");
            box.Write(std::string(kPatch) + "/packages/app.spk", "package");
            box.Write(std::string(kPatch) + "/indexdb.tgz", "index");
            ASSERT_EQ(Move(1), 0) << "round " << round;
            if (std::string(name) == "VelmUpgradeIndexdb.tgz")
                EXPECT_EQ(box.Read(Vol(name)), "index");
            else
                EXPECT_NE(box.Read(Vol(name)), "theirs");
        }
        EXPECT_GT(user.Tries(), 0);
    }
}

// A placement cut off right after the run's entry took the name in exchange, before what it
// took the place of went aside: the undo exchanges them back.
TEST_F(Relocate, UndoOfAnExchangeCutOffPutsTheEarlierEntryBack)
{
    char stage[256] = "";
    ASSERT_NO_FATAL_FAILURE(PlaceOverAnEarlierIndex(stage, sizeof(stage)));
    const std::string aside = Vol(std::string(stage) + "/old/VelmUpgradeIndexdb.tgz");
    ASSERT_EQ(rename(box.Path(aside).c_str(),
                     box.Path(Vol(std::string(stage) + "/VelmUpgradeIndexdb.tgz")).c_str()),
              0);
    EXPECT_EQ(UPDTUndoPlacement(box.Path(kVol).c_str(), stage, box.Path(kPatch).c_str()), 0);
    EXPECT_EQ(box.Read(Vol("VelmUpgradeIndexdb.tgz")), "earlier");
    EXPECT_EQ(box.Read(std::string(kPatch) + "/indexdb.tgz"), "index");
    EXPECT_FALSE(box.Exists(Vol(stage)));
}

// An undo cut off once it took another user's entry into the stage (the user had swapped it
// for the run's at the name), and the name held again since: the next undo keeps the user's
// entry in the run's folder and goes on.
TEST_F(Relocate, UndoKeepsAUsersEntryItCannotGiveBack)
{
    char stage[256] = "";
    ASSERT_NO_FATAL_FAILURE(PlaceOverAnEarlierIndex(stage, sizeof(stage)));
    const std::string name = Vol("VelmUpgradeIndexdb.tgz");
    ASSERT_EQ(rename(box.Path(name).c_str(), box.Path(Vol("stolen")).c_str()), 0);
    box.Write(Vol(std::string(stage) + "/VelmUpgradeIndexdb.tgz"), "theirs, taken in");
    box.Write(name, "theirs, since");
    EXPECT_EQ(UPDTUndoPlacement(box.Path(kVol).c_str(), stage, box.Path(kPatch).c_str()), 0);
    EXPECT_EQ(box.Read(name), "theirs, since");
    EXPECT_EQ(box.Read(Vol(std::string(stage) + "/theirs/VelmUpgradeIndexdb.tgz")),
              "theirs, taken in");
    EXPECT_EQ(box.Read(Vol(std::string(stage) + "/old/VelmUpgradeIndexdb.tgz")), "earlier");
    EXPECT_EQ(box.List(Vol(stage)), (std::vector<std::string>{"kept", "old", "theirs"}));
    EXPECT_TRUE(box.Exists(std::string(kPatch) + "/packages/app.spk"));
}

// A put-back that needs the volume of a run and cannot reach it refuses, naming the volume:
// an unmounted volume shows the empty folder it is mounted on, not the run's folder gone.
TEST_F(Relocate, AnUnreachableVolumeIsNotAnEmptyOne)
{
    const std::string mounted = "/dev/vg1/volume_1 /volume1 ext4 rw 0 0\n";
    const struct {
        const char *what;
        const char *mounts;   // the kernel's mount table; null: it cannot be read
        bool volumeThere;
        int undone;           // of a stage folder that is not there
    } cases[] = {
        {"mounted, the folder gone: nothing to undo", mounted.c_str(), true, 0},
        {"not mounted", "rootfs / rootfs rw 0 0\n", true, -1},
        {"another volume mounted below it", "/dev/sdq1 /volume1/usbshare ext4 rw 0 0\n", true, -1},
        {"the mount table unreadable", nullptr, true, -1},
        {"the folder it is mounted on gone", mounted.c_str(), false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        std::filesystem::remove_all(box.Path("/proc"), ec);
        if (c.mounts)
            box.Write("/proc/mounts", c.mounts);
        if (!c.volumeThere)
            ASSERT_EQ(rename(box.Path(kVol).c_str(), box.Path("/volume1.off").c_str()), 0);
        EXPECT_EQ(UPDTUndoPlacement(box.Path(kVol).c_str(), ".VelmUpgrade.0123abcd",
                                    box.Path(kPatch).c_str()),
                  c.undone);
        EXPECT_EQ(UPDTRemovePlacedArchives(box.Path(kVol).c_str()), c.undone);
        if (c.undone != 0)
            EXPECT_STREQ(UPDTUnreachableVolume(), kVol);
        if (!c.volumeThere)
            ASSERT_EQ(rename(box.Path("/volume1.off").c_str(), box.Path(kVol).c_str()), 0);
    }
}

// A failed relocation removes only what it made and gives back what it took: an earlier
// update's archive, packages and index still waiting for their start stay as they were.
TEST_F(Relocate, FailedDecompressionLeavesTheVolumeAsItWas)
{
    const struct { const char *xz; const char *logged; } cases[] = {
        // xz fails: the child reports it with its exit status.
        {"echo partial; exit 1\n", nullptr},
        // the decompressing child itself is killed.
        {"echo partial; kill -9 $(cut -d' ' -f4 /proc/$PPID/stat)\n", "signal 9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xz);
        log.Clear();
        Fake("/usr/bin/xz", c.xz);
        box.Write(Vol("VelmUpgradePackages/old.spk"), "old");
        box.Write(Vol("VelmUpgrade.tar.gz"), "old archive");
        box.Write(Vol("VelmUpgradeIndexdb.tgz"), "old index");
        EXPECT_EQ(Move(1), -1);
        EXPECT_FALSE(box.Exists(Vol("VelmUpgrade.tar")));
        EXPECT_EQ(box.Read(Vol("VelmUpgrade.tar.gz")), "old archive");
        EXPECT_EQ(box.List(Vol("VelmUpgradePackages")), std::vector<std::string>{"old.spk"});
        EXPECT_EQ(box.Read(Vol("VelmUpgradeIndexdb.tgz")), "old index");
        EXPECT_TRUE(box.Exists(std::string(kPatch) + "/packages/app.spk"));
        EXPECT_TRUE(box.Exists(std::string(kPatch) + "/hda1.tgz"));
        for (const std::string &name : box.List(kVol))
            EXPECT_EQ(name.find(".VelmUpgrade."), std::string::npos) << name;
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        }
    }
}

// What another user can plant on the volume at the names the relocation places, or in the
// patch directory at the names it takes: nothing outside is written, moved or waited on.
TEST_F(Relocate, PlantedNamesAreNeverWrittenThroughOrWaitedOn)
{
    const std::string outside = "/outside";
    const struct {
        const char *what;
        const char *at;   // below the volume, or (patch:) below the patch directory
        int kind;         // 0 link at it, 1 FIFO, 2 hard link to root's file, 3 another user's file,
                          // 4 link at an inner component (the folder on the way)
        int result;
    } cases[] = {
        {"link at the decompressed archive", "VelmUpgrade.tar", 0, 0},
        {"FIFO at the decompressed archive", "VelmUpgrade.tar", 1, 0},
        {"hard link to root's file at the decompressed archive", "VelmUpgrade.tar", 2, 0},
        {"another user's file at the decompressed archive", "VelmUpgrade.tar", 3, 0},
        {"link at the packages folder", "VelmUpgradePackages", 0, 0},
        {"link at the index archive", "VelmUpgradeIndexdb.tgz", 0, 0},
        // The tools of a group install go into a folder of the run's own.
        {"link at the volume's sbin folder", "sbin", 4, 0},
        {"FIFO at the system archive in the patch directory", "patch:hda1.tgz", 1, -1},
        {"link at the packages in the patch directory", "patch:packages", 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        Sh("rm -rf '" + box.Path(kVol) + "'/Velm* '" + box.Path(kVol) + "'/.VelmUpgrade* '" +
           box.Path(kVol) + "/sbin' '" + box.Path(outside) + "'");
        box.Write(std::string(kPatch) + "/packages/app.spk", "package");
        box.Write(outside + "/file", "keep", 0600);
        std::string at = c.at;
        bool inPatch = at.rfind("patch:", 0) == 0;
        std::string abs = inPatch ? std::string(kPatch) + "/" + at.substr(6) : Vol(at);
        std::string path = box.Path(abs);
        Sh("rm -rf '" + path + "'");
        if (c.kind == 0)
            ASSERT_EQ(symlink(box.Path(outside + "/file").c_str(), path.c_str()), 0);
        else if (c.kind == 1)
            ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        else if (c.kind == 2)
            ASSERT_EQ(link(box.Path(outside + "/file").c_str(), path.c_str()), 0);
        else if (c.kind == 3) {
            box.Write(abs, "theirs");
            ASSERT_EQ(chown(path.c_str(), velmtest::kOtherUser, velmtest::kOtherUser), 0);
        } else {
            ASSERT_EQ(symlink(box.Path(outside).c_str(), path.c_str()), 0);
            box.Write("/tmp/lock.grinst", "");
        }
        double start = velmtest::MonotonicSeconds();
        EXPECT_EQ(Move(1), c.result) << log.All();
        EXPECT_LT(velmtest::MonotonicSeconds() - start, 30.0);
        EXPECT_EQ(box.Read(outside + "/file"), "keep");
        struct stat st;
        ASSERT_EQ(stat(box.Path(outside + "/file").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(box.List(outside), std::vector<std::string>{"file"});
        if (c.kind == 4) {
            EXPECT_EQ(box.Read(Vol("VelmUpgradeTools/sbin/lvm")), "lvm tool");
        }
        if (c.result == 0) {
            EXPECT_EQ(box.Read(Vol("VelmUpgrade.tar")), box.Read("/build.tar"));
            ASSERT_EQ(lstat(box.Path(Vol("VelmUpgrade.tar")).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == 0);
            EXPECT_EQ(box.Read(Vol("VelmUpgradePackages/app.spk")), "package");
            EXPECT_EQ(box.Read(Vol("VelmUpgradeIndexdb.tgz")), "index");
        }
        // Only what the relocation placed is on the volume, and its list of them; a folder of
        // its own stays only to keep what was planted at a placed name.
        const bool keeps = c.result == 0 && !inPatch && c.kind != 4;
        for (const std::string &name : box.List(kVol))
            EXPECT_TRUE(name == "upd@te" || name.rfind("Velm", 0) == 0 || name == "sbin" ||
                        name == ".VelmUpgradePlaced" || (keeps && name.rfind(".VelmUpgrade.", 0) == 0))
                << name;
        EXPECT_EQ(Stages(box).size(), keeps ? 1u : 0u);
        unlink(box.Path("/tmp/lock.grinst").c_str());
        if (inPatch)
            Sh("rm -rf '" + path + "'");
        if (!box.Exists(std::string(kPatch) + "/hda1.tgz"))
            Sh("xz -c '" + box.Path("/build.tar") + "' > '" + box.Path(kPatch) + "/hda1.tgz'");
        box.Write(std::string(kPatch) + "/indexdb.tgz", "index");
    }
}

// Another user swapping the archive's name with a link while the relocation runs.
TEST_F(Relocate, ASwapLoopOnTheVolumeNeverRedirectsAWrite)
{
    box.Write("/outside/file", "keep", 0600);
    box.Write(Vol("VelmUpgrade.tar"), "old");
    ASSERT_EQ(chmod(box.Path(kVol).c_str(), 0777), 0);
    long swaps = 0;
    for (int round = 0; round < 5; ++round) {
        velmtest::SwapLoop loop(box.Path(Vol("VelmUpgrade.tar")), box.Path("/outside/file"));
        EXPECT_EQ(Move(1), 0) << log.All();
        swaps += loop.Swaps();
        box.Write(std::string(kPatch) + "/packages/app.spk", "package");
        box.Write(std::string(kPatch) + "/indexdb.tgz", "index");
    }
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(box.Read("/outside/file"), "keep");
}

TEST_F(Relocate, GroupInstallToolsOnlyForAGenuineSignal)
{
    const struct { const char *kind; bool extracted; } cases[] = {
        {"none", false}, {"file", true}, {"link", false}, {"dir", false}, {"hard link", false},
        {"second name of root's file of /tmp", false},
        {"file, with a sbin folder of another user's on the volume", true},
    };
    ASSERT_EQ(chmod(box.Path("/tmp").c_str(), 01777), 0);  // as every user may write it
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        Sh("rm -rf '" + box.Path("/tmp/lock.grinst") + "' '" + box.Path(Vol("sbin")) + "' '" +
           box.Path(Vol("VelmUpgradeTools")) + "'");
        std::string kind = c.kind;
        if (kind.rfind("file", 0) == 0)
            box.Write("/tmp/lock.grinst", "");
        else if (kind == "link")
            ASSERT_EQ(symlink(box.Path("/build/etc/rc").c_str(), box.Path("/tmp/lock.grinst").c_str()), 0);
        else if (kind == "dir")
            box.Mkdir("/tmp/lock.grinst");
        else if (kind == "hard link")
            ASSERT_EQ(link(box.Path("/build/etc/rc").c_str(), box.Path("/tmp/lock.grinst").c_str()), 0);
        else if (kind.rfind("second name", 0) == 0)
            velmtest::PlantSecondNameOfRootsFile(box.Path("/tmp/lock.grinst"), "");
        if (kind.find("another user's") != std::string::npos) {
            box.Mkdir(Vol("sbin"));
            ASSERT_EQ(chown(box.Path(Vol("sbin")).c_str(), velmtest::kOtherUser,
                            velmtest::kOtherUser), 0);
        }
        ASSERT_EQ(Move(1), 0) << log.All();
        EXPECT_EQ(box.Read(Vol("VelmUpgradeTools/sbin/lvm")), c.extracted ? "lvm tool" : "");
        EXPECT_EQ(box.Read(Vol("VelmUpgradeTools/usr/velm/bin/spacetool")),
                  c.extracted ? "space tool" : "");
        EXPECT_EQ(box.Read(Vol("VelmUpgradeTools/lib/modules/dm-mod.ko")), c.extracted ? "module" : "");
        EXPECT_FALSE(box.Exists(Vol("VelmUpgradeTools/etc/rc")));
        EXPECT_FALSE(box.Exists(Vol("sbin/lvm")));
    }
}

// While the child works the parent reports its share of 70 percent, never more. The fake xz
// writes 200 KB and then waits (bounded) until the parent's poll has reported that much.
TEST_F(Relocate, ProgressWhileDecompressingStaysUnderTheCeiling)
{
    const struct { long long extract; const char *expect; } cases[] = {
        {100, "C:70:"},   // output already twice the announced size
        {800, "C:17:"},   // 200 KB of 800: 25 percent of 70
        {0, "C:0:"},      // size unknown
    };
    const std::string progress = box.Path("/tmp/update.progress");
    const std::string seen = box.Path("/seen");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extract);
        box.Write("/tmp/update.progress", "");
        unlink(seen.c_str());
        Fake("/usr/bin/xz", "head -c 204800 /dev/zero\n"
                            "i=0\n"
                            "until grep -q '^" + std::string(c.expect) + "' '" + progress +
                                "' || [ $i -ge 400 ]; do sleep 0.05; i=$((i + 1)); done\n"
                            "cp '" + progress + "' '" + seen + "'\n");
        ver.extractsize = c.extract;
        EXPECT_EQ(Move(1), 0) << log.All();
        EXPECT_EQ(box.Read("/seen").substr(0, strlen(c.expect)), c.expect);
        EXPECT_EQ(Progress(), "C:70:      ");
    }
}

// An update killed while it decompresses (here a process that holds a lock as the updater
// holds its run lock, and the stop signals as the update holds them): the decompression ends
// with it, so that the lock is free at once for the next run and nothing of the killed run
// goes on writing.
TEST_F(Relocate, AKilledUpdateEndsItsDecompression)
{
    const std::string started = box.Path("/xz.pid");
    Fake("/usr/bin/xz", "echo $$ > '" + started + "'\nexec sleep 60\n");
    const std::string lockPath = box.Path("/run.lock");
    pid_t update = fork();
    ASSERT_GE(update, 0);
    if (update == 0) {
        int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || flock(lock, LOCK_EX) != 0 || UPDTSignalsHold() != 0)
            _exit(2);
        Move(1);
        _exit(3);
    }
    std::string pid;
    for (int i = 0; i < 500 && (pid = box.Exists("/xz.pid") ? box.Read("/xz.pid") : "").empty(); ++i)
        usleep(10 * 1000);
    ASSERT_FALSE(pid.empty()) << "the decompression never started";
    kill(update, SIGKILL);
    ASSERT_EQ(waitpid(update, nullptr, 0), update);
    int lock = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    bool free = false;
    for (int i = 0; i < 300 && !(free = flock(lock, LOCK_EX | LOCK_NB) == 0); ++i)
        usleep(10 * 1000);
    close(lock);
    EXPECT_TRUE(free) << "the killed update's decompression still holds its lock";
    const std::string stat = "/proc/" + std::to_string(std::stoi(pid)) + "/stat";
    std::string state;
    for (int i = 0; i < 300; ++i) {
        FILE *fp = fopen(stat.c_str(), "re");
        char buf[512] = "";
        state = fp && fgets(buf, sizeof(buf), fp) ? buf : "";
        if (fp)
            fclose(fp);
        if (state.empty() || state.find(") Z") != std::string::npos)
            break;
        usleep(10 * 1000);
    }
    EXPECT_TRUE(state.empty() || state.find(") Z") != std::string::npos)
        << "the decompressing program outlived the update: " << state;
}

// When the child cannot be waited for (here it is reaped behind the poll's back), the poll
// ends with a failure instead of waiting for ever, and what was placed is removed.
TEST_F(Relocate, PollThatCannotWaitForTheChildFails)
{
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
    int result = Move(1);
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log.Contains("waitpid(") && log.Contains(") fail [No child processes]")) << log.All();
    EXPECT_FALSE(box.Exists(Vol("VelmUpgrade.tar")));
    EXPECT_FALSE(box.Exists(Vol("VelmUpgradePackages")));
    EXPECT_TRUE(box.Exists(std::string(kPatch) + "/packages/app.spk"));
}

// A volume that is not mounted (its mount point an empty folder of the system's own file
// system), or whose mount table cannot be read, receives nothing.
TEST_F(Relocate, AnUnmountedVolumeReceivesNothing)
{
    for (const char *mounts : {"rootfs / rootfs rw 0 0\n", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(mounts ? mounts : "no mount table");
        std::error_code ec;
        std::filesystem::remove_all(box.Path("/proc"), ec);
        if (mounts)
            box.Write("/proc/mounts", mounts);
        EXPECT_EQ(Move(1), -1);
        EXPECT_EQ(box.List(kVol), std::vector<std::string>{"upd@te"});
        EXPECT_TRUE(box.Exists(std::string(kPatch) + "/packages/app.spk"));
        EXPECT_TRUE(box.Exists(std::string(kPatch) + "/indexdb.tgz"));
    }
}

TEST_F(Relocate, MissingArgumentsFail)
{
    EXPECT_EQ(UPDTMoveHda1AndPackages(nullptr, box.Path(kVol).c_str(), &ver, 1), -1);
    EXPECT_EQ(UPDTMoveHda1AndPackages(box.Path(kPatch).c_str(), nullptr, &ver, 1), -1);
    EXPECT_EQ(UPDTMoveHda1AndPackages(box.Path(kPatch).c_str(), box.Path(kVol).c_str(), nullptr, 1),
              -1);
    EXPECT_TRUE(box.Exists(std::string(kPatch) + "/hda1.tgz"));
}

}  // namespace
namespace {

// Another user acting at a placed name in the moment between the check of the earlier update's
// entry there and the exchange: replacing it (the file system may give the new entry the
// removed one's number) by a file, a link or a folder of theirs, or writing into it.
struct Race {
    std::string name, kind, outside;
};
Race gRace;

void ActAtTheName(const std::string &target)
{
    if (gRace.kind == "write") {
        FILE *fp = fopen(target.c_str(), "a");
        fputs(" and theirs", fp);
        fclose(fp);
        return;
    }
    Sh("rm -rf '" + target + "'");
    if (gRace.kind == "link") {
        EXPECT_EQ(symlink(gRace.outside.c_str(), target.c_str()), 0);
        return;
    }
    const std::string file = gRace.kind == "folder" ? target + "/img1.jpg" : target;
    if (gRace.kind == "folder")
        EXPECT_EQ(mkdir(target.c_str(), 0755), 0);
    FILE *fp = fopen(file.c_str(), "w");
    fputs("theirs", fp);
    fclose(fp);
    EXPECT_EQ(chown(target.c_str(), velmtest::kOtherUser, velmtest::kOtherUser), 0);
}

int ActBeforeTheExchange(int fromDir, const char *szFrom, int toDir, const char *szTo,
                         unsigned int flags)
{
    char dir[4096] = "";
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(toDir)).c_str(), dir, sizeof(dir) - 1);
    if (!gRace.name.empty() && gRace.name == szTo && (flags & RENAME_EXCHANGE)) {
        ActAtTheName(std::string(dir, n > 0 ? (size_t)n : 0) + "/" + szTo);
        gRace.name.clear();
    }
    return renameat2(fromDir, szFrom, toDir, szTo, flags);
}

}  // namespace

TEST_F(Relocate, WhatAnotherUserPutsAtANameBeforeTheExchangeIsKept)
{
    box.Write("/outside/file", "keep", 0600);
    for (const char *name : {"VelmUpgradePackages", "VelmUpgrade.tar", "VelmUpgradeIndexdb.tgz"}) {
        for (const char *kind : {"file", "link", "folder", "write"}) {
            if (std::string(kind) == "write" && std::string(name) == "VelmUpgradePackages")
                continue;
            SCOPED_TRACE(std::string(name) + ", " + kind);
            Sh("rm -rf '" + box.Path(kVol) + "'/Velm* '" + box.Path(kVol) + "'/.VelmUpgrade*");
            for (int run = 0; run < 2; ++run) {
                box.Write(std::string(kPatch) + "/packages/app.spk", "package");
                box.Write(std::string(kPatch) + "/indexdb.tgz", "index");
                if (run == 0)
                    ASSERT_EQ(Move(1), 0) << log.All();
            }
            gRace = {name, kind, box.Path("/outside/file")};
            const updtvol::PlaceCalls saved = updtvol::gPlaceCalls;
            updtvol::gPlaceCalls.renameat2 = ActBeforeTheExchange;
            int moved = Move(1);
            updtvol::gPlaceCalls = saved;
            ASSERT_EQ(moved, 0) << log.All();
            ASSERT_TRUE(gRace.name.empty()) << "the exchange was never reached";
            EXPECT_EQ(box.Read("/outside/file"), "keep");
            EXPECT_EQ(box.Read(Vol("VelmUpgradeIndexdb.tgz")), "index");
            const std::vector<std::string> kept = Stages(box);
            ASSERT_EQ(kept.size(), 1u) << "what stood at the name went";
            const std::string at = Vol(kept[0] + "/old/" + name);
            struct stat st;
            ASSERT_EQ(lstat(box.Path(at).c_str(), &st), 0);
            if (std::string(kind) == "link")
                EXPECT_TRUE(S_ISLNK(st.st_mode));
            else if (std::string(kind) == "folder")
                EXPECT_EQ(box.Read(at + "/img1.jpg"), "theirs");
            else
                EXPECT_NE(box.Read(at).find("theirs"), std::string::npos);
        }
    }
}
