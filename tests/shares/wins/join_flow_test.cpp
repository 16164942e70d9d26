// Joining and leaving a domain on a sandbox appliance: the ADS road, its give-ups falling
// back to NT4, the restore after a failed join, keepSamba, the "dirsvs" plugins, the
// 445/tcp check against a real listener and the detached list refresh. Each join runs in
// a child of its own network namespace, so that no name is ever asked of a real server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../services/support/netns.hpp"
#include "join_flow_fixture.hpp"
#include "platform/clock.h"
#include "velm/wins.h"
#include "vlib/error.h"
#include "vlib/log.h"

using velmtest::Join;
using velmtest::kKinit;
using velmtest::kNet;
using velmtest::kNmblookup;
using velmtest::kPassword;
using velmtest::kSambaScript;
using velmtest::NmbGroupLine;

namespace {

using velmtest::JoinFlow;
using velmtest::kSid;

// Follows one successful ADS join through its results: the files written, the state keys, the net
// calls, the plugin event and the service calls. The fixture starts as a plain workgroup server,
// so what is found afterwards comes from this join.
TEST_F(JoinFlow, AdsJoinMakesAMemberAndRefreshesTheListsInTheBackground)
{
    VELM_NEED_TESTPARM();
    // The domain is given in lower case, while smb.conf, krb5.conf and the plugin event are
    // expected to carry CORP.EXAMPLE.COM.
    VELMWINJOIN req = Request("corp.example.com");
    /* Given with its domain and realm, the user reaches the tools reduced to "admin". */
    char user[] = "CORP\\admin@corp.example.com";
    req.szUser = user;
    /* A controller entry with '_' does not refuse the join: it is never used. */
    strcpy(req.szPasswordServer, "dc_1");
    // Declares ret and ends the test as skipped when the machine refuses the network namespace.
    // The join runs in a child, so its effects are checked through the sandbox files, the recorded
    // calls and childLog_.
    RUN_OR_SKIP(ret, req);
    ASSERT_EQ(ret, 0) << childLog_;
    EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf").find("dc_1"), std::string::npos);
    for (const std::string &line : fakes.CallLines(kNet))
        EXPECT_EQ(line.find("dc_1"), std::string::npos) << line;
    std::map<std::string, std::string> global = SambaGlobals("/usr/velm/etc/smb.conf");
    EXPECT_EQ(global["security"], "ADS");
    EXPECT_EQ(global["realm"], "CORP.EXAMPLE.COM");
    EXPECT_EQ(global["workgroup"], "CORP");
    EXPECT_EQ(box.Read("/etc/nsswitch.conf"),
              "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\n");
    EXPECT_NE(box.Read("/etc/velminfo.conf").find("domainjoined=\"yes\""), std::string::npos);
    EXPECT_EQ(State("VELMWinJoin1"), "success");
    EXPECT_EQ(State("winstate_error"), "success");
    EXPECT_NE(box.Read("/etc/krb5.conf").find("default_realm = CORP.EXAMPLE.COM"), std::string::npos);
    EXPECT_TRUE(CalledNet("ads join -U admin -s "));
    EXPECT_FALSE(CalledNet("rpc join"));
    EXPECT_TRUE(CalledNet("setauthuser -U admin"));
    EXPECT_EQ(Events(), "dirsvs_join domain CORP.EXAMPLE.COM 0\n");
    // The list refresh outlives the join call. Waiting for it here completes the list of script
    // calls before Samba() is read: stop, start and at least the closing bkptdb, hence the minimum
    // of three below.
    EXPECT_TRUE(WaitBkptdb()) << "the detached child ends with its bkptdb call";
    const std::vector<std::string> samba = Samba();
    ASSERT_GE(samba.size(), 3u);
    EXPECT_EQ(samba[0], "stop");
    EXPECT_EQ(samba[1], "start");
    EXPECT_FALSE(box.Exists("/usr/velm/etc/smb.ads"));
    // CallLines and Stdin share the call index, so i pairs an argument line with the input of the
    // same call. The password must arrive there, followed by a line end, since
    // ExpectPasswordHidden rejects it among the arguments.
    for (size_t i = 0; i < fakes.CallLines(kNet).size(); i++) {
        const std::string line = fakes.CallLines(kNet)[i];
        if (line.rfind("ads join", 0) == 0 || line.rfind("setauthuser", 0) == 0) {
            EXPECT_EQ(fakes.Stdin(kNet, i), std::string(kPassword) + "\n") << line;
        }
    }
    EXPECT_EQ(fakes.Stdin(kKinit, 0), std::string(kPassword) + "\n");
    ExpectPasswordHidden();
    // ExpectPasswordHidden reads the fixture's own log capture; the text that came back from the
    // child is held in childLog_ and needs this separate check.
    EXPECT_EQ(childLog_.find(kPassword), std::string::npos);
}

/* Each way the ADS attempt gives up; the NT4 attempt then joins in the same call. */
TEST_F(JoinFlow, EveryAdsGiveUpFallsBackToNt4)
{
    VELM_NEED_TESTPARM();
    // One way to make the ADS attempt fail. The spoil function replaces the answers of a single
    // tool, and the loop runs it after the good answers are back in place, so a case does not
    // inherit the failure of the one before.
    struct GiveUp {
        const char *what;
        const char *domain;
        std::function<void()> spoil;
    } cases[] = {
        {"no realm", "CORP", [this] { AdsNet({{"ads info *", "", 1, ""}}); }},
        /* The two questions of the ADS attempt go unanswered, the NT4 attempt's is answered. */
        {"no NetBIOS name", "CORP.EXAMPLE.COM",
         [this] {
             // The count is kept in a file because each call of the fake is a new process. Calls 1
             // and 2 store 1 and 2 and exit without an answer; call 3 stores 3, passes the "-gt 2"
             // test and names CORP.
             fakes.Install(kNmblookup, {{"*", NmbGroupLine("CORP"), 0,
                                           "n=$(cat \"$FAKE_STATE/n\" 2>/dev/null || echo 0); n=$((n+1)); "
                                           "echo $n > \"$FAKE_STATE/n\"; [ $n -gt 2 ] || exit 0"}});
         }},
        {"Kerberos failure", "CORP.EXAMPLE.COM",
         [this] {
             fakes.Install(kKinit, {{"*", "", 1, "echo 'kinit: Password incorrect xx' >&2"}}, true);
         }},
        {"join failure", "CORP.EXAMPLE.COM", [this] { AdsNet({{"ads join *", "", 1, ""}}); }},
    };
    for (const GiveUp &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left the machine joined to CORP, so the configuration goes back to a
        // workgroup server before the next attempt.
        SmbConf("\tsecurity=user\n\tworkgroup=WORKGROUP\n\tnetbios name=NAS1\n");
        fakes.Install(kNmblookup, {{"-A *", NmbGroupLine("CORP"), 0, ""}});
        fakes.Install(kKinit, {}, true);
        AdsNet({});
        c.spoil();
        // Without this, the "rpc join" recorded by an earlier case would satisfy the CalledNet
        // check of this one.
        fakes.ClearCalls(kNet);
        box.Write("/var/log/winlock.state", "");
        VELMWINJOIN req = Request(c.domain);
        RUN_OR_SKIP(ret, req);
        EXPECT_EQ(ret, 0) << childLog_;
        EXPECT_TRUE(CalledNet("rpc join -U admin -s ")) << c.what;
        std::map<std::string, std::string> global = SambaGlobals("/usr/velm/etc/smb.conf");
        EXPECT_EQ(global["security"], "DOMAIN");
        // The ADS attempt may have set a realm before it gave up; "*" shows that none remains
        // after the NT4 join.
        EXPECT_EQ(global["realm"], "*");
        EXPECT_EQ(State("VELMWinJoin1"), "success");
        // The refresh of this case has to end before the next one replaces the fakes. Its calls
        // are then cleared, or the next WaitBkptdb would return at once on the old "bkptdb" line.
        EXPECT_TRUE(WaitBkptdb());
        fakes.ClearCalls(kSambaScript);
    }
}

// Makes both roads fail, ADS first and then NT4, and compares the files with copies taken before
// the run. The two rules stand ahead of the catch-all of AdsNet, which would otherwise let "rpc
// join" succeed.
TEST_F(JoinFlow, FailedJoinRestoresEveryFileByteForByte)
{
    const std::string smb = box.Read("/usr/velm/etc/smb.conf");
    const std::string wg = Private("workgroup"), users = Private("domain_user"),
                      groups = Private("domain_group");
    AdsNet({{"ads join *", "", 1, ""}, {"rpc join *", "", 1, ""}});
    RUN_OR_SKIP(ret, Request());
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), smb);
    EXPECT_EQ(Private("workgroup"), wg);
    EXPECT_EQ(Private("domain_user"), users);
    EXPECT_EQ(Private("domain_group"), groups);
    for (const char *bak : {"workgroup.bak", "domain_user.bak", "domain_group.bak"})
        EXPECT_FALSE(box.Exists(std::string("/usr/velm/etc/private/") + bak)) << bak;
    EXPECT_FALSE(box.Exists("/usr/velm/etc/smb.conf.bak"));
    EXPECT_EQ(State("winstate_error"), "join domain fail");
    EXPECT_TRUE(Samba().empty()) << "a failed join neither stops nor starts the file service";
    EXPECT_EQ(Events(), "");
    // WaitBkptdb would run into its time limit here, because a failed join makes no script call.
    // The detached work still has to end before the calls of kDcTest are compared.
    EXPECT_TRUE(WaitDetached(30));
    EXPECT_EQ(fakes.CallLines(velmtest::kDcTest), (std::vector<std::string>{"CORP CORP.EXAMPLE.COM"}));
    EXPECT_TRUE(ChildLogged("VELMWinJoin1(")) << childLog_;
}

