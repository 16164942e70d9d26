// The user and group caches rebuilt by a look-up that is killed, or whose power is cut, at
// each of its steps: whatever the rebuild left, the next look-ups give only what the account
// files say now (a changed password's Unix and NT hashes both the new ones, a user added
// found by name and number, a group added found with its number), and nothing of the
// killed rebuild stays in /tmp.
#include <gtest/gtest.h>
#include <string.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "accounts_fixture.hpp"
#include "planted.hpp"
#include "cut_sweep.hpp"
#include "powercut.hpp"
#include "velm/group.h"
#include "velm/user.h"
#include "vlib/error.h"

using velmtest::Accounts;
using velmtest::UserHolder;

namespace {

const char kNewNt[] = "NEWNEWNEWNEWNEWNEWNEWNEWNEWNEWNE";
const char kNewUnix[] = "$6$new$annnewhash";

class CacheCutSweep : public Accounts {
protected:
    /* The sets built from the account files of the fixture, then the files changed as a
     * password change and an added user and group change them. */
    void Prepare()
    {
        WriteAccounts();
        std::error_code ec;
        for (const std::string &name : box.List("/tmp"))
            if (name.rfind(".db.", 0) == 0)
                std::filesystem::remove_all(box.Path("/tmp/" + name), ec);
        Lookups();
        box.Write("/etc/passwd", box.Read("/etc/passwd") + "cat:x:1030:100::/var/services/homes/cat:/bin/sh\n");
        std::string shadow = box.Read("/etc/shadow");
        shadow.replace(shadow.find("$6$salt$annhash"), strlen("$6$salt$annhash"), kNewUnix);
        box.Write("/etc/shadow", shadow + "cat:$6$c$cathash:19000:::::19800:\n", 0600);
        box.Write("/usr/velm/etc/private/smbpasswd",
                  std::string("ann:1026:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA:") + kNewNt + ":[U          ]:LCT-1:\n" +
                      "cat:1030:CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC:CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC:[U          ]:LCT-1:\n",
                  0600);
        box.Write("/etc/group", box.Read("/etc/group") + "staff:x:102:ann,cat\n");
        for (const char *f : {"/etc/passwd", "/etc/shadow", "/usr/velm/etc/private/smbpasswd", "/etc/group"})
            SetMtime(f, velmtest::kAccountsNow - 60);
    }
    /* What the look-ups give, one line each, and the build folders left in /tmp. */
    std::string Lookups()
    {
        std::string out;
        UserHolder ann, cat, byUid;
        out += VELMUserGet("ann", &ann.p) == 0 ? std::string("ann ") + ann.p->szPasswd : "ann: none";
        char lm[33] = "", nt[33] = "";
        out += VELMUserSmbHashGet("ann", lm, sizeof(lm), nt, sizeof(nt)) == 0 ? std::string("\nnt ") + nt
                                                                                : "\nnt: none";
        out += VELMUserGet("cat", &cat.p) == 0 ? "\ncat found" : "\ncat: none";
        out += VELMUserGetByUid(1030, &byUid.p) == 0 ? std::string("\n1030 ") + byUid.p->szName : "\n1030: none";
        PVELMGROUPDB groups = VELMGroupDBOpen();
        char name[32] = "";
        out += groups && VELMGroupDBCheckExists(groups, "STAFF", 6, name, sizeof(name)) == 1
                   ? std::string("\ngroup ") + name + " " + DbText(GroupDbFile(".id.3810"), "0000000000000102")
                   : "\ngroup: none";
        VELMGroupDBClose(groups);
        for (const std::string &left : box.List("/tmp"))
            if (left.rfind(".db.user.tmp.", 0) == 0 || left.rfind(".db.group.tmp.", 0) == 0)
                out += "\nleft " + left;
        return out + "\n";
    }
    /* The road run once through (its steps said, in order), then run again after Prepare()
     * and killed before its step k. */
    std::vector<std::string> StepsOf(const std::vector<std::string> &argv)
    {
        Prepare();
        velmtest::PowerCut power(box.Path("/.powercut"), {});
        std::vector<std::string> env = power.Env();
        env.push_back("VELM_ROOT=" + box.Root());
        EXPECT_EQ(0, velmtest::RunWithEnv(argv, env));
        return power.StepsSaid();
    }
    void KilledBefore(const std::vector<std::string> &argv, size_t k)
    {
        Prepare();
        velmtest::PowerCut power(box.Path("/.powercut"), {});
        std::vector<std::string> env = power.EnvStoppingAt(k);
        env.push_back("VELM_ROOT=" + box.Root());
        velmtest::RunWithEnv(argv, env);
    }
    std::vector<std::string> Road(const char *road) const
    {
        std::vector<std::string> argv = {VELM_RUN_ROAD, std::to_string(velmtest::kAccountsNow), road};
        if (strcmp(road, "user-get") == 0)
            argv.push_back("ann");
        return argv;
    }
    int BuildFolders() const
    {
        int n = 0;
        for (const std::string &left : box.List("/tmp"))
            n += left.rfind(".db.user.tmp.", 0) == 0 || left.rfind(".db.group.tmp.", 0) == 0;
        return n;
    }
    std::string Expected() const
    {
        return std::string("ann ") + kNewUnix + "\nnt " + kNewNt + "\ncat found\n1030 cat\ngroup staff STAFF\n";
    }
};

/* A rebuild killed once it has placed its last file leaves a set that reads current, and its
 * private folder, which no rebuild then follows to sweep: the next look-up removes it. */
TEST_F(CacheCutSweep, ARebuildKilledAfterItsLastMoveLeavesNoFolder)
{
    for (const char *road : {"user-get", "group-rebuild"}) {
        SCOPED_TRACE(road);
        const std::vector<std::string> steps = StepsOf(Road(road));
        size_t removal = 0;
        for (size_t k = 0; k < steps.size(); ++k)
            if (steps[k].rfind("unlink .db.", 0) == 0 && steps[k].find(".tmp.") != std::string::npos)
                removal = k + 1;
        ASSERT_NE(0u, removal) << "the build folder's removal is a step";
        KilledBefore(Road(road), removal);
        ASSERT_EQ(1, BuildFolders()) << "the killed build's folder stands";
        std::string left;
        for (const std::string &name : box.List("/tmp"))
            if (name.find(".tmp.") != std::string::npos)
                left = name;
        EXPECT_EQ(Expected(), Lookups());
        // Another user's folder at that name is no build's: it is left, and the look-ups
        // sweep nothing for it.
        box.Mkdir("/tmp/" + left);
        ASSERT_EQ(0, chown(box.Path("/tmp/" + left).c_str(), velmtest::kOtherUser, velmtest::kOtherUser));
        const int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(in, 0);
        ASSERT_GE(inotify_add_watch(in, box.Path("/tmp").c_str(), IN_CREATE), 0);
        EXPECT_EQ(Expected() + "left " + left + "\n", Lookups());
        char events[4096];
        EXPECT_LE(read(in, events, sizeof(events)), 0) << "a folder was made in /tmp";
        close(in);
        ASSERT_EQ(0, rmdir(box.Path("/tmp/" + left).c_str()));
    }
}

/* Killed before each of its steps, as a process is (a sample of the steps of a look-up that
 * rebuilds the user cache, and of a group rebuild, which rebuilds both), then the look-ups of
 * a user who logs in again. */
TEST_F(CacheCutSweep, AKilledRebuildLeavesOnlyTheNewAccounts)
{
    for (const char *road : {"user-get", "group-rebuild"}) {
        SCOPED_TRACE(road);
        const size_t steps = StepsOf(Road(road)).size();
        ASSERT_GT(steps, 10u);
        std::vector<size_t> all;
        for (size_t k = 1; k <= steps + 1; ++k)
            all.push_back(k);
        for (size_t k : velmtest::SweepSample(all, 4)) {
            KilledBefore(Road(road), k);
            EXPECT_EQ(Expected(), Lookups()) << "killed before step " << k << " of " << steps;
        }
    }
}

/* A set left of two builds whose rebuild then fails (a source the build needs is gone) is
 * not handed out: the look-ups fail rather than give the new Unix hash with the old NT hash,
 * and succeed once a later try of the rebuild does. */
TEST_F(CacheCutSweep, ASetOfTwoBuildsThatCannotBeRebuiltIsNotRead)
{
    const std::vector<std::string> steps = StepsOf(Road("user-get"));
    size_t smbMove = 0;
    for (size_t k = 0; k < steps.size() && !smbMove; ++k)
        if (steps[k] == "rename .db.user.smb.3810")
            smbMove = k + 1;
    ASSERT_NE(0u, smbMove);
    KilledBefore(Road("user-get"), smbMove);
    ASSERT_EQ(0, unlink(box.Path("/etc/velmappprivilege.conf").c_str()));
    UserHolder ann;
    EXPECT_EQ(-1, VELMUserGet("ann", &ann.p));
    char lm[33] = "", nt[33] = "";
    EXPECT_EQ(-1, VELMUserSmbHashGet("ann", lm, sizeof(lm), nt, sizeof(nt)));
    EXPECT_STRNE("0123456789ABCDEF0123456789ABCDEF", nt);
    EXPECT_TRUE(Logged("of two builds and could not be rebuilt"));
    // A rebuild that fails once (crossed by another process's, say) is tried again.
    const std::string appPriv = box.Path("/etc/velmappprivilege.conf");
    const int in = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(inotify_add_watch(in, box.Path("/tmp").c_str(), IN_DELETE | IN_ONLYDIR), 0);
    std::thread putBack([&] {
        alignas(struct inotify_event) char events[4096];
        for (bool first = true; first;) {
            struct pollfd p = {in, POLLIN, 0};
            const ssize_t n = poll(&p, 1, 20000) == 1 ? read(in, events, sizeof(events)) : -1;
            for (ssize_t at = 0; n > 0 && at < n && first;) {
                const struct inotify_event *ev = (const struct inotify_event *)(events + at);
                first = !(ev->len && strncmp(ev->name, ".db.user.tmp.", 13) == 0);
                at += (ssize_t)(sizeof(*ev) + ev->len);
            }
            if (n <= 0)
                break;
        }
        velmtest::WriteHostFile(appPriv, "ann:a\n");
    });
    UserHolder retried;
    EXPECT_EQ(0, VELMUserGet("ann", &retried.p));
    putBack.join();
    close(in);
    EXPECT_EQ(Expected(), Lookups());
    // A set of one build stays readable when its rebuild fails: the last good one is kept.
    ASSERT_EQ(0, unlink(box.Path("/etc/velmappprivilege.conf").c_str()));
    SetMtime("/etc/shadow", velmtest::kAccountsNow - 30);
    UserHolder again;
    EXPECT_EQ(0, VELMUserGet("ann", &again.p));
}

/* The power cut at each change of the caches' folder (with /tmp kept, as a board whose /tmp
 * is on a disk keeps it), then the same look-ups. */
TEST_F(CacheCutSweep, APowerCutRebuildLeavesOnlyTheNewAccounts)
{
    velmtest::PowerCut power(box.Path("/.powercut"), {});
    std::vector<std::string> env = power.Env();
    env.push_back("VELM_ROOT=" + box.Root());
    const std::vector<std::string> argv = {VELM_RUN_ROAD, std::to_string(velmtest::kAccountsNow), "user-get", "ann"};
    velmtest::CutRoad road;
    road.reset = [&] { Prepare(); };
    road.recover = [] {};
    // The sweep shows the files once before the first run: a look-up then would rebuild the
    // set itself and leave the run nothing to do.
    bool ran = false;
    road.run = [&] {
        ran = true;
        return velmtest::RunWithEnv(argv, env);
    };
    road.files = [&] { return ran ? Lookups() : std::string(); };
    road.sample = 4;
    const velmtest::CutSweepResult r =
        velmtest::SweepPowerCuts(power, box.Path("/.powercut"), {box.Path("/tmp/")}, road);
    EXPECT_EQ("", r.broken);
    EXPECT_EQ(Expected(), r.newFiles);
    EXPECT_GT(r.points, 10u);
}

}  // namespace
