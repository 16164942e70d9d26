// The change of several files: a failure at any write, sync or rename of the change, or
// its process cut off at any of them, ends with every file as it was or every file new;
// the shared file gets back only the keys the change made.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "change_set_int.hpp"
#include "files_fork.hpp"
#include "planted.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "real_readers.hpp"
#include "vlib/changeset.h"
#include "vlib/changeset_kv.hpp"
#include "vlib/changeset_smb.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/sectfile.h"

using velmtest::Sandbox;

namespace {
struct Faults;
extern Faults gFaults;
bool TruncateFails();
}  // namespace

// Lets a test make every ftruncate of the process fail.
extern "C" int ftruncate(int fd, off_t length) noexcept
{
    // With 64-bit file offsets the headers name this function ftruncate64: ftruncate takes
    // a 32-bit length on a 32-bit target.
    using FtruncateFn = int (*)(int, off_t);
    static_assert(sizeof(off_t) == 8);
    static FtruncateFn real = (FtruncateFn)dlsym(RTLD_NEXT, "ftruncate64");
    if (TruncateFails()) {
        errno = EIO;
        return -1;
    }
    return real(fd, length);
}

namespace {

namespace fs = std::filesystem;

constexpr unsigned kLockWin = 0x4000 | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB;
constexpr unsigned kLockSmb = 0x40 | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB;
constexpr const char *kJournal = "/etc/.test.journal";
constexpr const char *kSmbOld = "[global]\n\trealm=OLD.REALM\n\tsecurity=user\n\tworkgroup=WG\n"
                                "[share]\n\tpath=/volume1/share\n";

/* The file-system calls of the change set, counted; the one chosen fails, or ends the
 * process as a cut would. */
enum Kind { kWrite, kFsync, kRename, kLink, kKinds };
const char *const kKindNames[] = {"write", "fsync", "rename", "link"};

struct Faults {
    int count[kKinds] = {};
    int failKind = -1, failAt = 0;
    bool kill = false;
    // The failing write writes half its bytes first, as a file system that fills up does.
    bool torn = false;
    // Every ftruncate fails.
    bool truncateFails = false;
    // The journal's own syncs: the process ends at the one chosen, its last lines written
    // but not yet synced, and leaves where they begin in cutAtFile.
    std::string journal, cutAtFile;
    int journalSyncs = 0, killAtJournalSync = 0, failJournalSync = 0;
    off_t lastAppend = -1;
} gFaults;

bool TruncateFails()
{
    return gFaults.truncateFails;
}

bool IsJournal(int fd)
{
    struct stat a, b;
    return !gFaults.journal.empty() && fstat(fd, &a) == 0 && stat(gFaults.journal.c_str(), &b) == 0 &&
           a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

bool Hit(Kind kind)
{
    if (++gFaults.count[kind] != gFaults.failAt || gFaults.failKind != kind)
        return false;
    if (gFaults.kill)
        _exit(99);
    return true;
}

ssize_t FaultWrite(int fd, const void *p, size_t n)
{
    if (IsJournal(fd))
        gFaults.lastAppend = lseek(fd, 0, SEEK_END);
    if (Hit(kWrite)) {
        if (gFaults.torn && write(fd, p, n / 2) < 0)
            return -1;
        errno = ENOSPC;
        return -1;
    }
    return write(fd, p, n);
}

int FaultFsync(int fd)
{
    const bool journal = IsJournal(fd);
    if (journal && ++gFaults.journalSyncs == gFaults.killAtJournalSync) {
        velmtest::WriteHostFile(gFaults.cutAtFile, std::to_string(gFaults.lastAppend));
        _exit(99);
    }
    if (journal && gFaults.journalSyncs == gFaults.failJournalSync) {
        errno = EIO;
        return -1;
    }
    if (Hit(kFsync)) {
        errno = EIO;
        return -1;
    }
    return fsync(fd);
}

int FaultRename(int a, const char *from, int b, const char *to, unsigned int flags)
{
    if (Hit(kRename)) {
        errno = EIO;
        return -1;
    }
    return renameat2(a, from, b, to, flags);
}

int FaultLink(const char *from, const char *to)
{
    if (Hit(kLink)) {
        errno = ENOSPC;
        return -1;
    }
    return link(from, to);
}

/* Every regular file below the sandbox's /etc and /usr/velm/etc with its bytes and mode: a
 * roll-back of smb.conf's keys gives back its bytes when no one else wrote it meanwhile. */
using Snapshot = std::map<std::string, std::string>;

/* The sections of a sectioned file with their keys, as the library's section reader reads
 * them. */
std::string SectionsText(const std::string &path)
{
    PVLIB_SZLIST names = VLIBCSzListAlloc(512);
    std::string text;
    if (VLIBCFileEnumSection(path.c_str(), &names) < 0)
        text = "unreadable";
    for (int i = 0; names && i < names->nItem; ++i) {
        std::map<std::string, std::string> keys;
        PVLIB_SZHASH h = VLIBCSzHashAlloc(1024);
        VLIBCFileGetSection(path.c_str(), VLIBCSzListGet(names, i), &h);
        PVLIB_SZLIST ks = VLIBCSzListAlloc(512);
        VLIBCSzHashEnumKey(h, &ks);
        for (int k = 0; k < ks->nItem; ++k)
            keys[VLIBCSzListGet(ks, k)] = VLIBCSzHashGetValue(h, VLIBCSzListGet(ks, k));
        text += std::string("[") + VLIBCSzListGet(names, i) + "]";
        for (const auto &kv : keys)
            text += " " + kv.first + "=" + kv.second;
        text += "\n";
        VLIBCSzListFree(ks);
        VLIBCSzHashFree(h);
    }
    VLIBCSzListFree(names);
    return text;
}

Snapshot Take(const Sandbox &box)
{
    Snapshot snap;
    for (const char *dir : {"/etc", "/usr/velm/etc"}) {
        for (const auto &e : fs::recursive_directory_iterator(box.Path(dir))) {
            if (e.is_symlink() || !e.is_regular_file())
                continue;
            const std::string p = e.path().string();
            struct stat st;
            stat(p.c_str(), &st);
            const std::string mode = " mode " + std::to_string(st.st_mode & 07777);
            snap[p.substr(box.Root().size())] = velmtest::ReadHostFile(p) + mode;
        }
    }
    return snap;
}

std::string Diff(const Snapshot &a, const Snapshot &b)
{
    std::string out;
    for (const auto &kv : a)
        if (!b.count(kv.first) || b.at(kv.first) != kv.second)
            out += " " + kv.first;
    for (const auto &kv : b)
        if (!a.count(kv.first))
            out += " +" + kv.first;
    return out;
}

/* The name under which a change cut off after its apply keeps the old file of target. */
std::string KeptCopyOf(const Sandbox &box, const char *target)
{
    const std::string journal = box.Read(kJournal), tag = "F\t" + box.Path(target) + "\t";
    const size_t at = journal.find(tag);
    if (at == std::string::npos)
        return "";
    const size_t from = journal.find('\t', at + tag.size()) + 1;
    return journal.substr(from, journal.find('\t', from) - from);
}

class ChangeSet : public ::testing::Test {
protected:
    ChangeSet() { saved_ = vlib::gChangeSetCalls; }
    ~ChangeSet() override
    {
        vlib::gChangeSetCalls = saved_;
        gFaults = Faults();
        VLIBCFileLockCloseAll();
        PLATClockReal();
    }

    static void Build(const Sandbox &box)
    {
        box.Mkdir("/tmp");
        box.Write("/etc/a.conf", "old a\n", 0640);
        box.Write("/usr/velm/etc/b.conf", "old b\n");
        box.Write("/usr/velm/etc/smb.conf", kSmbOld);
    }

    static std::vector<vlib::SmbChange> NewGlobal()
    {
        return {{"realm", "CORP.EXAMPLE.COM", false}, {"security", "ads", false}, {"password server", "dc1", false}};
    }

    /* The change the tables drive: three whole files (one new, one staged twice, across two
     * folders) and the [global] keys of the shared file. 0 committed, -1 put back. */
    static int Road(const Sandbox &box)
    {
        VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
        if (!set)
            return -1;
        auto stage = [&](const char *abs, const std::string &text, int mode) {
            return VLIBCChangeSetStage(set, box.Path(abs).c_str(), text.data(), text.size(), mode) == 0;
        };
        bool ok = stage("/etc/a.conf", "new a\n", -1) && stage("/usr/velm/etc/b.conf", "new b\n", -1) &&
                  stage("/etc/c.conf", "new c\n", 0600) && VLIBCChangeSetApply(set) == 0 &&
                  vlib::ChangeSetSmbEdit(set, box.Path("/usr/velm/etc/smb.conf").c_str(), "global", kLockSmb, 1,
                                         NewGlobal()) == 1 &&
                  stage("/etc/a.conf", "newer a\n", -1);
        if (!ok) {
            VLIBCChangeSetAbort(set);
            return -1;
        }
        return VLIBCChangeSetCommit(set);
    }

    /* A change begun with the [global] keys of smb.conf changed; null when either failed. */
    static VLIB_CHANGE_SET *SmbEdited(const Sandbox &box, const std::vector<vlib::SmbChange> &changes)
    {
        VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
        if (set && vlib::ChangeSetSmbEdit(set, box.Path("/usr/velm/etc/smb.conf").c_str(), "global", kLockSmb, 1,
                                          changes) != 1) {
            VLIBCChangeSetAbort(set);
            return nullptr;
        }
        return set;
    }

    /* A process that stages text for each target, puts them in place and ends before the
     * change commits. */
    static void CutOffAfterApply(const Sandbox &box, const std::vector<const char *> &targets, const std::string &text)
    {
        pid_t pid = velmtest::ForkRun([&] {
            VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
            for (const char *abs : targets)
                VLIBCChangeSetStage(set, box.Path(abs).c_str(), text.data(), text.size(), -1);
            VLIBCChangeSetApply(set);
            return 7;
        });
        ASSERT_EQ(velmtest::WaitChild(pid), 7);
    }

    static void Count()
    {
        vlib::gChangeSetCalls = {FaultWrite, FaultFsync, FaultRename, FaultLink, read};
    }

    static void CountJournal(const Sandbox &box)
    {
        Count();
        gFaults.journal = box.Path(kJournal);
        gFaults.cutAtFile = box.Path("/tmp/cut-at");
    }

    /* The road built in box and killed at the n-th sync of its journal. */
    static void KilledAtJournalSync(const Sandbox &box, int n)
    {
        Build(box);
        pid_t pid = velmtest::ForkRun([&] {
            CountJournal(box);
            gFaults.killAtJournalSync = n;
            return Road(box) == 0 ? 0 : 1;
        });
        ASSERT_EQ(velmtest::WaitChild(pid), 99);
    }

    /* The old and the new state of the road, and how many calls of each kind it makes. */
    void Baseline()
    {
        Sandbox box;
        Build(box);
        old_ = Take(box);
        CountJournal(box);
        ASSERT_EQ(Road(box), 0);
        now_ = Take(box);
        for (int k = 0; k < kKinds; ++k)
            calls_[k] = gFaults.count[k];
        journalSyncs_ = gFaults.journalSyncs;
        gFaults = Faults();
        vlib::gChangeSetCalls = saved_;
    }

    vlib::ChangeSetCalls saved_;
    Snapshot old_, now_;
    int calls_[kKinds] = {};
    int journalSyncs_ = 0;
};

TEST_F(ChangeSet, CommitLeavesEveryFileNewAndNothingElse)
{
    Baseline();
    EXPECT_EQ(now_.at("/etc/a.conf"), "newer a\n mode 416") << "the old file's mode";
    EXPECT_EQ(now_.at("/usr/velm/etc/b.conf"), "new b\n mode 420");
    EXPECT_EQ(now_.at("/etc/c.conf"), "new c\n mode 384") << "the mode asked for a new file";
    EXPECT_EQ(now_.at("/usr/velm/etc/smb.conf"),
              "[global]\n\trealm=CORP.EXAMPLE.COM\n\tsecurity=ads\n\tworkgroup=WG\n\tpassword server=dc1\n"
              "[share]\n\tpath=/volume1/share\n mode 420");
    EXPECT_EQ(now_.size(), old_.size() + 1) << Diff(now_, old_) << ": no journal, no kept copy left";
    EXPECT_GE(calls_[kRename], 4);
}

/* A file routed to the set: the library's own writers (a key, a section, a whole file)
 * change it in the set, and an abort puts it back with the rest; other files, and the same
 * file once the set has ended, are written as before. */
TEST_F(ChangeSet, RoutedRewritesArePutBackWithTheSet)
{
    Sandbox box;
    Build(box);
    const std::string routed = box.Path("/etc/a.conf"), other = box.Path("/usr/velm/etc/b.conf");
    box.Write("/etc/a.conf", "k=\"old\"\n[s]\n\tx=1\n", 0640);
    for (bool commit : {false, true}) {
        VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(VLIBCChangeSetRoute(set, routed.c_str()), 0);
        ASSERT_EQ(VLIBCFileSetKeyValue(routed.c_str(), "k", "new", "%s=\"%s\"\n"), 1);
        ASSERT_EQ(VLIBCFileRemoveSection(routed.c_str(), "s"), 1);
        ASSERT_EQ(VLIBCFileSetKeyValue(other.c_str(), "b", "1", "%s=%s\n"), 1);
        EXPECT_EQ(box.Read("/etc/a.conf"), "k=\"new\"\n");
        EXPECT_EQ(commit ? VLIBCChangeSetCommit(set) : VLIBCChangeSetAbort(set), 0);
        EXPECT_EQ(box.Read("/etc/a.conf"), commit ? "k=\"new\"\n" : "k=\"old\"\n[s]\n\tx=1\n") << commit;
        EXPECT_EQ(box.Read("/usr/velm/etc/b.conf"), "old b\nb=1\n");
        struct stat st;
        ASSERT_EQ(stat(routed.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        box.Write("/usr/velm/etc/b.conf", "old b\n");
    }
    ASSERT_EQ(VLIBCFileSetKeyValue(routed.c_str(), "k", "after", "%s=\"%s\"\n"), 1);
    EXPECT_EQ(box.Read("/etc/a.conf"), "k=\"after\"\n");
    EXPECT_FALSE(fs::exists(box.Path(kJournal)));
}

TEST_F(ChangeSet, AFailureAtAnyCallPutsEveryFileBack)
{
    Baseline();
    int failures = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int n = 1; n <= calls_[kind]; ++n) {
            SCOPED_TRACE(std::string(kKindNames[kind]) + " " + std::to_string(n));
            Sandbox box;
            Build(box);
            Count();
            gFaults.failKind = kind;
            gFaults.failAt = n;
            int rc = Road(box);
            vlib::gChangeSetCalls = saved_;
            // A change recorded as made whose kept copies could not all go finishes later.
            if (rc == 0)
                EXPECT_GE(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), 0);
            Snapshot after = Take(box);
            if (rc == 0) {
                EXPECT_EQ(after, now_) << Diff(after, now_);
            } else {
                ++failures;
                EXPECT_EQ(after, old_) << Diff(after, old_);
            }
            gFaults = Faults();
        }
    }
    EXPECT_GT(failures, calls_[kRename]) << "failures before the change is recorded fail it";
}

// The commit record cannot be written whole (the file system fills up half-way through it,
// or its sync fails) and the journal cannot be cut back to where it stood: the commit is
// reported failed, and the change put back from the journal as it stood before the record,
// so that no later recovery finds it made either.
TEST_F(ChangeSet, ACommitRecordThatFailsAndStaysIsNeverReportedMade)
{
    Baseline();
    for (bool syncFails : {false, true}) {
        SCOPED_TRACE(syncFails ? "its sync fails" : "its write fails half-way");
        Sandbox box;
        Build(box);
        CountJournal(box);
        if (syncFails) {
            gFaults.failJournalSync = journalSyncs_;  // the last one: the commit record's
        } else {
            gFaults.failKind = kWrite;
            gFaults.failAt = calls_[kWrite];  // the last write: the commit record
            gFaults.torn = true;
        }
        gFaults.truncateFails = true;
        velmtest::LogCapture log;
        EXPECT_EQ(Road(box), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0B00);
        EXPECT_FALSE(log.Contains("not put back whole")) << "it was put back whole";
        gFaults = Faults();
        vlib::gChangeSetCalls = saved_;
        EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), 0) << "no journal left";
        Snapshot after = Take(box);
        EXPECT_EQ(after, old_) << Diff(after, old_);
    }
}