TEST_F(JoinFlow, FreshControllerMustAnswerOn445)
{
    VELM_NEED_TESTPARM();
    const time_t now = PLATTimeNow();
    box.Write("/usr/velm/etc/private/domain_info",
              "ads:dc_name=127.0.0.1\nads:mtime=" + std::to_string(now) + "\n");
    RUN_OR_SKIP(ret, Request(), true);
    EXPECT_EQ(ret, 0) << childLog_;
    EXPECT_TRUE(WaitBkptdb());

    const std::string smb = "[global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n\tnetbios name=NAS1\n"
                            "[share]\n\tpath=/volume1/share\n";
    // The first join rewrote the configuration, so the second starts from a new one. Its [share]
    // section shows that a roll-back of [global] keeps the rest of the file.
    box.Write("/usr/velm/etc/smb.conf", smb);
    const std::map<std::string, std::string> before = SambaGlobals("/usr/velm/etc/smb.conf");
    box.Write("/var/log/winlock.state", "");
    // Run is called directly: the namespace was granted a moment ago, and a refusal now would give
    // -99 and fail the comparison with -1.
    int closed = Run(Request(), false);
    EXPECT_EQ(closed, -1);
    EXPECT_EQ(State("winstate_error"),
              "445/tcp is unreachable for DC. Please check the network and firewall settings.");
    EXPECT_TRUE(ChildLogged("445/tcp for DC [127.0.0.1] is unreachable.")) << childLog_;
    /* The keys the join had set are put back (a key roll-back writes [global] anew). */
    EXPECT_EQ(SambaGlobals("/usr/velm/etc/smb.conf"), before);
    EXPECT_NE(box.Read("/usr/velm/etc/smb.conf").find("[share]\n\tpath=/volume1/share\n"), std::string::npos);
    // The net calls were not cleared after the first join, so this holds for both joins of the
    // test.
    EXPECT_FALSE(CalledNet("rpc join")) << "an unreachable controller is no reason to try NT4";
}

