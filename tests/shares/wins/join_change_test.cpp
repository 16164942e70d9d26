// A join or leave changes krb5.conf, nsswitch.conf, the controller files and smb.conf's
// [global] keys as one set: whatever step fails (a tool, the file service, a lock another
// holder keeps), and wherever power is cut, the files end all old or all new, the result
// says which, and what another writer added to smb.conf meanwhile stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../services/support/netns.hpp"
#include "cut_sweep.hpp"
#include "files_fork.hpp"
#include "join_flow_fixture.hpp"
#include "platform/clock.h"
#include "powercut.hpp"
#include "vlib/changeset.h"
#include "vlib/filelock.h"
#include "vlib/sections.hpp"

namespace {

namespace fs = std::filesystem;
using velmtest::FakeRule;
using velmtest::kNet;
using velmtest::kSambaScript;

constexpr unsigned kLockSmbEx = 0x40 | VLIB_FILE_LOCK_EX;
constexpr unsigned kLockWinEx = 0x4000 | VLIB_FILE_LOCK_EX;
constexpr unsigned kLockVelminfo = VLIB_LOCK_VELMINFO;
constexpr const char *kJournal = "/usr/velm/etc/.join.journal";

/* The files of the change, besides smb.conf. */
const char *const kWhole[] = {"/etc/krb5.conf", "/etc/nsswitch.conf", "/usr/velm/etc/private/workgroup",
                              "/usr/velm/etc/private/kdc_ip", "/usr/velm/etc/private/pdc_ip",
                              "/usr/velm/etc/private/adsinfo"};
constexpr const char *kSmb = "/usr/velm/etc/smb.conf";

class JoinChanges : public velmtest::JoinFlow {
protected:
    JoinChanges()
    {
        box.Write("/etc/krb5.conf", "[libdefaults]\n\tdefault_realm = OLD.REALM\n");
        box.Write("/usr/velm/etc/private/kdc_ip", "10.9.9.9:389\n");
        box.Write("/usr/velm/etc/private/pdc_ip", "10.9.9.8\n");
        box.Write("/usr/velm/etc/private/adsinfo", "Realm: OLD.REALM\n");
        box.Write("/etc/nsswitch.conf", "passwd: files # local\nshadow: files\ngroup: files\n");
    }

    /* The sections of smb.conf with their keys, as the library reads them: a put-back rewrites
     * only [global]'s keys. A key of [global] named skip is left out. */
    std::string SmbSections(const std::string &skip = "") const
    {
        std::map<std::string, vlib::HashHolder> sections;
        if (vlib::FileSectionsRead(box.Path(kSmb).c_str(), 1024, sections) != 0)
            return "unreadable";
        std::string text;
        for (auto &s : sections) {
            std::map<std::string, std::string> keys;
            PVLIB_SZLIST names = VLIBCSzListAlloc(512);
            VLIBCSzHashEnumKey(s.second.p, &names);
            for (int i = 0; i < names->nItem; ++i)
                if (s.first != "global" || VLIBCSzListGet(names, i) != skip)
                    keys[VLIBCSzListGet(names, i)] = VLIBCSzHashGetValue(s.second.p, VLIBCSzListGet(names, i));
            VLIBCSzListFree(names);
            text += "[" + s.first + "]";
            for (const auto &kv : keys)
                text += " " + kv.first + "=" + kv.second;
            text += "\n";
        }
        return text;
    }

    /* Every file of the change, and any temporary file or journal a change left. */
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (const char *abs : kWhole)
            files[abs] = box.Exists(abs) ? box.Read(abs) : "(none)";
        files[kSmb] = SmbSections();
        for (const char *dir : {"/etc", "/usr/velm/etc", "/usr/velm/etc/private"}) {
            for (const auto &e : fs::directory_iterator(box.Path(dir))) {
                const std::string name = e.path().filename();
                const std::string abs = std::string(dir) + "/" + name;
                for (const char *watched : kWhole)
                    if (abs.rfind(std::string(watched) + ".", 0) == 0)
                        files["left " + abs] = "";
                if (abs.rfind(std::string(kSmb) + ".", 0) == 0 || abs.rfind(kJournal, 0) == 0)
                    files["left " + abs] = "";
            }
        }
        return files;
    }