// The commit record's sync fails and the put-back waits for smb.conf's lock another writer
// holds: the commit fails saying the change is left to the next recovery, which puts it
// back once the lock is free.
TEST_F(ChangeSet, ACommitThatFailsWithItsPutBackWaitingSaysSo)
{
    PLATClockVirtual(0);
    Sandbox box;
    Build(box);
    VLIB_CHANGE_SET *set = SmbEdited(box, NewGlobal());
    ASSERT_NE(set, nullptr);
    static bool failSync;
    failSync = false;
    vlib::gChangeSetCalls.fsync = [](int fd) {
        if (!failSync)
            return fsync(fd);
        failSync = false;
        errno = EIO;
        return -1;
    };
    {
        velmtest::LockHolder other(kLockSmb);
        ASSERT_TRUE(other.Held());
        velmtest::LogCapture log;
        failSync = true;
        EXPECT_EQ(VLIBCChangeSetCommit(set), -1);
        EXPECT_FALSE(failSync);
        EXPECT_TRUE(log.Contains("the next recovery settles it"));
    }
    vlib::gChangeSetCalls = saved_;
    EXPECT_NE(box.Read("/usr/velm/etc/smb.conf").find("realm=CORP"), std::string::npos);
    EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), 1);
    EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), kSmbOld);
    EXPECT_FALSE(box.Exists(kJournal));
}