// Runs a leave and then a join, both with keepSamba set, as the flag differs between them: the
// leave makes no script call, while the join still stops the service but does not start it again.
TEST_F(JoinFlow, KeepSambaLeavesTheServiceToTheCaller)
{
    SmbConf("\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n\tnetbios name=NAS1\n");
    box.Write("/etc/nsswitch.conf", "passwd: files winbind\nshadow: files winbind\ngroup: files winbind\n");
    /* The configuration upgrade's leave: an empty account, the service kept. */
    VELMWINJOIN leave = Request("WorkGroup");
    leave.join = 0;
    leave.keepSamba = 1;
    char empty[] = "";
    // An empty string is accepted here, while a null pointer for the user or the password is
    // refused, as BadRequestsChangeNothing shows.
    leave.szUser = empty;
    leave.szPassword = empty;
    RUN_OR_SKIP(ret, leave);
    ASSERT_EQ(ret, 0) << childLog_;
    EXPECT_TRUE(Samba().empty());
    EXPECT_EQ(box.Read("/etc/nsswitch.conf"), "passwd: files\nshadow: files\ngroup: files\n");
    // The request said "WorkGroup"; the name is stored in upper case.
    EXPECT_NE(box.Read("/usr/velm/etc/smb.conf").find("\tworkgroup=WORKGROUP\n"), std::string::npos);
    EXPECT_NE(box.Read("/usr/velm/etc/smb.conf").find("\tsecurity=user\n"), std::string::npos);
    EXPECT_NE(box.Read("/etc/velminfo.conf").find("domainjoined=\"no\""), std::string::npos);
    // The event names the realm that was left, not the workgroup given in the request.
    EXPECT_EQ(Events(), "dirsvs_leave domain CORP.EXAMPLE.COM 0\n");

    VELMWINJOIN join = Request();
    join.keepSamba = 1;
    RUN_OR_SKIP(joined, join);
    ASSERT_EQ(joined, 0) << childLog_;
    // The absence of "start" can be judged only once the detached child has made its last script
    // call.
    EXPECT_TRUE(WaitBkptdb());
    const std::vector<std::string> samba = Samba();
    ASSERT_FALSE(samba.empty());
    EXPECT_EQ(samba[0], "stop");
    for (const std::string &call : samba)
        EXPECT_NE(call, "start") << "a join with keepSamba stops the service and leaves it";
}