    /* The file service's script stops it and is gone for the start. */
    void NoStartAfterStop() { fakes.Install(kSambaScript, {{"stop", "", 0, "rm -f \"$0\""}}); }

    /* Runs the request as Run does, its process number where Kill finds it: -98 when it
     * was killed, -99 when the machine refuses the namespace. */
    int RunMayBeKilled(VELMWINJOIN req)
    {
        const std::string pidFile = box.Path("/join.pid");
        std::string out, why;
        bool ran = velmtest::RunInNamespaces(CLONE_NEWNET, [&] {
            FILE *fp = fopen(pidFile.c_str(), "w");
            fprintf(fp, "%d\n", (int)getpid());
            fclose(fp);
            return std::to_string(VELMWinJoin1(&req));
        }, out, why);
        if (!ran)
            why_ = why;
        return ran ? atoi(out.c_str()) : why == "the child reported nothing" ? -98 : -99;
    }
    /* A fake's snippet that kills the running join or leave, the first time it runs. */
    std::string Kill() const
    {
        const std::string once = box.Path("/killed");
        return "[ -f " + once + " ] || { touch " + once + "; kill -9 $(cat " + box.Path("/join.pid") + "); exit 0; }";
    }
    /* The "dirsvs" plugin of event, running snippet before it records its event. */
    void Plugin(const std::string &event, const std::string &snippet = "")
    {
        box.Script("/usr/libexec/" + event + "/note",
                   "if [ \"$1\" = --sdk-mod-ver ]; then printf '1.0\\n'; exit 0; fi\n" + snippet +
                       "\necho \"" + event + " $TYPE $DOMAIN $RESULT\" >> " + box.Path("/events") + "\n");
    }

    /* The tools answering, but for what spoil changes; a join of CORP or a leave. */
    VELMWINJOIN Prepared(bool join, const std::function<void()> &spoil)
    {
        fakes.Install(kSambaScript);
        AdsNet({});
        Plugin("dirsvs_leave");
        spoil();
        VELMWINJOIN req = Request(join ? "CORP.EXAMPLE.COM" : "WORKGROUP");
        req.join = join;
        return req;
    }

    /* The controller fresh in the domain information, which answers on no port. */
    void SilentController()
    {
        box.Write("/usr/velm/etc/private/domain_info",
                  "ads:dc_name=127.0.0.1\nads:mtime=" + std::to_string(PLATTimeNow()) + "\n");
    }
};

std::string Diff(const std::map<std::string, std::string> &a, const std::map<std::string, std::string> &b)
{
    std::string out;
    for (const auto &kv : a)
        if (!b.count(kv.first) || b.at(kv.first) != kv.second)
            out += "\n  " + kv.first + ": [" + kv.second + "] / [" + (b.count(kv.first) ? b.at(kv.first) : "-") + "]";
    for (const auto &kv : b)
        if (!a.count(kv.first))
            out += "\n  +" + kv.first;
    return out;
}

TEST_F(JoinChanges, AJoinThatIsMadeChangesEveryFile)
{
    const auto old = Files();
    RUN_OR_SKIP(ret, Request());
    ASSERT_EQ(ret, 0) << childLog_;
    EXPECT_TRUE(WaitBkptdb());
    const auto now = Files();
    /* pdc_ip is the NT4 attempt's; adsinfo is asked for only a realm the domain does not name. */
    for (const char *abs : {"/etc/krb5.conf", "/etc/nsswitch.conf", "/usr/velm/etc/private/workgroup",
                            "/usr/velm/etc/private/kdc_ip"})
        EXPECT_NE(now.at(abs), old.at(abs)) << abs;
    EXPECT_NE(now.at("/etc/krb5.conf").find("default_realm = CORP.EXAMPLE.COM"), std::string::npos);
    EXPECT_EQ(now.at("/etc/nsswitch.conf"),
              "passwd: files winbind ldap # local\nshadow: files winbind ldap\ngroup: files winbind ldap\n");
    EXPECT_NE(now.at(kSmb).find("security=ads"), std::string::npos);
    EXPECT_EQ(Diff(now, old).find("left "), std::string::npos) << Diff(now, old);
}