// A process cut off before any call (the journal holds what it did so far): the next
// change, or the recovery, finishes it all old or all new.
TEST_F(ChangeSet, AProcessCutOffAtAnyCallIsFinishedAllOldOrAllNew)
{
    Baseline();
    int olds = 0, news = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int n = 1; n <= calls_[kind]; ++n) {
            SCOPED_TRACE(std::string(kKindNames[kind]) + " " + std::to_string(n));
            Sandbox box;
            Build(box);
            pid_t pid = velmtest::ForkRun([&] {
                Count();
                gFaults.failKind = kind;
                gFaults.failAt = n;
                gFaults.kill = true;
                return Road(box) == 0 ? 0 : 1;
            });
            ASSERT_EQ(velmtest::WaitChild(pid), 99);
            int rc = VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1);
            EXPECT_GE(rc, 0);
            Snapshot after = Take(box);
            if (after == now_)
                ++news;
            else if (after == old_)
                ++olds;
            else
                ADD_FAILURE() << "neither old nor new:" << Diff(after, old_);
            EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), 0);
        }
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0) << "a cut after the change was recorded keeps it";
}

TEST_F(ChangeSet, TheNextChangeFinishesOneCutOff)
{
    Sandbox box;
    Build(box);
    const Snapshot old = Take(box);
    CutOffAfterApply(box, {"/etc/a.conf"}, "half\n");
    ASSERT_EQ(box.Read("/etc/a.conf"), "half\n");
    VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(box.Read("/etc/a.conf"), "old a\n") << "put back before the new change starts";
    EXPECT_EQ(VLIBCChangeSetAbort(set), 0);
    EXPECT_EQ(Take(box), old);
}