// Leaves an NT4-style membership with keepSamba unset. The exact list of two calls also shows that
// a leave, unlike a join, makes no "bkptdb" call, so there is nothing to wait for.
TEST_F(JoinFlow, LeaveWithoutKeepSambaStopsAndStartsTheService)
{
    SmbConf("\tsecurity=domain\n\tworkgroup=CORP\n\tnetbios name=NAS1\n");
    VELMWINJOIN leave = Request("WORKGROUP");
    leave.join = 0;
    RUN_OR_SKIP(ret, leave);
    ASSERT_EQ(ret, 0) << childLog_;
    EXPECT_EQ(Samba(), (std::vector<std::string>{"stop", "start"}));
    EXPECT_EQ(State("VELMWinJoin1"), "success");
}

// The plugins run on a change of domain SID, not on each join. In the first half wbinfo gives the
// same SID before and after; in the second the SID changes although the domain name and realm stay
// the same.
TEST_F(JoinFlow, RejoiningTheSameDomainRunsNoPlugin)
{
    SmbConf("\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n\tnetbios name=NAS1\n");
    RUN_OR_SKIP(ret, Request());
    ASSERT_EQ(ret, 0) << childLog_;
    EXPECT_EQ(Events(), "") << "same SID: no leave, no join";
    EXPECT_TRUE(WaitBkptdb());

    /* Another domain's SID: the old membership is left, the new one joined. */
    fakes.Install(velmtest::kWbinfo, {{"-D *", "Name : CORP\nSID : S-1-5-21-9-9-9\n", 0,
                                       "[ -f \"$FAKE_STATE/seen\" ] || { touch \"$FAKE_STATE/seen\"; "
                                       "echo 'SID : S-1-5-21-1-2-3'; exit 0; }"}});
    // Removes the first join's "bkptdb" line, so that the wait at the end is for the second join's
    // child.
    fakes.ClearCalls(kSambaScript);
    // The first wbinfo question finds no "seen" file, creates it and gets the SID ending in 1-2-3;
    // later questions get 9-9-9. The join therefore sees one domain before and another after.
    RUN_OR_SKIP(again, Request());
    ASSERT_EQ(again, 0) << childLog_;
    EXPECT_EQ(Events(), "dirsvs_leave domain CORP.EXAMPLE.COM 0\ndirsvs_join domain CORP.EXAMPLE.COM 0\n");
    EXPECT_TRUE(WaitBkptdb());
}