/* Each step of a join failing after files were changed: every file as it was. */
TEST_F(JoinChanges, AJoinThatFailsAtAnyStepPutsEveryFileBack)
{
    struct Case {
        const char *what;
        std::function<void()> spoil;
        const char *error;  // the state file's first error
    } cases[] = {
        {"the Kerberos login and the NT4 join fail",
         [this] {
             fakes.Install(velmtest::kKinit, {{"*", "", 1, "echo 'kinit: Password incorrect xx' >&2"}}, true);
             AdsNet({{"rpc join *", "", 1, ""}});
         },
         "kinit: Password incorrect"},
        /* The join tool takes its time and fails; another writer adds a share meanwhile. */
        {"both join tools fail while another writer adds a share",
         [this] {
             const std::string add = "[ -f \"$FAKE_STATE/added\" ] || { touch \"$FAKE_STATE/added\"; "
                                     "printf '[newshare]\\n\\tpath=/volume1/newshare\\n' >> " + box.Path(kSmb) + "; }";
             AdsNet({{"ads join *", "", 1, add}, {"rpc join *", "", 1, ""}});
         },
         "join domain fail"},
        {"the fresh controller does not answer on 445/tcp after [global] was set",
         [this] { SilentController(); },
         "445/tcp is unreachable for DC. Please check the network and firewall settings."},
        {"the file service does not stop", [this] { fs::remove(box.Path(kSambaScript)); }, "Error System."},
        {"the file service does not start on the new files", [this] { NoStartAfterStop(); }, "Error System."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        box.Write("/var/log/winlock.state", "");
        fakes.Install(velmtest::kKinit, {}, true);
        fakes.Install(kSambaScript);
        AdsNet({});
        fs::remove(box.Path("/usr/velm/etc/private/domain_info"));
        c.spoil();
        auto old = Files();
        RUN_OR_SKIP(ret, Request());
        EXPECT_EQ(ret, -1);
        EXPECT_TRUE(WaitDetached(30));
        auto after = Files();
        if (strstr(c.what, "another writer")) {
            EXPECT_NE(after.at(kSmb).find("[newshare] path=/volume1/newshare"), std::string::npos)
                << "the share another writer added stays";
            old[kSmb] = SmbSections();
        }
        EXPECT_EQ(after, old) << Diff(after, old);
        EXPECT_EQ(State("winstate_error").rfind(c.error, 0), 0u) << State("winstate_error");
        EXPECT_EQ(box.Read("/etc/velminfo.conf").find("domainjoined=\"yes\""), std::string::npos);
        SmbConf("\tsecurity=user\n\tworkgroup=WORKGROUP\n\tnetbios name=NAS1\n");
    }
}

/* [global] as the file server reads it: a continued setting, a comment and a key in another
 * spelling. A join changes only its keys (the other spelling replaced once); a failed one
 * gives back every parameter the file server read before. */
TEST_F(JoinChanges, TheGlobalKeysChangeAndComeBackAsTheFileServerReadsThem)
{
    VELM_NEED_TESTPARM();
    const std::string global = "\tsecurity = user\n\tWork Group = OLDWG\n\tnetbios name=NAS1\n"
                               "\thosts deny = 10.1.0.0/16 \\\n\t\t10.2.0.0/16\n\t# a comment\n"
                               "\tserver string = nas\n";
    for (bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "a join that fails after [global] changed" : "a join that is made");
        SmbConf(global);
        fs::remove(box.Path("/usr/velm/etc/private/domain_info"));
        if (fail)
            SilentController();
        const auto before = SambaGlobals(kSmb);
        ASSERT_EQ(before.at("hosts deny"), "10.1.0.0/16 10.2.0.0/16");
        RUN_OR_SKIP(ret, Request());
        EXPECT_EQ(ret, fail ? -1 : 0) << childLog_;
        EXPECT_TRUE(fail ? WaitDetached(30) : WaitBkptdb());
        auto after = SambaGlobals(kSmb);
        const std::string text = box.Read(kSmb);
        EXPECT_NE(text.find("\thosts deny = 10.1.0.0/16 \\\n\t\t10.2.0.0/16\n\t# a comment\n"), std::string::npos)
            << text;
        if (fail) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(after.at("workgroup"), "CORP");
        EXPECT_EQ(after.at("security"), "ADS");
        EXPECT_EQ(after.at("hosts deny"), "10.1.0.0/16 10.2.0.0/16");
        EXPECT_EQ(after.at("server string"), "nas");
        EXPECT_EQ(text.find("Work Group"), std::string::npos) << "one workgroup setting: " << text;
    }
}