// A change cut off after both its files were put in place, then another writer at one of
// them (a file that does not take the set's lock, or does not finish the change first):
// the put-back takes back only what the change made, the other writer's file or its removal
// stays, and nothing the change made is left.
TEST_F(ChangeSet, APutBackKeepsWhatAnotherWriterDidSinceTheCut)
{
    const struct {
        const char *what;
        std::function<void(const Sandbox &)> write;
        const char *want; // a.conf after the recovery, or null when gone
    } cases[] = {
        {"rewrote it", [](const Sandbox &box) { box.Write("/etc/a.conf", "later a\n", 0640); }, "later a\n mode 416"},
        {"removed it", [](const Sandbox &box) { fs::remove(box.Path("/etc/a.conf")); }, nullptr},
        {"left it", [](const Sandbox &) {}, "old a\n mode 416"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        Build(box);
        Snapshot want = Take(box);
        CutOffAfterApply(box, {"/etc/a.conf", "/usr/velm/etc/b.conf"}, "cut\n");
        ASSERT_EQ(box.Read("/usr/velm/etc/b.conf"), "cut\n");
        c.write(box);
        EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), 1);
        if (c.want)
            want["/etc/a.conf"] = c.want;
        else
            want.erase("/etc/a.conf");
        Snapshot after = Take(box);
        EXPECT_EQ(after, want) << Diff(after, want) << ": no kept copy or journal left";
    }
}

// A change of a file in /tmp cut off, then a restart that empties /tmp (the journal stays):
// another user who saw the kept copy's name there makes a file of the old bytes at it. The
// put-back never renames that file over the target.
TEST_F(ChangeSet, AKeptCopyAnotherUserMadeInTmpIsNeverPutBack)
{
    Sandbox box;
    Build(box);
    ASSERT_EQ(chmod(box.Path("/tmp").c_str(), 01777), 0);
    box.Write("/tmp/w", "old w\n");
    CutOffAfterApply(box, {"/tmp/w"}, "new w\n");
    const std::string backup = KeptCopyOf(box, "/tmp/w");
    ASSERT_EQ(unlink(backup.c_str()), 0) << backup;
    velmtest::WriteHostFile(backup, "old w\n");
    ASSERT_EQ(chown(backup.c_str(), velmtest::kOtherUser, velmtest::kOtherUser), 0);
    VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1);
    struct stat st;
    ASSERT_EQ(lstat(box.Path("/tmp/w").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid()) << "the other user's file took the target's place";
    EXPECT_EQ(box.Read("/tmp/w"), "new w\n");
}

// A roll-back of the shared file puts back only the keys the change made, under that
// file's lock: what another writer added or changed meanwhile stays.
TEST_F(ChangeSet, SharedFileGetsBackOnlyTheChangedKeys)
{
    PLATClockVirtual(0);
    Sandbox box;
    Build(box);
    const std::string smb = box.Path("/usr/velm/etc/smb.conf");
    VLIB_CHANGE_SET *set = SmbEdited(box, NewGlobal());
    ASSERT_NE(set, nullptr);
    // Another writer, meanwhile: a new share, a key of its own, and the realm again.
    PVLIB_SZHASH share = VLIBCSzHashAlloc(512);
    VLIBCSzHashSetValue(&share, "path", "/volume1/newshare");
    ASSERT_EQ(VLIBCFileAddSection(smb.c_str(), "newshare", share, "\t%s=%s\n"), 1);
    VLIBCSzHashFree(share);
    ASSERT_EQ(VLIBCFileSetSectionValue(smb.c_str(), "global", "server string", "nas", "\t%s=%s\n"), 0);
    ASSERT_EQ(VLIBCFileSetSectionValue(smb.c_str(), "global", "security", "domain", "\t%s=%s\n"), 0);
    {
        velmtest::LockHolder other(kLockSmb);
        ASSERT_TRUE(other.Held());
        EXPECT_EQ(VLIBCChangeSetAbort(set), -1) << "the keys wait for smb.conf's lock";
    }
    EXPECT_NE(box.Read("/usr/velm/etc/smb.conf").find("realm=CORP"), std::string::npos);
    EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), 1);
    EXPECT_EQ(SectionsText(smb), "[global] realm=OLD.REALM security=domain server string=nas workgroup=WG\n"
                                 "[share] path=/volume1/share\n[newshare] path=/volume1/newshare\n");
    EXPECT_FALSE(box.Exists(kJournal));
}

// A key-value file shared with other writers (velminfo.conf) gets back only the keys the
// change made, under its lock: what another writer wrote meanwhile stays, a key the change
// added goes, one it removed comes back. A value from before that its form could not write
// back as the readers read it refuses the change.
TEST_F(ChangeSet, KeyValueFileGetsBackOnlyTheChangedKeys)
{
    constexpr unsigned kLockInfo = VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB;
    const struct {
        const char *what, *before;
        bool quoted;
        std::vector<vlib::SmbChange> changes;
        const char *otherKey, *otherValue; // what another writer sets meanwhile
        const char *after;                 // the file after the roll-back; null: refused
    } cases[] = {
        {"a changed key", "hostname=\"box\"\ntimezone=\"Etc/GMT-8\"\n", true, {{"timezone", "Europe/Berlin", false}},
         "hostname", "other", "hostname=other\ntimezone=\"Etc/GMT-8\"\n"},
        {"an added key", "a=1\n", false, {{"b", "2", false}}, "c", "3", "a=1\nc=3\n"},
        {"a removed key", "a=1\nb=2\n", false, {{"b", "", true}}, "a", "9", "a=9\nb=2\n"},
        {"a key written again by the other", "t=\"x\"\nu=\"1\"\n", true, {{"t", "y", false}, {"u", "2", false}}, "t", "z",
         "t=z\nu=\"1\"\n"},
        {"an empty value plainly", "k=\"\"\n", false, {{"k", "v", false}}, nullptr, nullptr, nullptr},
    };
    PLATClockVirtual(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        Build(box);
        box.Write("/etc/kv.conf", c.before);
        const std::string kv = box.Path("/etc/kv.conf");
        VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
        ASSERT_NE(set, nullptr);
        const int rc = vlib::ChangeSetKeyValueEdit(set, kv.c_str(), c.quoted, kLockInfo, 1, c.changes);
        if (!c.after) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
            EXPECT_EQ(VLIBCChangeSetAbort(set), 0);
            EXPECT_EQ(box.Read("/etc/kv.conf"), c.before);
            continue;
        }
        ASSERT_EQ(rc, 1);
        ASSERT_NE(box.Read("/etc/kv.conf"), c.before);
        ASSERT_EQ(VLIBCFileSetKeyValue(kv.c_str(), c.otherKey, c.otherValue, nullptr), 1);
        const std::string changed = box.Read("/etc/kv.conf");
        {
            velmtest::LockHolder other(kLockInfo);
            ASSERT_TRUE(other.Held());
            EXPECT_EQ(VLIBCChangeSetAbort(set), -1) << "the keys wait for the file's lock";
        }
        EXPECT_EQ(box.Read("/etc/kv.conf"), changed);
        EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), 1);
        EXPECT_EQ(box.Read("/etc/kv.conf"), c.after);
        EXPECT_FALSE(box.Exists(kJournal));
    }
}