// Sends requests that must be refused with -1 and checks that smb.conf, the service and the domain
// tools stay untouched. Most go through Run; the last ones call VELMWinJoin1 in this process.
TEST_F(JoinFlow, BadRequestsChangeNothing)
{
    const std::string smb = box.Read("/usr/velm/etc/smb.conf");
    struct Bad {
        const char *what, *domain, *message;
        int join;
    } cases[] = {
        {"workgroup with a slash", "WORK/GROUP", "Invalid workgroup name.", 0},
        {"workgroup with a line end", "WORK\nGROUP", "Invalid workgroup name.", 0},
        {"domain with a line end", "CORP.COM\n[x]", "Error System.", 1},
        {"domain like an option", "-CORP", "Error System.", 1},
        {"empty domain", "", "Error System.", 1},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so the message read below comes from this request and not from
        // the one before.
        box.Write("/var/log/winlock.state", "");
        VELMWINJOIN req = Request(c.domain);
        req.join = c.join;
        RUN_OR_SKIP(ret, req);
        EXPECT_EQ(ret, -1);
        EXPECT_EQ(State("winstate_error"), c.message);
        EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), smb);
        EXPECT_TRUE(Samba().empty());
    }
    VELMWINJOIN req = Request();
    // Written into smb.conf, this value would add a "security=user" line of its own. Unlike the
    // "dc_1" of the ADS test, which is ignored, a line end refuses the join.
    strcpy(req.szPasswordServer, "dc1\n\tsecurity=user");
    RUN_OR_SKIP(listRet, req);
    EXPECT_EQ(listRet, -1);
    req = Request();
    req.szPassword = nullptr;
    RUN_OR_SKIP(noPassword, req);
    EXPECT_EQ(noPassword, -1);
    /* The password typed after the user, as the join tool would read it ("user%password"). */
    const std::string user = std::string("admin%") + kPassword;
    // Each bad field is tried on a new request, so the refusal cannot come from the field spoiled
    // before.
    req = Request();
    req.szUser = const_cast<char *>(user.c_str());
    RUN_OR_SKIP(splitUser, req);
    EXPECT_EQ(splitUser, -1);
    // No call was cleared since the test began, so this covers the table and the three requests
    // after it.
    EXPECT_TRUE(fakes.CallLines(kNet).empty() && fakes.CallLines(kKinit).empty());
    ExpectPasswordHidden();
    /* A leave asks for its account too (an empty one is the upgrade's). */
    for (bool noUser : {true, false}) {
        // The first pass nulls the user and keeps the password, the second does the reverse.
        req = Request("WORKGROUP");
        req.join = 0;
        (noUser ? req.szUser : req.szPassword) = nullptr;
        // The error code belongs to the process. It is cleared so that an older value cannot pass
        // for this one, and the call is made here because a code set in Run's child would not be
        // seen.
        VLIBCErrSet(0);
        EXPECT_EQ(VELMWinJoin1(&req), -1) << noUser;  // refused before any network use
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << noUser;
        EXPECT_TRUE(Samba().empty()) << noUser;
        EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), smb) << noUser;
    }
    box.Write("/var/log/winlock.state", "");
    // Run takes its request by value, so a null pointer can be passed only by a direct call.
    EXPECT_EQ(VELMWinJoin1(nullptr), -1);
    EXPECT_EQ(State("winstate_error"), "Error System.");
    EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), smb);
    EXPECT_TRUE(fakes.CallLines(kNet).empty());
}

}  // namespace