/* Another holder keeps a lock the join needs: nothing is changed, and the user interface is
 * told. */
TEST_F(JoinChanges, ALockHeldByAnotherLeavesEveryFile)
{
    for (unsigned request : {kLockSmbEx, kLockWinEx}) {
        SCOPED_TRACE(request);
        box.Write("/var/log/winlock.state", "");
        const auto old = Files();
        fakes.ClearCalls(kNet);
        int ret;
        {
            velmtest::LockHolder other(request);
            ASSERT_TRUE(other.Held());
            ret = Run(Request());
        }
        if (ret == -99)
            GTEST_SKIP() << "network namespace refused: " << why_;
        EXPECT_EQ(ret, -1);
        EXPECT_TRUE(WaitDetached(30));
        EXPECT_EQ(Files(), old) << Diff(Files(), old);
        EXPECT_EQ(State("winstate_error"), "Error System.");
        if (request == kLockWinEx) {
            EXPECT_TRUE(fakes.CallLines(kNet).empty()) << "no tool runs while another change holds the files";
        }
    }
}

/* A leave whose [global] rewrite cannot have smb.conf's lock, or whose file service does not
 * start again: nsswitch.conf is put back too, and the box stays a member. */
TEST_F(JoinChanges, ALeaveThatFailsPutsEveryFileBack)
{
    SmbConf("\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n\tnetbios name=NAS1\n");
    box.Write("/etc/nsswitch.conf", "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\n");
    VELMWINJOIN leave = Request("WORKGROUP");
    leave.join = 0;
    for (bool lockHeld : {true, false}) {
        SCOPED_TRACE(lockHeld ? "smb.conf's lock held by another" : "the file service does not start");
        box.Write("/var/log/winlock.state", "");
        fakes.Install(kSambaScript);
        if (!lockHeld)
            NoStartAfterStop();
        const auto old = Files();
        int ret;
        {
            std::unique_ptr<velmtest::LockHolder> other;
            if (lockHeld)
                other = std::make_unique<velmtest::LockHolder>(kLockSmbEx);
            ASSERT_TRUE(!other || other->Held());
            ret = Run(leave);
        }
        if (ret == -99)
            GTEST_SKIP() << "network namespace refused: " << why_;
        EXPECT_EQ(ret, -1);
        EXPECT_TRUE(WaitDetached(30));
        EXPECT_EQ(Files(), old) << Diff(Files(), old);
        EXPECT_EQ(State("winstate_error"), "Error System.");
    }
    fakes.Install(kSambaScript);
    RUN_OR_SKIP(left, leave);
    ASSERT_EQ(left, 0) << childLog_;
    EXPECT_EQ(box.Read("/etc/nsswitch.conf"), "passwd: files\nshadow: files\ngroup: files\n");
    EXPECT_NE(SmbSections().find("security=user"), std::string::npos);
}