// The keys change as the file server reads them: a continued setting, a comment and the
// other parameters stay whole, a key in another spelling is replaced once; a roll-back gives
// back what the file server read before.
TEST_F(ChangeSet, SharedFileKeysChangeAndComeBackAsTheFileServerReadsThem)
{
    VELM_NEED_READER(velmtest::kTestparmTool);
    Sandbox box;
    Build(box);
    const std::string smb = box.Path("/usr/velm/etc/smb.conf");
    box.Write("/usr/velm/etc/smb.conf", "[global]\n\tWork Group = WG\n\thosts deny = 10.1.0.0/16 \\\n"
                                        "\t\t10.2.0.0/16\n\t# a comment\n\tserver string = nas\n"
                                        "[share]\n\tpath=/volume1/share\n");
    const velmtest::SambaConf before = velmtest::Testparm(smb, true);
    ASSERT_TRUE(before.loaded);
    ASSERT_EQ(*before.Find("global", "hosts deny"), "10.1.0.0/16 10.2.0.0/16");
    VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(vlib::ChangeSetSmbEdit(set, smb.c_str(), "global", kLockSmb, 1,
                                     {{"workgroup", "CORP", false}, {"realm", "CORP.EXAMPLE.COM", false}}),
              1);
    const velmtest::SambaConf changed = velmtest::Testparm(smb, true);
    ASSERT_TRUE(changed.loaded);
    for (const auto &kv : before.sections.at("global")) {
        if (kv.first == "workgroup" || kv.first == "realm")
            continue;
        EXPECT_EQ(*changed.Find("global", kv.first), kv.second) << kv.first;
    }
    EXPECT_EQ(*changed.Find("global", "workgroup"), "CORP");
    EXPECT_EQ(*changed.Find("global", "realm"), "CORP.EXAMPLE.COM");
    const std::string text = box.Read("/usr/velm/etc/smb.conf");
    EXPECT_EQ(text.find("Work Group"), std::string::npos) << text;
    EXPECT_NE(text.find("\t# a comment\n"), std::string::npos) << text;
    EXPECT_EQ(VLIBCChangeSetAbort(set), 0);
    const velmtest::SambaConf after = velmtest::Testparm(smb, true);
    ASSERT_TRUE(after.loaded);
    EXPECT_EQ(after.sections, before.sections);
    EXPECT_NE(box.Read("/usr/velm/etc/smb.conf").find("10.1.0.0/16 \\\n\t\t10.2.0.0/16\n"), std::string::npos);
}

// A value from before that a roll-back could not write back as the file server read it (a
// tab inside) refuses the change: nothing is written.
TEST_F(ChangeSet, AKeyThatCouldNotBePutBackIsNotChanged)
{
    Sandbox box;
    Build(box);
    const std::string smb = box.Path("/usr/velm/etc/smb.conf");
    box.Write("/usr/velm/etc/smb.conf", "[global]\n\tworkgroup = W\tG\n");
    VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(vlib::ChangeSetSmbEdit(set, smb.c_str(), "global", kLockSmb, 1, {{"workgroup", "CORP", false}}), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCChangeSetAbort(set), 0);
    EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), "[global]\n\tworkgroup = W\tG\n");
    EXPECT_FALSE(box.Exists(kJournal));
}