namespace {

/* A member of OLD joins CORP while winbindd answers only from its fourth question: the
 * lists of OLD go, and the trusted-domain list is built once the domain answers. */
TEST_F(JoinFlow, AJoinOfAnotherDomainLeavesNoListOfTheDomainLeft)
{
    SmbConf("\tsecurity=ads\n\trealm=OLD.EXAMPLE.COM\n\tworkgroup=OLD\n\tnetbios name=NAS1\n");
    const std::string priv = "/usr/velm/etc/private/";
    for (const char *name : {"domain_list", "domain_user.OLD", "domain_group.OLD", ".db.domain_user",
                             ".db.domain_group", ".db.domain_group-journal"})
        box.Write(priv + name, "of OLD\n");
    // This file is not one of the lists of the domain left, and must survive the join.
    box.Write(priv + "domain_group_member", "kept\n");
    // The count grows with each "-e --verbose" question: 1, 2 and 3 exit with status 1, and 4
    // passes "-gt 3" and gets the answer. The plain "-e" rule has no such delay.
    const std::string counter = "n=$(cat \"$FAKE_STATE/e\" 2>/dev/null || echo 0); n=$((n+1)); "
                                "echo $n > \"$FAKE_STATE/e\"; [ $n -gt 3 ] || exit 1";
    fakes.Install(velmtest::kWbinfo,
                  {{"-D *", std::string("Name : CORP\nSID : ") + kSid + "\n", 0,
                    "[ -f \"$FAKE_STATE/seen\" ] || { touch \"$FAKE_STATE/seen\"; "
                    "printf 'Name : OLD\\nSID : S-1-5-21-9-9-9\\n'; exit 0; }"},
                   {"-e --verbose", "CORP.EXAMPLE.COM=CORP\n[CORP]\nFQDN=corp.example.com\n", 0, counter},
                   {"-e", "CORP\n", 0, ""}});
    RUN_OR_SKIP(ret, Request());
    ASSERT_EQ(ret, 0) << childLog_;
    // The trusted-domain list is complete only after the background work, which has to ask again
    // until winbindd answers.
    EXPECT_TRUE(WaitBkptdb());
    EXPECT_NE(Private("domain_list").find("CORP"), std::string::npos) << Private("domain_list");
    EXPECT_EQ(Private("domain_list").find("OLD"), std::string::npos) << Private("domain_list");
    // A file of the same name may exist again with new content, so the check fails only where the
    // old text is still in place.
    for (const char *name : {"domain_user.OLD", "domain_group.OLD", ".db.domain_user", ".db.domain_group",
                             ".db.domain_group-journal"})
        EXPECT_FALSE(box.Exists(priv + name) && box.Read(priv + name) == "of OLD\n") << name;
    EXPECT_EQ(Private("domain_group_member"), "kept\n");
    // The leave comes first and carries the old realm, the join follows with the new one.
    EXPECT_EQ(Events(), "dirsvs_leave domain OLD.EXAMPLE.COM 0\ndirsvs_join domain CORP.EXAMPLE.COM 0\n");
}

}  // namespace