/* A failure before any step reported one still tells the user interface. */
TEST_F(JoinChanges, EveryFailureEndsTheStateFile)
{
    SmbConf("\tworkgroup=WORKGROUP\n");
    box.Write("/var/log/winlock.state", "");
    RUN_OR_SKIP(ret, Request());
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(State("winstate_error"), "Error System.");
    EXPECT_EQ(State("VELMWinJoin1"), "Error System.");
}

/* The power cut, before any change of a file of the join (and after the last): once the next
 * change (or the recovery) has run, the files are all old or all new. */
TEST_F(JoinChanges, APowerCutAnywhereEndsAllOldOrAllNew)
{
    std::map<std::string, std::string> oldFiles;
    for (const char *abs : kWhole)
        if (box.Exists(abs))
            oldFiles[abs] = box.Read(abs);
    const std::string oldSmb = box.Read(kSmb);
    auto reset = [&] {
        for (const char *abs : kWhole)
            oldFiles.count(abs) ? box.Write(abs, oldFiles[abs]) : (void)fs::remove(box.Path(abs));
        box.Write(kSmb, oldSmb);
        box.Write("/var/log/winlock.state", "");
        fs::remove(box.Path("/usr/velm/etc/.join.finish"));
    };
    velmtest::PowerCut power(box.Path("/.powercut"), {});
    std::vector<std::string> env = power.Env();
    env.push_back("VELM_ROOT=" + box.Root());
    const std::vector<std::string> argv = {VELM_RUN_ROAD, std::to_string(PLATTimeNow()), "join", "CORP.EXAMPLE.COM",
                                           "admin", velmtest::kPassword};
    std::vector<std::string> watched = {box.Path(kSmb), box.Path(kJournal)};
    for (const char *abs : kWhole)
        watched.push_back(box.Path(abs));
    bool refused = false;
    velmtest::CutRoad road;
    road.reset = reset;
    road.run = [&] {
        int rc = velmtest::RunWithEnv(argv, env);
        refused = refused || rc == 3;
        EXPECT_TRUE(WaitDetached(30));
        return rc;
    };
    road.recover = [&] {
        EXPECT_GE(VLIBCChangeSetRecover(box.Path(kJournal).c_str(), kLockWinEx | VLIB_FILE_LOCK_NB, 1), 0);
    };
    /* "admin users" is set once the join has committed, a step whose failure the join only
     * logs: a cut before it leaves a member without it, as that failure does. */
    road.files = [&] {
        auto files = Files();
        files[kSmb] = SmbSections("admin users");
        std::string text;
        for (const auto &kv : files)
            text += kv.first + ": " + kv.second + "\n";
        return text;
    };
    velmtest::CutSweepResult r = velmtest::SweepPowerCuts(power, box.Path("/.powercut"), watched, road);
    if (refused)
        GTEST_SKIP() << "network namespace refused";
    fprintf(stderr, "join power-cut sweep: %zu points, %zu end old, %zu end new\n", r.points, r.olds, r.news);
    EXPECT_EQ(r.broken, "") << "old:\n" << r.oldFiles;
    EXPECT_NE(r.oldFiles, r.newFiles);
    EXPECT_GT(r.points, 10u);
    EXPECT_GT(r.olds, 0u);
    EXPECT_GT(r.news, 0u);
    // A cut once the join has reported success takes none of its writes, the last one too.
    reset();
    power.Forget();
    ASSERT_EQ(road.run(), 0);
    power.Cut();
    road.recover();
    EXPECT_NE(SmbSections(), SmbSections("admin users")) << "admin users lost to the cut";
}

/* A join or leave killed at a step, then the next call: a change killed before it was made
 * is put back before the next call reads the membership, and one killed after it was made
 * is finished by the next call (the plugins told, the membership recorded), whatever that
 * call does then. */