// Something that is no regular file put at a target after it was staged (a link, a FIFO, a
// folder): the change fails, everything it wrote is put back and the thing is left as it is;
// the next change is not held up by it.
TEST_F(ChangeSet, ATargetSwappedAfterItsStageIsLeftAndBlocksNothing)
{
    const struct {
        const char *what;
        std::function<void(const std::string &)> make;
    } cases[] = {
        {"a link", [](const std::string &p) { fs::create_symlink("/etc/passwd", p); }},
        {"a FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const std::string &p) { fs::create_directory(p); }},
        {"a socket",
         [](const std::string &p) {
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             struct sockaddr_un addr = {};
             addr.sun_family = AF_UNIX;
             snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", p.c_str());
             ASSERT_EQ(bind(fd, (struct sockaddr *)&addr, sizeof(addr)), 0);
             close(fd);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        Build(box);
        const Snapshot old = Take(box);
        VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
        ASSERT_NE(set, nullptr);
        const std::string text = "new\n";
        ASSERT_EQ(VLIBCChangeSetStage(set, box.Path("/etc/a.conf").c_str(), text.data(), text.size(), -1), 0);
        ASSERT_EQ(VLIBCChangeSetApply(set), 0);
        ASSERT_EQ(VLIBCChangeSetStage(set, box.Path("/usr/velm/etc/b.conf").c_str(), text.data(), text.size(), -1),
                  0);
        fs::remove(box.Path("/usr/velm/etc/b.conf"));
        c.make(box.Path("/usr/velm/etc/b.conf"));
        EXPECT_EQ(VLIBCChangeSetApply(set), -1);
        EXPECT_EQ(VLIBCChangeSetAbort(set), 0);
        Snapshot after = Take(box);
        Snapshot want = old;
        want.erase("/usr/velm/etc/b.conf");
        EXPECT_EQ(after, want) << Diff(after, want) << ": no temporary file or journal left";
        EXPECT_EQ(box.Read("/etc/a.conf"), "old a\n");
        EXPECT_EQ(fs::symlink_status(box.Path("/usr/velm/etc/b.conf")).type() == fs::file_type::not_found, false);
        VLIB_CHANGE_SET *next = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
        EXPECT_NE(next, nullptr);
        EXPECT_EQ(VLIBCChangeSetAbort(next), 0);
    }
}

TEST_F(ChangeSet, RefusalsChangeNothing)
{
    PLATClockVirtual(0);
    Sandbox box;
    Build(box);
    const Snapshot old = Take(box);
    const std::string text = "x\n";
    {
        velmtest::LockHolder other(kLockWin);
        ASSERT_TRUE(other.Held());
        EXPECT_EQ(VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1), nullptr);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_LOCK_BUSY);
    }
    struct {
        const char *what;
        std::function<int(VLIB_CHANGE_SET *)> act;
    } cases[] = {
        {"a folder as target",
         [&](VLIB_CHANGE_SET *set) {
             box.Mkdir("/etc/d.conf");
             return VLIBCChangeSetStage(set, box.Path("/etc/d.conf").c_str(), text.data(), text.size(), -1);
         }},
        {"a link as target",
         [&](VLIB_CHANGE_SET *set) {
             fs::create_symlink(box.Path("/usr/velm/etc/b.conf"), box.Path("/etc/l.conf"));
             return VLIBCChangeSetStage(set, box.Path("/etc/l.conf").c_str(), text.data(), text.size(), -1);
         }},
        {"a target changed by another writer after it was staged",
         [&](VLIB_CHANGE_SET *set) {
             if (VLIBCChangeSetStage(set, box.Path("/usr/velm/etc/b.conf").c_str(), text.data(), text.size(), -1))
                 return -2;
             box.Write("/usr/velm/etc/b.conf", "other writer\n");
             return VLIBCChangeSetApply(set);
         }},
        {"the shared file's lock held by another",
         [&](VLIB_CHANGE_SET *set) {
             if (VLIBCChangeSetStage(set, box.Path("/etc/a.conf").c_str(), text.data(), text.size(), -1) ||
                 VLIBCChangeSetApply(set))
                 return -2;
             velmtest::LockHolder other(kLockSmb);
             return vlib::ChangeSetSmbEdit(set, box.Path("/usr/velm/etc/smb.conf").c_str(), "global", kLockSmb,
                                           1, NewGlobal());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(c.act(set), -1);
        EXPECT_EQ(VLIBCChangeSetStage(set, box.Path("/etc/a.conf").c_str(), text.data(), text.size(), -1), -1)
            << "a failed set takes no further change";
        EXPECT_EQ(VLIBCChangeSetCommit(set), -1);
        Snapshot after = Take(box);
        after.erase("/usr/velm/etc/b.conf");
        Snapshot want = old;
        want.erase("/usr/velm/etc/b.conf");
        EXPECT_EQ(after, want) << Diff(after, want);
        EXPECT_FALSE(box.Exists(kJournal));
    }
    EXPECT_EQ(box.Read("/usr/velm/etc/b.conf"), "other writer\n") << "the other writer's file is left";
}

// What another writer or user does between two calls of the change: a new target made after
// its stage stays theirs, the owner and mode of another user's file stay with the new content,
// a kept copy that no longer holds the old bytes never goes back over the target, a section
// removed since its keys changed is not made again, and a journal that cannot be read stays
// for a later try without being read for ever.
TEST_F(ChangeSet, ANewTargetAnotherWriterMadeAfterItsStageStaysTheirs)
{
    Sandbox box;
    Build(box);
    VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(VLIBCChangeSetStage(set, box.Path("/etc/c.conf").c_str(), "ours\n", 5, -1), 0);
    box.Write("/etc/c.conf", "theirs\n");
    EXPECT_EQ(VLIBCChangeSetApply(set), -1);
    EXPECT_EQ(VLIBCChangeSetAbort(set), 0);
    EXPECT_EQ(box.Read("/etc/c.conf"), "theirs\n");
    EXPECT_EQ(Take(box).size(), 4u) << "no temporary file or journal left";
}

TEST_F(ChangeSet, AnotherUsersFileKeepsItsOwnerAndMode)
{
    Sandbox box;
    Build(box);
    const std::string a = box.Path("/etc/a.conf");
    ASSERT_EQ(chown(a.c_str(), velmtest::kOtherUser, velmtest::kOtherUser + 1), 0);
    ASSERT_EQ(chmod(a.c_str(), 0604), 0);
    VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(VLIBCChangeSetStage(set, a.c_str(), "new a\n", 6, -1), 0);
    ASSERT_EQ(VLIBCChangeSetCommit(set), 0);
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(box.Read("/etc/a.conf"), "new a\n");
    EXPECT_EQ(st.st_uid, velmtest::kOtherUser);
    EXPECT_EQ(st.st_gid, velmtest::kOtherUser + 1);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(ChangeSet, ADamagedKeptCopyIsNeverPutBack)
{
    Sandbox box;
    Build(box);
    CutOffAfterApply(box, {"/etc/a.conf"}, "cut\n");
    const std::string backup = KeptCopyOf(box, "/etc/a.conf");
    ASSERT_EQ(velmtest::ReadHostFile(backup), "old a\n");
    velmtest::WriteHostFile(backup, "old a\n\x01");
    EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED) << "told that the old file is lost";
    EXPECT_EQ(box.Read("/etc/a.conf"), "cut\n");
    EXPECT_FALSE(box.Exists(kJournal));
}

TEST_F(ChangeSet, ASectionRemovedSinceItsKeysChangedIsNotMadeAgain)
{
    PLATClockVirtual(0);
    Sandbox box;
    Build(box);
    const std::string smb = box.Path("/usr/velm/etc/smb.conf");
    VLIB_CHANGE_SET *set = SmbEdited(box, {{"security", "", true}, {"realm", "NEW", false}});
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(VLIBCFileRemoveSection(smb.c_str(), "global"), 1);
    EXPECT_EQ(VLIBCChangeSetAbort(set), 0);
    EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), "[share]\n\tpath=/volume1/share\n");
    EXPECT_FALSE(box.Exists(kJournal));
}

int gReads = 0;
ssize_t FailingRead(int, void *, size_t)
{
    // A read that failed for ever, ended here so that a loop on it shows as a count.
    if (++gReads > 100)
        return 0;
    errno = EIO;
    return -1;
}

TEST_F(ChangeSet, AJournalThatCannotBeReadStaysForALaterTry)
{
    Sandbox box;
    Build(box);
    CutOffAfterApply(box, {"/etc/a.conf"}, "cut\n");
    gReads = 0;
    vlib::gChangeSetCalls.read = FailingRead;
    EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), -1);
    vlib::gChangeSetCalls = saved_;
    EXPECT_EQ(gReads, 1) << "a failed read is not tried for ever";
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_READ);
    EXPECT_EQ(box.Read("/etc/a.conf"), "cut\n");
    EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), 1);
    EXPECT_EQ(box.Read("/etc/a.conf"), "old a\n");
}

// Two changes of one key in one edit: the roll-back gives the key the value it had before
// the edit, and only while it holds what the edit left.
TEST_F(ChangeSet, TwoChangesOfOneKeyInOneEditComeBackAsBefore)
{
    constexpr unsigned kLockInfo = VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB;
    const struct {
        const char *what;
        std::vector<vlib::SmbChange> changes;
        const char *other; // what another writer sets t to after the edit, or null
        const char *after;
    } cases[] = {
        {"set twice", {{"t", "1", false}, {"t", "2", false}}, nullptr, "t=0\nu=1\n"},
        {"set and set back, then set by another", {{"t", "1", false}, {"t", "0", false}}, "1", "t=1\nu=1\n"},
    };
    PLATClockVirtual(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        Build(box);
        box.Write("/etc/kv.conf", "t=0\nu=1\n");
        const std::string kv = box.Path("/etc/kv.conf");
        VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(vlib::ChangeSetKeyValueEdit(set, kv.c_str(), false, kLockInfo, 1, c.changes), 1);
        if (c.other)
            ASSERT_EQ(VLIBCFileSetKeyValue(kv.c_str(), "t", c.other, nullptr), 1);
        EXPECT_EQ(VLIBCChangeSetAbort(set), 0);
        EXPECT_EQ(box.Read("/etc/kv.conf"), c.after);
    }
}

/* The journal's nonce, from its first line. */
uint64_t NonceOf(const std::string &journal)
{
    const std::string header = journal.substr(0, journal.find('\n'));
    return strtoull(header.substr(header.rfind(' ') + 1).c_str(), nullptr, 16);
}

// A change cut off while its journal's last lines were written but not yet synced, and those
// lines damaged as a power cut may leave them (a torn record, a line of zeros or of bytes no
// record has after them): the first line that fails its check ends the journal, what stands
// before it is put back, nothing after it is acted on, and nothing of the change is left. A
// record made before the cut stays good: a line after the commit record keeps the change made.
TEST_F(ChangeSet, ADamagedJournalPutsBackWhatStandsBeforeItsFirstBadLine)
{
    Baseline();
    const struct {
        const char *what;
        std::function<void(std::string &journal, size_t lastAppend)> damage;
        bool lastWhole; // the lines of the last append stay as written
    } cases[] = {
        {"a torn record", [](std::string &j, size_t at) { j.replace(at + 2, 8, std::string(8, '\0')); }, false},
        {"a line of zeros after it", [](std::string &j, size_t) { j += std::string(8, '\0') + "\n"; }, true},
        {"a line that is no record after it", [](std::string &j, size_t) { j += "K\tbroken\n"; }, true},
        {"a commit record of another journal after it",
         [](std::string &j, size_t at) { j += vlib::JournalLine(NonceOf(j) + 1, (off_t)at, {"C"}); }, true},
    };
    int made = 0;
    // The first sync is the header's; each later one ends an append of records.
    for (int n = 2; n <= journalSyncs_; ++n) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", cut at the journal's sync " + std::to_string(n));
            Sandbox box;
            ASSERT_NO_FATAL_FAILURE(KilledAtJournalSync(box, n));
            const size_t at = std::stoul(box.Read("/tmp/cut-at"));
            fs::remove(box.Path("/tmp/cut-at"));
            std::string journal = box.Read(kJournal);
            ASSERT_LT(at + 10, journal.size());
            const bool commitLast = journal.compare(at, 2, "C\t") == 0;
            c.damage(journal, at);
            Snapshot want = commitLast && c.lastWhole ? now_ : old_;
            box.Write(kJournal, journal, 0600);
            EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), 1);
            made += want == now_;
            Snapshot after = Take(box);
            EXPECT_EQ(after, want) << Diff(after, want) << ": no kept copy, temporary file or journal left";
        }
    }
    EXPECT_EQ(made, 3) << "a bad line after the commit record keeps the change made";
}

/* The journal's records (the lines after its first), each with where it begins. */
std::vector<std::pair<size_t, std::string>> Records(const std::string &journal)
{
    std::vector<std::pair<size_t, std::string>> out;
    for (size_t start = journal.find('\n') + 1, nl; (nl = journal.find('\n', start)) != std::string::npos;
         start = nl + 1)
        out.push_back({start, journal.substr(start, nl - start)});
    return out;
}

/* Where the append of a record began: its field before the check. */
std::string AppendOf(const std::string &record)
{
    const size_t check = record.rfind('\t');
    const size_t at = record.rfind('\t', check - 1);
    return record.substr(at + 1, check - at - 1);
}

// The change cut off at each sync of its journal (the last one the commit record's), and one
// byte of each record of that journal damaged in turn, as a disk may damage a record written
// long before: a record that fails its check with checked ones of a later append after it is
// no torn end. With the commit record among those the change stays made (only a kept copy the
// damaged record named may stay, shown by the journal set aside beside it); without it the
// recovery fails, sets the journal aside and acts on nothing; a damaged record of the last
// append is the torn end, before which all is put back. A recovery that reports success never
// leaves the files half old.
TEST_F(ChangeSet, ADamagedRecordAmongCheckedOnesIsNeverTakenForTheJournalsEnd)
{
    Baseline();
    const std::string aside = std::string(kJournal) + ".bad";
    size_t made = 0, failed = 0, putBack = 0;
    for (int n = 2; n <= journalSyncs_; ++n) {
        Sandbox probe;
        ASSERT_NO_FATAL_FAILURE(KilledAtJournalSync(probe, n));
        const std::string cut = probe.Read(kJournal);
        const auto records = Records(cut);
        for (size_t r = 0; r < records.size(); ++r) {
            SCOPED_TRACE("cut at the journal's sync " + std::to_string(n) + ", record " + std::to_string(r) + " [" +
                         records[r].second.substr(0, 40) + "] damaged");
            Sandbox box;
            ASSERT_NO_FATAL_FAILURE(KilledAtJournalSync(box, n));
            std::string journal = box.Read(kJournal);
            const auto recs = Records(journal);
            ASSERT_EQ(recs.size(), records.size());
            // The field after the record's kind, one byte changed: names and digests alike.
            journal[recs[r].first + 2] ^= 0x01;
            box.Write(kJournal, journal, 0600);
            fs::remove(box.Path("/tmp/cut-at"));
            bool commitAfter = false;
            for (size_t later = r + 1; later < recs.size(); ++later)
                commitAfter = commitAfter || recs[later].second.compare(0, 2, "C\t") == 0;
            const Snapshot before = Take(box);
            const int rc = VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1);
            Snapshot after = Take(box);
            // Only the last append (its records note where it begins) may be torn: its acts
            // had not begun.
            if (AppendOf(recs[r].second) == AppendOf(recs.back().second)) {
                ++putBack;
                EXPECT_EQ(rc, 1);
                EXPECT_EQ(after, old_) << Diff(after, old_);
                continue;
            }
            EXPECT_EQ(after.count(aside), 1u) << "the journal is set aside";
            EXPECT_EQ(after.count(kJournal), 0u);
            after.erase(aside);
            if (commitAfter) {
                ++made;
                EXPECT_EQ(rc, 1);
                // What the damaged record named beside its target may stay: the kept copy.
                std::vector<std::string> f;
                for (size_t from = 0, tab;; from = tab + 1) {
                    tab = recs[r].second.find('\t', from);
                    f.push_back(recs[r].second.substr(from, tab == std::string::npos ? tab : tab - from));
                    if (tab == std::string::npos)
                        break;
                }
                if (f[0] == "F" && f[3] != "-")
                    after.erase(f[3].substr(box.Root().size()));
                EXPECT_EQ(after, now_) << Diff(after, now_);
            } else {
                ++failed;
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(VLIBCErrGet(), 0x4000);
                Snapshot untouched = before;
                untouched.erase(kJournal);
                EXPECT_EQ(after, untouched) << Diff(after, untouched) << ": nothing acted on";
            }
        }
    }
    EXPECT_GT(made, 0u);
    EXPECT_GT(failed, 0u);
    EXPECT_GT(putBack, 0u);
}