TEST_F(JoinChanges, AJoinOrLeaveKilledAtAnyStepIsPutBackOrFinishedByTheNext)
{
    const std::string member = "\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n\tnetbios name=NAS1\n";
    const std::string workgroup = "\tsecurity=user\n\tworkgroup=WORKGROUP\n\tnetbios name=NAS1\n";
    const char *const joinEvent = "dirsvs_join domain CORP.EXAMPLE.COM 0\n";
    const char *const leaveEvent = "dirsvs_leave domain CORP.EXAMPLE.COM 0\n";
    struct Case {
        const char *what;
        bool member, join;  // the state before, the call killed
        std::function<void()> kill;
        bool thenJoin;
        std::function<void()> spoilThen;
        int thenRet;
        std::string events;
        const char *joined;  // "domainjoined" at the end
    } cases[] = {
        {"a join killed as the file service stops, then a leave", false, true,
         [&] { fakes.Install(kSambaScript, {{"stop", "", 0, Kill()}}); }, false, [] {}, 0, "", "no"},
        {"a join killed as the file service stops, then the same join", false, true,
         [&] { fakes.Install(kSambaScript, {{"stop", "", 0, Kill()}}); }, true, [] {}, 0, joinEvent, "yes"},
        {"a join killed once made, then a leave that fails", false, true,
         [&] { AdsNet({{"setauthuser *", "", 0, Kill()}}); }, false,
         [&] { NoStartAfterStop(); }, -1, joinEvent, "yes"},
        {"a leave killed as the file service stops, then the leave again", true, false,
         [&] { fakes.Install(kSambaScript, {{"stop", "", 0, Kill()}}); }, false, [] {}, 0, leaveEvent, "no"},
        {"a leave killed once made, in its plugin, then the leave again", true, false,
         [&] { Plugin("dirsvs_leave", Kill()); }, false, [] {}, 0, leaveEvent, "no"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SmbConf(c.member ? member : workgroup);
        box.Write("/etc/velminfo.conf", "ldapbinded=\"no\"\nrunsamba=\"yes\"\n");
        box.Write("/events", "");
        fs::remove(box.Path("/killed"));
        int killed = RunMayBeKilled(Prepared(c.join, c.kill));
        if (killed == -99)
            GTEST_SKIP() << "network namespace refused: " << why_;
        ASSERT_EQ(killed, -98) << "the call was killed";
        EXPECT_TRUE(WaitDetached(30));
        EXPECT_EQ(Events(), "");

        RUN_OR_SKIP(ret, Prepared(c.thenJoin, c.spoilThen));
        EXPECT_EQ(ret, c.thenRet) << childLog_;
        EXPECT_TRUE(WaitDetached(30));
        EXPECT_EQ(Events(), c.events);
        const std::string info = box.Read("/etc/velminfo.conf");
        EXPECT_NE(info.find(std::string("domainjoined=\"") + c.joined + "\""), std::string::npos) << info;
        if (strcmp(c.joined, "yes") == 0) {
            EXPECT_NE(box.Read(kSmb).find("admin users="), std::string::npos);
        }
        EXPECT_FALSE(box.Exists("/usr/velm/etc/.join.finish"));
    }
}

/* A made join or leave whose membership settings ("domainjoined", "admin users") cannot be
 * written, the settings lock held by a reader: no success, and the next call writes them,
 * without telling the plugins again. */
TEST_F(JoinChanges, AMembershipTheSettingsDoNotRecordIsNoSuccessAndTheNextCallFinishesIt)
{
    const std::string member = "\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n\tnetbios name=NAS1\n";
    const std::string workgroup = "\tsecurity=user\n\tworkgroup=WORKGROUP\n\tnetbios name=NAS1\n";
    const struct {
        const char *what;
        bool join;
        const char *before, *after, *event;
    } cases[] = {
        {"a join, then the same join", true, "no", "yes", "dirsvs_join domain CORP.EXAMPLE.COM 0\n"},
        {"a leave, then the leave again", false, "yes", "no", "dirsvs_leave domain CORP.EXAMPLE.COM 0\n"},
    };
    ASSERT_EQ(VLIBCFileLock(kLockVelminfo | VLIB_FILE_LOCK_SH, 1), 0);  // makes the lock file
    VLIBCFileUnlock(kLockVelminfo);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SmbConf(c.join ? workgroup : member);
        box.Write("/etc/velminfo.conf", std::string("ldapbinded=\"no\"\nrunsamba=\"yes\"\ndomainjoined=\"") +
                                            c.before + "\"\n");
        box.Write("/events", "");
        Plugin("dirsvs_leave");
        auto Call = [&] {
            VELMWINJOIN req = Request(c.join ? "CORP.EXAMPLE.COM" : "WORKGROUP");
            req.join = c.join;
            return req;
        };
        int fd = open(box.Path("/tmp/lock/lock_velminfo").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_SH), 0);
        RUN_OR_SKIP(held, Call());
        close(fd);
        EXPECT_EQ(held, -1) << childLog_;
        EXPECT_EQ(State("winstate_error"), "Error System.");
        EXPECT_TRUE(WaitDetached(30));
        EXPECT_EQ(Events(), c.event);
        EXPECT_NE(box.Read("/etc/velminfo.conf").find(std::string("domainjoined=\"") + c.before), std::string::npos);
        EXPECT_TRUE(box.Exists("/usr/velm/etc/.join.finish"));

        box.Write("/var/log/winlock.state", "");
        RUN_OR_SKIP(ret, Call());
        EXPECT_EQ(ret, 0) << childLog_;
        EXPECT_TRUE(WaitDetached(30));
        EXPECT_EQ(Events(), c.event) << "the plugins are told once";
        EXPECT_NE(box.Read("/etc/velminfo.conf").find(std::string("domainjoined=\"") + c.after), std::string::npos);
        EXPECT_EQ(box.Read(kSmb).find("admin users=") != std::string::npos, c.join);
        EXPECT_FALSE(box.Exists("/usr/velm/etc/.join.finish"));
    }
}