// Journals of the forms written before, records without a check and records checked that do
// not note where their append begins, are put back as before; in the second form a damaged
// record before checked ones tells nothing of which append it was in: the recovery fails and
// acts on nothing.
TEST_F(ChangeSet, AJournalOfAnOlderFormIsPutBack)
{
    for (const char *form : {"unchecked", "checked", "checked, damaged before checked records"}) {
        SCOPED_TRACE(form);
        Sandbox box;
        Build(box);
        const Snapshot old = Take(box);
        CutOffAfterApply(box, {"/etc/a.conf", "/etc/c.conf"}, "cut\n");
        const std::string journal = box.Read(kJournal);
        const uint64_t nonce = NonceOf(journal);
        const bool checked = std::string(form) != "unchecked";
        char header[64];
        snprintf(header, sizeof(header), "velm-change-set 2 %016llx\n", (unsigned long long)nonce);
        std::string older = checked ? header : "velm-change-set 1\n";
        for (size_t start = journal.find('\n') + 1, nl; (nl = journal.find('\n', start)) != std::string::npos;
             start = nl + 1) {
            std::string text = journal.substr(start, nl - start);
            text = text.substr(0, text.rfind('\t'));  // the check
            text = text.substr(0, text.rfind('\t'));  // where the append begins
            char check[20];
            snprintf(check, sizeof(check), "\t%016llx", (unsigned long long)vlib::RecordCheck(nonce, text));
            older += text + (checked ? check : "") + "\n";
        }
        const bool damaged = std::string(form).find("damaged") != std::string::npos;
        if (damaged)
            older[older.find("\nF\t") + 3] ^= 0x01;
        box.Write(kJournal, older, 0600);
        ASSERT_EQ(box.Read("/etc/a.conf"), "cut\n");
        const Snapshot before = Take(box);
        EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), damaged ? -1 : 1);
        Snapshot after = Take(box);
        if (!damaged) {
            EXPECT_EQ(after, old) << Diff(after, old);
            continue;
        }
        Snapshot untouched = before;
        untouched[std::string(kJournal) + ".bad"] = untouched[kJournal];
        untouched.erase(kJournal);
        EXPECT_EQ(after, untouched) << Diff(after, untouched);
    }
}

// A first line whose nonce is not whole is no journal of either form: it is set aside, never
// read with a nonce of its own that no record was checked with.
TEST_F(ChangeSet, AFirstLineOfNeitherFormIsNoJournal)
{
    Sandbox box;
    Build(box);
    CutOffAfterApply(box, {"/etc/a.conf", "/etc/c.conf"}, "cut\n");
    const std::string journal = box.Read(kJournal);
    const size_t nl = journal.find('\n');
    box.Write(kJournal, journal.substr(0, nl - 8) + journal.substr(nl), 0600);
    VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(box.Exists(std::string(kJournal) + ".bad"));
    EXPECT_EQ(VLIBCChangeSetAbort(set), 0);
    // Nor are records without their check read under a first line of neither form.
    ASSERT_EQ(unlink(box.Path(std::string(kJournal) + ".bad").c_str()), 0);
    std::string unchecked = "velm-change-set 3\n";
    for (size_t start = nl + 1, end; (end = journal.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = journal.substr(start, end - start);
        unchecked += line.substr(0, line.rfind('\t')) + "\n";
    }
    box.Write(kJournal, unchecked, 0600);
    EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), -1);
    EXPECT_EQ(box.Read("/etc/a.conf"), "cut\n") << "left as it stands";
}

// A journal at the name that is another user's tells nothing of a change of root's: it is
// set aside and nothing it names is put back.
TEST_F(ChangeSet, AJournalOfAnotherUserIsNeverActedOn)
{
    Sandbox box;
    Build(box);
    CutOffAfterApply(box, {"/etc/a.conf"}, "new a\n");
    ASSERT_EQ(chown(box.Path(kJournal).c_str(), 4321, 4321), 0);
    EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), -1);
    EXPECT_EQ(box.Read("/etc/a.conf"), "new a\n");
    EXPECT_FALSE(box.Exists(kJournal));
    EXPECT_TRUE(box.Exists(std::string(kJournal) + ".bad"));
}

// A record whose temporary name does not stand beside its target (a folder in its last six
// characters) is no record of this system's: the journal is set aside, nothing is acted on.
TEST_F(ChangeSet, ATemporaryNameOutsideItsTargetsFolderIsNoRecord)
{
    Sandbox box;
    Build(box);
    const std::string target = box.Path("/etc/a.conf");
    box.Write(kJournal, "velm-change-set 1\nF\t" + target + "\t" + target + "./xx/yz\t-\t1\t6\t0\t6\t0\n", 0600);
    EXPECT_EQ(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWin, 1), -1);
    EXPECT_TRUE(box.Exists(std::string(kJournal) + ".bad"));
    EXPECT_EQ(box.Read("/etc/a.conf"), "old a\n");
}

TEST_F(ChangeSet, AJournalThatCannotBeReadIsSetAside)
{
    Sandbox box;
    Build(box);
    box.Write(kJournal, "velm-change-set 1\nF\tbroken\n", 0600);
    VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(box.Path(kJournal).c_str(), kLockWin, 1);
    ASSERT_NE(set, nullptr) << "an unreadable journal never blocks every later change";
    EXPECT_TRUE(box.Exists(std::string(kJournal) + ".bad"));
    EXPECT_EQ(VLIBCChangeSetAbort(set), 0);
    EXPECT_EQ(box.Read("/etc/a.conf"), "old a\n");
}

}  // namespace