/* A made join cut off before its plugins ran, then a leave that fails while the settings
 * lock is held: that leave tells the plugins of the join and puts its own change back; the
 * next leave must not tell them of the join again. */
TEST_F(JoinChanges, PluginsToldByACallThatIsPutBackAreNotToldAgain)
{
    const std::string workgroup = "\tsecurity=user\n\tworkgroup=WORKGROUP\n\tnetbios name=NAS1\n";
    SmbConf(workgroup);
    box.Write("/etc/velminfo.conf", "ldapbinded=\"no\"\nrunsamba=\"yes\"\n");
    box.Write("/events", "");
    fs::remove(box.Path("/killed"));
    ASSERT_EQ(VLIBCFileLock(kLockVelminfo | VLIB_FILE_LOCK_SH, 1), 0);  // makes the lock file
    VLIBCFileUnlock(kLockVelminfo);
    int killed = RunMayBeKilled(Prepared(true, [&] { AdsNet({{"setauthuser *", "", 0, Kill()}}); }));
    if (killed == -99)
        GTEST_SKIP() << "network namespace refused: " << why_;
    ASSERT_EQ(killed, -98) << "the join was killed once made";
    EXPECT_TRUE(WaitDetached(30));

    int fd = open(box.Path("/tmp/lock/lock_velminfo").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    RUN_OR_SKIP(failed, Prepared(false, [&] { NoStartAfterStop(); }));
    close(fd);
    EXPECT_EQ(failed, -1) << childLog_;
    EXPECT_TRUE(WaitDetached(30));
    EXPECT_EQ(Events(), "dirsvs_join domain CORP.EXAMPLE.COM 0\n");

    RUN_OR_SKIP(ret, Prepared(false, [] {}));
    EXPECT_EQ(ret, 0) << childLog_;
    EXPECT_TRUE(WaitDetached(30));
    EXPECT_EQ(Events(), "dirsvs_join domain CORP.EXAMPLE.COM 0\ndirsvs_leave domain CORP.EXAMPLE.COM 0\n");
    EXPECT_NE(box.Read("/etc/velminfo.conf").find("domainjoined=\"no\""), std::string::npos);
    EXPECT_FALSE(box.Exists("/usr/velm/etc/.join.finish"));
}

}  // namespace
