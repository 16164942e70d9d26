// The steps of a domain join: the state file, the domain's NetBIOS name from nmblookup,
// the [global] rewrite (read back with testparm), the join tool on smb.ads, the Kerberos
// configuration and login, and the stored account. The password reaches the tools on
// their standard input only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "join_fixture.hpp"
#include "velm/net.h"
#include "velm/share.h"
#include "velm/wins.h"
#include "vlib/error.h"

using velmtest::Join;
using velmtest::kKinit;
using velmtest::kNet;
using velmtest::kNmblookup;
using velmtest::kPassword;
using velmtest::kTestparm;
using velmtest::NmbGroupLine;

namespace {


// Drives the steps of a domain join one by one against a sandboxed file tree, with fake
// command-line tools that record their arguments and standard input and give scripted answers. A
// test usually seeds smb.conf and the private files, fills a VELMWINJOIN request, calls a step,
// then checks the return code, the state file, the log, the tool calls and the files written. The
// steps feed one another through the request and the private files: the NetBIOS name found by one
// is stored in "workgroup" and used by the [global] rewrite. The state file is shared by the steps
// and holds on to the first error, so tests that look at a later error empty it first. Recorded
// calls pile up in the same way and are cleared before a new count.
TEST_F(Join, StateFileKeepsTheFirstErrorAfterAStart)
{
    ASSERT_EQ(VELMWinState1Set("VELMWinJoin1", "start"), 0);
    EXPECT_EQ(State("winstate_error"), "start");
    ASSERT_EQ(VELMWinState1Set("WINICheckAndJoinDomain", "join domain fail"), 0);
    // A later error is stored under its own function's key, but winstate_func and winstate_error
    // stay with the first one, because their value is no longer "start".
    ASSERT_EQ(VELMWinState1Set("WINIDoKrb5Login", "Error System."), 0);
    EXPECT_EQ(State("WINIDoKrb5Login"), "Error System.");
    EXPECT_EQ(State("winstate_func"), "WINICheckAndJoinDomain");
    EXPECT_EQ(State("winstate_error"), "join domain fail");
    ASSERT_EQ(VELMWinState1Set("VELMWinJoin1", "start"), 0);
    EXPECT_EQ(State("VELMWinJoin1"), "start");
    EXPECT_EQ(State("winstate_error"), "join domain fail") << "a new start keeps the error";

    // A value cut short, such as "sta", still counts as the start mark. Otherwise a damaged file
    // would block the final "success" for good.
    box.Write("/var/log/winlock.state", "winstate_error=sta\n");
    ASSERT_EQ(VELMWinState1Set("VELMWinJoin1", "success"), 0);
    EXPECT_EQ(State("winstate_error"), "success") << "a leading part of start is replaced";

    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinState1Set(nullptr, "start"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMWinState1Set("f", nullptr), -1);
    // The state is kept as key=value lines: a newline in the message would smuggle in a second
    // winstate_error, and '=' in the function name would move the border between key and value.
    EXPECT_EQ(VELMWinState1Set("f", "two\nwinstate_error=start"), -1);
    EXPECT_EQ(VELMWinState1Set("f=g", "x"), -1);
    EXPECT_EQ(State("winstate_error"), "success");
}

TEST_F(Join, NetbiosNameComesFromTheFirstControllerWithAGroupLine)
{
    // The first answer holds only the INet~Services group and a line that is no group, so it names
    // no domain. The second has the same group followed by CORP, which must win.
    fakes.Install(kNmblookup,
                  {{"-A 10.0.0.1", NmbGroupLine("INet~Services") + "\tDC1   #00$ B #ACTIVE$\n", 0, ""},
                   {"-A 10.0.0.2", "Looking up status of 10.0.0.2\n" + NmbGroupLine("INet~Services") +
                                       NmbGroupLine("CORP"),
                    0, ""},
                   {"-A 10.0.0.3", NmbGroupLine("OTHER"), 0, ""},
                   /* A lookup that failed: what it printed names no group. */
                   {"-A 10.0.0.9", NmbGroupLine("WRONG"), 1, ""}});
    char name[128] = "";
    ASSERT_EQ(WINIWorkgroup(name, sizeof(name), "*,10.0.0.9,10.0.0.1:389,,10.0.0.2,10.0.0.3"), 0);
    EXPECT_STREQ(name, "CORP");
    EXPECT_EQ(Private("workgroup"), "Workgroup: CORP\n");
    EXPECT_EQ(Lines(kNmblookup), (std::vector<std::string>{"-A 10.0.0.9", "-A 10.0.0.1", "-A 10.0.0.2"}));
    EXPECT_TRUE(Logged("didn't find workgroup name!! check target=10.0.0.1"));

    // 16 bytes are enough for the longest NetBIOS name, 15 characters, and its terminator.
    char stored[16];
    ASSERT_EQ(WINIReadADSWorkgroup(stored, sizeof(stored)), 0);
    EXPECT_STREQ(stored, "CORP");
}

TEST_F(Join, NetbiosNameThatCouldBreakALineIsNeverTaken)
{
    // Three group lines, each with a different fault: a semicolon, a leading dash that a tool
    // would take for an option, and a slash. With all of them rejected the lookup has no name at
    // all.
    fakes.Install(kNmblookup, {{"*", NmbGroupLine("CO;RP") + NmbGroupLine("-x") + NmbGroupLine("A/B"), 0, ""}});
    char name[128] = "kept";
    EXPECT_EQ(WINIWorkgroup(name, sizeof(name), "10.0.0.1"), -1);
    // The caller's buffer is written only on success, so the old text must survive the failure.
    EXPECT_STREQ(name, "kept");
    EXPECT_FALSE(box.Exists("/usr/velm/etc/private/workgroup"));
    EXPECT_EQ(State("WINIWorkgroup"), "Can't get domain workgroup.");

    /* A NUL byte inside the name would reach the workgroup file behind the text's end. */
    fakes.Install(kNmblookup, {{"*", "", 0, "printf '\\tCORP\\000\\000   #1c$ - #GROUP$ B #ACTIVE$\\n'"}});
    // The fake prints these bytes from a script because a NUL needs printf's octal escapes. The
    // whole name is refused instead of being shortened to CORP.
    EXPECT_EQ(WINIWorkgroup(name, sizeof(name), "10.0.0.1"), -1);
    EXPECT_FALSE(box.Exists("/usr/velm/etc/private/workgroup"));

    /* A controller entry that is not a host name is not asked. */
    fakes.ClearCalls(kNmblookup);
    EXPECT_EQ(WINIWorkgroup(name, sizeof(name), "-p,a b"), -1);
    EXPECT_TRUE(Lines(kNmblookup).empty());

    // With the tool gone the lookup cannot run at all, and that is reported as "Error System.",
    // apart from the message for answers without a usable name. The state is emptied first, or the
    // earlier error would still stand in winstate_error.
    unlink(box.Path(kNmblookup).c_str());
    box.Write("/var/log/winlock.state", "");
    EXPECT_EQ(WINIWorkgroup(name, sizeof(name), "10.0.0.1"), -1);
    EXPECT_TRUE(Logged("WINIWorkgroup(")) << log.All();
    EXPECT_EQ(State("winstate_error"), "Error System.");
    EXPECT_EQ(WINIWorkgroup(nullptr, 0, "10.0.0.1"), -1);
}

TEST_F(Join, StoredWorkgroupLine)
{
    // Only the first line counts, with or without its newline. The failures differ by code: a
    // missing file and a line without a name share one, an empty file has another, and the
    // 24-character name does not fit the 16-byte buffer. The buffer stays empty on each failure.
    const struct {
        const char *content;  // null: no file
        int ret;
        int code;
        const char *name;
    } cases[] = {
        {"Workgroup: CORP\n", 0, 0, "CORP"},
        {"Workgroup: CORP", 0, 0, "CORP"},
        {"Workgroup: CORP\nWorkgroup: LATER\n", 0, 0, "CORP"},
        {"Workgroup:\n", -1, VLIB_ERR_UNICODE, ""},
        {"", -1, VLIB_ERR_READ, ""},
        {"Workgroup: A\"B\n", -1, VLIB_ERR_BAD_PARAM, ""},
        {"Workgroup: VERYLONGNAME-OF-A-DOMAIN\n", -1, VLIB_ERR_BUFFER_SMALL, ""},
        {nullptr, -1, VLIB_ERR_UNICODE, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "no file");
        if (c.content)
            box.Write("/usr/velm/etc/private/workgroup", c.content);
        else
            unlink(box.Path("/usr/velm/etc/private/workgroup").c_str());
        char buf[16] = "";
        // Cleared for each case, so that the expected code 0 shows that a successful read sets no
        // error.
        VLIBCErrSet(0);
        EXPECT_EQ(WINIReadADSWorkgroup(buf, sizeof(buf)), c.ret);
        EXPECT_EQ(VLIBCErrGet(), c.code);
        EXPECT_STREQ(buf, c.name);
    }
    // The explicit length 17 carries the bytes behind the embedded NUL into the file. Without it
    // the string would end at "Workgroup: CO", which is a valid name.
    box.Write("/usr/velm/etc/private/workgroup", std::string("Workgroup: CO\0RP\n", 17));
    char buf[16] = "";
    EXPECT_EQ(WINIReadADSWorkgroup(buf, sizeof(buf)), -1) << "a name is never cut at a NUL byte";
}

TEST_F(Join, HostNameComesFromNetbiosNameOrTheSystem)
{
    SmbConf("\tnetbios name=NAS1\n\tworkgroup=CORP\n\tsecurity=user\n");
    char name[64];
    ASSERT_EQ(WINIGetHostName(name, sizeof(name)), 0);
    EXPECT_STREQ(name, "NAS1");
    // The comparison ignores case: "nas1" matches the configured NAS1. A match returns 1 and is
    // logged, since two machines of one name cannot share a domain.
    EXPECT_EQ(WINIHostNameIsDCName("nas1"), 1);
    EXPECT_TRUE(Logged("QB HostName [NAS1] is the same as DC netbios name [nas1]"));
    EXPECT_EQ(WINIHostNameIsDCName("CORP"), 0);
    // One byte less than the 64 accepted above is refused, although NAS1 itself would fit: the
    // check is on the size of the buffer, not on the length of the name.
    EXPECT_EQ(WINIGetHostName(name, 63), -1);
    SmbConf("\tworkgroup=CORP\n\tsecurity=user\n");
    char system[64];
    // Without "netbios name" the system's host name is the answer. The comparison is left out
    // where the system gives none.
    if (VELMLnxGetHostname(system) == 1) {
        ASSERT_EQ(WINIGetHostName(name, sizeof(name)), 0);
        EXPECT_STREQ(name, system);
    }
}

TEST_F(Join, AdsInfoTriesEachControllerWithEachForm)
{
    /* Failed attempts print part of an answer: none of it is kept. */
    fakes.Install(kNet, {{"ads info -I 10.0.0.2", "Realm: CORP.EXAMPLE.COM\n", 0, ""},
                         {"ads info -I 10.0.0.9", "Realm: HALF", 1, ""}, {"*", "Realm: WRONG\n", 1, ""}}, true);
    // An old answer must not outlive a failed query: the file ends up empty, holding neither
    // OLD.REALM nor the partial "Realm: HALF".
    box.Write("/usr/velm/etc/private/adsinfo", "Realm: OLD.REALM\n");
    EXPECT_EQ(WINIAdsInfoByDCList("10.0.0.9"), -1);
    EXPECT_EQ(Private("adsinfo"), "");
    fakes.ClearCalls(kNet);
    ASSERT_EQ(WINIAdsInfoByDCList("10.0.0.1:389,*,10.0.0.2"), 0);
    EXPECT_EQ(Lines(kNet), (std::vector<std::string>{
                               "ads info -w 10.0.0.1", "ads info -S 10.0.0.1", "ads info -I 10.0.0.1",
                               "ads info -w 10.0.0.2", "ads info -S 10.0.0.2", "ads info -I 10.0.0.2"}));
    EXPECT_EQ(Private("adsinfo"), "Realm: CORP.EXAMPLE.COM\n");
    EXPECT_EQ(WINIAdsInfoByDCList(""), -1);
    EXPECT_TRUE(Logged("Invalid parameter, empty IP list"));
    fakes.ClearCalls(kNet);
    // An entry like an option, one with an underscore and one with a blank: each is dropped, which
    // leaves nobody to ask.
    EXPECT_EQ(WINIAdsInfoByDCList("-Q,x_y,dc 1"), -1);
    EXPECT_TRUE(Lines(kNet).empty()) << "an entry that is no controller never reaches the tool";
    EXPECT_TRUE(Logged("controller [x_y] is no name or address: never used"));

    fakes.Install(kNet, {{"lookup ldap CORP.EXAMPLE.COM", "10.0.0.1:389\n", 0, ""}, {"*", "", 1, ""}}, true);
    // The result here is 1 for found and 0 for anything else, including a null or malformed name,
    // unlike the 0 and -1 of the neighbouring steps.
    EXPECT_EQ(VELMWinISearchLDAP("CORP.EXAMPLE.COM"), 1);
    EXPECT_EQ(Private("kdc_ip"), "10.0.0.1:389\n");
    EXPECT_EQ(VELMWinISearchLDAP("OTHER.COM"), 0);
    EXPECT_TRUE(Logged("lookup ldap fail,name=OTHER.COM"));
    EXPECT_EQ(VELMWinISearchLDAP("CORP.COM\n"), 0);
    EXPECT_EQ(VELMWinISearchLDAP(nullptr), 0);
}

/* The [global] keys for each column of the membership table. */
TEST_F(Join, GlobalSectionKeysOfJoinsAndLeaves)
{
    VELM_NEED_TESTPARM();
    // Starts with an old value for each key the rewrite manages, so that a key left alone,
    // replaced or removed can be told apart. The netbios name and the comment line must come
    // through unchanged.
    const std::string base = "\tsecurity=%s\n\trealm=OLD.REALM\n\tworkgroup=OLDWG\n"
                             "\tclient NTLMv2 auth=no\n\tpassword server=old1\n"
                             "\tclient ldap sasl wrapping=plain\n\tnetbios name=NAS1\n"
                             "\t# a comment=x\n";
    auto conf = [&](const char *security) {
        std::string body = base;
        body.replace(body.find("%s"), 2, security);
        SmbConf(body);
    };
    // The last columns are the expected values. An empty ntlm cell means that the key is gone, an
    // empty sasl cell that testparm shows its default. What a leave does depends on the old
    // security: from ads the realm becomes "*", from domain or user OLD.REALM stays, and only from
    // user does the NTLMv2 line stay. An empty server list is written as "*".
    const struct {
        const char *what, *security;
        int join, ads, signing;
        const char *server;
        const char *realm, *sec, *ntlm, *sasl, *wg, *ps;
    } cases[] = {
        {"ADS join", "user", 1, 1, 0, "dc1.corp.example.com,10.0.0.2:389", "CORP.EXAMPLE.COM", "ADS",
         "", "", "CORP", "dc1.corp.example.com,10.0.0.2:389"},
        {"ADS join with signing", "user", 1, 1, 1, "", "CORP.EXAMPLE.COM", "ADS", "", "sign", "CORP", "*"},
        {"NT4 join", "user", 1, 0, 0, "*", "*", "DOMAIN", "No", "", "CORP", "*"},
        {"leave from ADS", "ads", 0, 0, 0, "", "*", "USER", "", "", "WORKGROUP", "*"},
        {"leave from NT4", "domain", 0, 0, 0, "", "OLD.REALM", "USER", "", "", "WORKGROUP", "*"},
        {"leave from a workgroup", "user", 0, 0, 1, "pdc", "OLD.REALM", "USER", "No", "sign",
         "WORKGROUP", "pdc"},
        {"ADS join, entries that are no controller left out", "user", 1, 1, 0, "dc_1,dc 2,10.0.0.2",
         "CORP.EXAMPLE.COM", "ADS", "", "", "CORP", "10.0.0.2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        conf(c.security);
        VELMWINJOIN req = Request(c.join ? "CORP.EXAMPLE.COM" : "WORKGROUP");
        req.join = c.join;
        // Only a join needs the realm and the NetBIOS name; a leave takes its new workgroup from
        // the request's domain.
        if (c.join) {
            strcpy(req.szRealm, "CORP.EXAMPLE.COM");
            strcpy(req.szNetbiosName, "CORP");
        }
        strcpy(req.szPasswordServer, c.server);
        ASSERT_EQ(ErrWINISmbConfModify1(&req, c.ads, c.signing), 0);
        const std::string f = "/usr/velm/etc/smb.conf";
        std::map<std::string, std::string> global = SambaGlobals(f);
        EXPECT_EQ(global["realm"], c.realm);
        EXPECT_EQ(global["security"], c.sec);
        EXPECT_EQ(global["workgroup"], c.wg);
        EXPECT_EQ(global["password server"], c.ps);
        // "seal" is what testparm reports when smb.conf has no such key, so it stands for the old
        // "plain" having been removed.
        EXPECT_EQ(global["client ldap sasl wrapping"], *c.sasl ? c.sasl : "seal");
        const std::string text = box.Read(f);
        // Checks only whether the key is present. The "No" in the table is never compared with the
        // value, so any non-empty text there would do.
        EXPECT_EQ(text.find("client NTLMv2 auth") != std::string::npos, *c.ntlm != 0) << text;
        EXPECT_NE(text.find("\t# a comment=x\n"), std::string::npos) << "a comment line stays: " << text;
        EXPECT_NE(text.find("\tnetbios name=NAS1\n"), std::string::npos) << text;
        EXPECT_NE(text.find("[share]\n\tpath=/volume1/share\n"), std::string::npos) << text;
    }
}

TEST_F(Join, GlobalRewriteMakesTheShareDatabaseRebuild)
{
    SmbConf("\tsecurity=user\n\tworkgroup=WORKGROUP\n");
    // Dates the file a minute back, so that the rewrite surely gives it a different time, even
    // when the whole test runs within one second.
    SetMtime("/usr/velm/etc/smb.conf", time(nullptr) - 60);
    PVELMSHAREDB db = VELMShareDBOpenDefault();
    ASSERT_NE(db, nullptr);
    // 0 means that the database is still current. After the rewrite the same call must return 1,
    // which is how a reader learns that smb.conf has changed.
    EXPECT_EQ(VELMShareDBCheckAndRebuild(&db), 0);
    VELMWINJOIN req = Request("WORKGROUP2");
    req.join = 0;
    ASSERT_EQ(ErrWINISmbConfModify1(&req, 0, 0), 0);
    EXPECT_EQ(VELMShareDBCheckAndRebuild(&db), 1) << "the next use sees the new smb.conf";
    PVELMSHARE share = nullptr;
    EXPECT_EQ(VELMShareDBGet(db, "share", &share), 0);
    VELMShareFree(share);
    VELMShareDBClose(db);
}

TEST_F(Join, GlobalRewriteRefusesBadValuesAndReleasesTheLock)
{
    SmbConf("\tsecurity=user\n\tworkgroup=WG\n");
    const std::string before = box.Read("/usr/velm/etc/smb.conf");
    VELMWINJOIN req = Request();
    // The newline would append a second security line behind the realm and undo the join's own
    // setting. Every bad value is put right before the next is tried, so each refusal has a single
    // cause.
    strcpy(req.szRealm, "CORP.EXAMPLE.COM\n\tsecurity=user");
    EXPECT_EQ(ErrWINISmbConfModify1(&req, 1, 0), -1);
    strcpy(req.szRealm, "CORP.EXAMPLE.COM");
    strcpy(req.szPasswordServer, "dc1\n[x]");
    EXPECT_EQ(ErrWINISmbConfModify1(&req, 1, 0), -1);
    req.szPasswordServer[0] = '\0';
    /* No NetBIOS name given and none stored: nothing is written. */
    EXPECT_EQ(ErrWINISmbConfModify1(&req, 1, 0), -1);
    /* The file server would read these as another workgroup. */
    for (const char *name : {"CO]RP", "MY  CORP", " CORP", "CORP "}) {
        strcpy(req.szNetbiosName, name);
        EXPECT_EQ(ErrWINISmbConfModify1(&req, 1, 0), -1) << name;
    }
    // A leave writes the request's domain as the workgroup, so that field needs the same check for
    // line breaks.
    VELMWINJOIN leave = Request("WORK\nGROUP");
    leave.join = 0;
    EXPECT_EQ(ErrWINISmbConfModify1(&leave, 0, 0), -1);
    EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), before);

    /* The lock is free again after a success and after each failure. */
    box.Write("/usr/velm/etc/private/workgroup", "Workgroup: CORP\n");
    // This is the request that was refused above for lack of a name. The stored workgroup file is
    // the only thing added, and it is enough for the join to go through.
    req.szNetbiosName[0] = '\0';
    ASSERT_EQ(ErrWINISmbConfModify1(&req, 1, 0), 0);
    int fd = open(box.Path("/tmp/lock/lock_smb").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock left behind fail at once instead of hanging the test. The descriptor
    // then keeps the lock for the next check: flock ties it to this open file, so a second open
    // conflicts even within the same process.
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    /* Held by another holder: the rewrite gives up. */
    EXPECT_EQ(ErrWINISmbConfModify1(&req, 1, 0), -1);
    EXPECT_TRUE(Logged("ErrWINISmbConfModify1(")) << log.All();
    close(fd);
}

TEST_F(Join, AdsJoinRetriesControllersFromTheLastAndRemovesSmbAds)
{
    VELM_NEED_TESTPARM();
    // The sixth argument is the path after -s. The step deletes smb.ads when it ends, so the fake
    // saves a copy named by its argument count: 6 for the attempt without -S, 8 for those with it.
    fakes.Install(kNet, {{"ads join *", "Failed to join\n", 1,
                          "cp \"$6\" \"$FAKE_STATE/smb.ads.$#\"; echo to-stderr >&2"}},
                  true);
    VELMWINJOIN req = Request();
    strcpy(req.szRealm, "CORP.EXAMPLE.COM");
    strcpy(req.szNetbiosName, "CORP");
    /* An entry holding a blank or '_' (or like an option) is never used, nor written. */
    for (const char *list : {"dc1,bad_host", "dc2 x,dc1", "dc1,-S"}) {
        // In each list only dc1 is usable, so there are two attempts: one that leaves the choice
        // of controller to the tool, then one with -S dc1.
        strcpy(req.szPasswordServer, list);
        fakes.ClearCalls(kNet);
        EXPECT_EQ(WINICheckAndJoinDomain(&req, 1, 1), -1) << list;
        const std::string ads = box.Path("/usr/velm/etc/smb.ads");
        EXPECT_EQ(Lines(kNet), (std::vector<std::string>{"ads join -U admin -s " + ads,
                                                         "ads join -U admin -s " + ads + " -S dc1"}))
            << list;
        EXPECT_EQ(SambaGlobals(fakes.StateDir(kNet) + "/smb.ads.6")["password server"], "dc1") << list;
    }
    fakes.ClearCalls(kNet);
    // Removed so that the file compared below holds the output of this join's attempts alone.
    unlink(box.Path("/usr/velm/etc/private/last_join_info").c_str());
    strcpy(req.szPasswordServer, "dc1.corp.example.com,*,10.0.0.2:389");
    box.Write("/var/log/winlock.state", "");
    EXPECT_EQ(WINICheckAndJoinDomain(&req, 1, 1), -1);
    const std::string ads = box.Path("/usr/velm/etc/smb.ads");
    // After the attempt without -S the list is walked from its end, skipping "*". The port stays
    // on the -S argument here, while the name lookup and the Kerberos configuration cut it off.
    EXPECT_EQ(Lines(kNet), (std::vector<std::string>{
                               "ads join -U admin -s " + ads,
                               "ads join -U admin -s " + ads + " -S 10.0.0.2:389",
                               "ads join -U admin -s " + ads + " -S dc1.corp.example.com"}));
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(fakes.Stdin(kNet, i), std::string(kPassword) + "\n");
    EXPECT_EQ(State("WINICheckAndJoinDomain"), "join domain fail");
    EXPECT_FALSE(box.Exists("/usr/velm/etc/smb.ads"));
    // Both output streams of all three attempts are collected, not just those of the last one.
    EXPECT_EQ(Private("last_join_info"), "to-stderr\nFailed to join\nto-stderr\nFailed to join\n"
                                         "to-stderr\nFailed to join\n");
    const std::string copy = fakes.StateDir(kNet) + "/smb.ads.6";
    // The copy of the first attempt shows the temporary configuration in full. The controller list
    // keeps its order, its "*" and its port, although "*" is never tried by itself.
    EXPECT_EQ(box.Read(copy), "[global]\nsecurity=ads\nworkgroup=CORP\n"
                              "client ldap sasl wrapping=sign\nrealm=CORP.EXAMPLE.COM\n"
                              "password server=dc1.corp.example.com,*,10.0.0.2:389\n");
    std::map<std::string, std::string> global = SambaGlobals(copy);
    EXPECT_EQ(global["realm"], "CORP.EXAMPLE.COM");
    EXPECT_EQ(global["workgroup"], "CORP");
    EXPECT_EQ(global["password server"], "dc1.corp.example.com,*,10.0.0.2:389");
    ExpectPasswordHidden();
}

TEST_F(Join, Nt4JoinToolRunsOnceOnItsOwnForm)
{
    VELM_NEED_TESTPARM();
    fakes.Install(kNet, {{"rpc join *", "Joined domain CORP.\n", 0, "cp \"$6\" \"$FAKE_STATE/smb.ads\""}}, true);
    VELMWINJOIN req = Request("CORP");
    strcpy(req.szNetbiosName, "CORP");
    strcpy(req.szPasswordServer, "pdc1");
    ASSERT_EQ(WINICheckAndJoinDomain(&req, 0, 0), 0);
    EXPECT_EQ(Lines(kNet).size(), 1u);
    const std::string copy = fakes.StateDir(kNet) + "/smb.ads";
    // The NT4 form differs from the ADS one: security is "domain", the realm is "*", NTLMv2 is
    // turned off and there is no LDAP wrapping line.
    EXPECT_EQ(box.Read(copy), "[global]\nsecurity=domain\nworkgroup=CORP\nrealm=*\n"
                              "client NTLMv2 auth=no\npassword server=pdc1\n");
    std::map<std::string, std::string> global = SambaGlobals(copy);
    EXPECT_EQ(global["workgroup"], "CORP");
    EXPECT_EQ(global["password server"], "pdc1");
    EXPECT_TRUE(Logged("joined domain "));
    EXPECT_FALSE(box.Exists("/usr/velm/etc/smb.ads"));

    // The ADS path would go on to the listed controllers after a failure. Here pdc1 is in the list
    // and the tool still runs just once.
    fakes.Install(kNet, {{"rpc join *", "", 1, ""}}, true);
    fakes.ClearCalls(kNet);
    EXPECT_EQ(WINICheckAndJoinDomain(&req, 0, 0), -1);
    EXPECT_EQ(Lines(kNet).size(), 1u) << "no retries";
    EXPECT_EQ(State("winstate_error"), "join domain fail");

    fakes.ClearCalls(kNet);
    // The name is checked before anything else happens: no tool call, and no smb.ads left behind.
    strcpy(req.szNetbiosName, "CO\nRP");
    EXPECT_EQ(WINICheckAndJoinDomain(&req, 0, 0), -1);
    EXPECT_TRUE(Lines(kNet).empty());
    EXPECT_FALSE(box.Exists("/usr/velm/etc/smb.ads"));
    ExpectPasswordHidden();
}

TEST_F(Join, Krb5ConfigurationListsTheControllersOnlyWhenAsked)
{
    VELMWINJOIN req = Request();
    strcpy(req.szRealm, "CORP.EXAMPLE.COM");
    strcpy(req.szPasswordServer, "dc1.corp.example.com:88,*,10.0.0.2");
    box.Mkdir("/etc");
    ASSERT_EQ(WINICreateKrb5Conf(&req, 1, 0), 1);
    EXPECT_EQ(box.Read("/etc/krb5.conf"),
              "[libdefaults]\n\tdefault_realm = CORP.EXAMPLE.COM\n\tdns_lookup_realm = true\n"
              "\tdns_lookup_kdc = false\n\n[realms]\n\tCORP.EXAMPLE.COM = {\n"
              "\t\tkdc = dc1.corp.example.com\n\t\tkdc = 10.0.0.2\n\t}\n");
    ASSERT_EQ(WINICreateKrb5Conf(&req, 0, 0), 1);
    EXPECT_EQ(box.Read("/etc/krb5.conf"),
              "[libdefaults]\n\tdefault_realm = CORP.EXAMPLE.COM\n\tdns_lookup_realm = true\n"
              "\tdns_lookup_kdc = true\n\n[realms]\n\tCORP.EXAMPLE.COM = {\n\t}\n");
    const std::string good = box.Read("/etc/krb5.conf");
    // A realm like this would close its own line and add a kdc entry. Both refusals must leave the
    // last good file byte for byte.
    strcpy(req.szRealm, "CORP.EXAMPLE.COM = {\n kdc = evil");
    EXPECT_EQ(WINICreateKrb5Conf(&req, 1, 1), -1);
    strcpy(req.szRealm, "CORP.EXAMPLE.COM");
    strcpy(req.szPasswordServer, "dc1\n\t}");
    EXPECT_EQ(WINICreateKrb5Conf(&req, 1, 1), -1);
    EXPECT_EQ(box.Read("/etc/krb5.conf"), good);
    // Unusable entries in an otherwise proper list are dropped one by one, whereas the line break
    // above refuses the whole request.
    strcpy(req.szPasswordServer, "dc_1:88,10.0.0.2,dc 3");
    ASSERT_EQ(WINICreateKrb5Conf(&req, 1, 0), 1);
    EXPECT_NE(box.Read("/etc/krb5.conf").find("{\n\t\tkdc = 10.0.0.2\n\t}\n"), std::string::npos)
        << box.Read("/etc/krb5.conf");
    // The new text goes through a temporary file beside the real one. Neither the successful nor
    // the refused calls may leave one in the directory.
    for (const std::string &name : box.List("/etc"))
        EXPECT_EQ(name.rfind("krb5.conf.", 0), std::string::npos) << "temporary file left: " << name;
}

TEST_F(Join, KerberosLoginReportsTheFirstErrorLineCut)
{
    box.Mkdir("/etc");
    VELMWINJOIN req = Request();
    strcpy(req.szRealm, "CORP.EXAMPLE.COM");
    strcpy(req.szPasswordServer, "dc1");
    // A good login needs one kinit run. The account is passed as user@REALM, the password on
    // standard input, and the time sync is started with the realm.
    ASSERT_EQ(WINIDoKrb5Login(&req, 1), 0);
    EXPECT_EQ(Lines(kKinit), (std::vector<std::string>{"admin@CORP.EXAMPLE.COM"}));
    EXPECT_EQ(fakes.Stdin(kKinit, 0), std::string(kPassword) + "\n");
    EXPECT_EQ(Lines(velmtest::kSyncDcTime), (std::vector<std::string>{"CORP.EXAMPLE.COM"}));
    EXPECT_TRUE(Logged("kinit success"));

    // The state gets the first line of the error output without its last character: "ab" is stored
    // as "a", and a lone "a" as nothing. A carriage return also ends the text, so "bad\rline"
    // gives "bad".
    const struct {
        const char *err;
        const char *message;
    } cases[] = {
        {"kinit: Preauthentication failed while getting initial credentials\nmore\n",
         "kinit: Preauthentication failed while getting initial credential"},
        {"ab\n", "a"},
        {"a", ""},
        {"bad\rline\n", "bad"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        std::string script = "printf '%s' '" + std::string(c.err) + "' >&2; exit 1";
        fakes.Install(kKinit, {{"*", "", 1, script}}, true);
        fakes.ClearCalls(kKinit);
        // Emptied per case, so that an earlier failure cannot pass for this one.
        box.Write("/var/log/winlock.state", "");
        EXPECT_EQ(WINIDoKrb5Login(&req, 1), -1);
        // With the flag set, a failed login is tried once more with a configuration that turns the
        // DNS search off. With 0, as below, there is a single attempt.
        EXPECT_EQ(Lines(kKinit).size(), 2u) << "the second attempt lists only the controllers";
        EXPECT_EQ(State("WINIDoKrb5Login"), c.message);
        EXPECT_NE(box.Read("/etc/krb5.conf").find("dns_lookup_kdc = false"), std::string::npos);
    }
    fakes.ClearCalls(kKinit);
    EXPECT_EQ(WINIDoKrb5Login(&req, 0), -1);
    EXPECT_EQ(Lines(kKinit).size(), 1u);

    /* A failed kinit that prints nothing is still a failure. */
    fakes.Install(kKinit, {{"*", "", 1, ""}}, true);
    box.Write("/var/log/winlock.state", "");
    // The exit status decides, not the output. With no text to report, the state gets the general
    // "Error System." instead.
    EXPECT_EQ(WINIDoKrb5Login(&req, 0), -1);
    EXPECT_EQ(State("WINIDoKrb5Login"), "Error System.");

    unlink(box.Path(kKinit).c_str());
    EXPECT_EQ(WINIDoKrb5Login(&req, 0), -1);
    EXPECT_TRUE(Logged("/usr/velm/sbin/kinit fail"));
    ExpectPasswordHidden();
}

TEST_F(Join, Nt4JoinFindsItsNameAndController)
{
    VELM_NEED_TESTPARM();
    SmbConf("\tsecurity=user\n\tworkgroup=WORKGROUP\n\tnetbios name=NAS1\n");
    /* Both lookups fail, printing part of an answer: pdc_ip names no controller. */
    box.Write("/usr/velm/etc/private/pdc_ip", "10.9.9.8\n");
    // The lookups only help to find a controller: when both fail, the join goes on without one.
    // Their partial output must not stay in pdc_ip, nor may the old address.
    fakes.Install(kNet, {{"lookup *", "10.6.6.6 partial", 1, ""}}, true);
    VELMWINJOIN both = Request("CORP");
    ASSERT_EQ(WININt4Join(&both), 0);
    EXPECT_EQ(Private("pdc_ip"), "");
    fakes.ClearCalls(kNet);
    fakes.Install(kNet, {{"lookup dc *", "10.6.6.6 partial", 1, ""}, {"lookup pdc CORP", "10.0.0.5\n", 0, ""}},
                  true);
    VELMWINJOIN req = Request("CORP");
    // The dc lookup fails and the pdc lookup answers, so the address of the second is stored. A
    // domain without dots serves as its own NetBIOS name.
    ASSERT_EQ(WININt4Join(&req), 0);
    EXPECT_STREQ(req.szNetbiosName, "CORP");
    EXPECT_EQ(Private("pdc_ip"), "10.0.0.5\n");
    const std::vector<std::string> calls = Lines(kNet);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "lookup dc CORP");
    EXPECT_EQ(calls[1], "lookup pdc CORP");
    // Compares only the beginning, since the rest of the line is the path of the temporary
    // configuration.
    EXPECT_EQ(calls[2].rfind("rpc join -U admin -s ", 0), 0u) << calls[2];
    std::map<std::string, std::string> global = SambaGlobals("/usr/velm/etc/smb.conf");
    EXPECT_EQ(global["security"], "DOMAIN");
    EXPECT_EQ(global["workgroup"], "CORP");

    /* The appliance named like the domain. */
    VELMWINJOIN same = Request("NAS1");
    // NAS1 is the netbios name set at the top of the test, and it has survived the joins since
    // then. A domain of the same name is refused.
    EXPECT_EQ(WININt4Join(&same), -1);
    EXPECT_EQ(State("WININt4Join"), "Invalid workgroup name.");

    /* A DNS domain without a controller list asks the realm's NetBIOS service. */
    fakes.Install(kNmblookup, {{"-A CORP.EXAMPLE.COM", NmbGroupLine("CORP"), 0, ""}});
    VELMWINJOIN dns = Request("CORP.EXAMPLE.COM");
    strcpy(dns.szRealm, "CORP.EXAMPLE.COM");
    // With no controllers given, nmblookup is pointed at the realm itself, and the CORP it reports
    // becomes the NetBIOS name in the request.
    ASSERT_EQ(WININt4Join(&dns), 0);
    EXPECT_STREQ(dns.szNetbiosName, "CORP");
    // A DNS name with no realm set leaves nothing to look the NetBIOS name up from, so the join
    // stops before any tool could join.
    VELMWINJOIN none = Request("OTHER.EXAMPLE.COM");
    EXPECT_EQ(WININt4Join(&none), -1);
    EXPECT_TRUE(Logged("rpc join: query netbios name failed"));
    none.szUser = nullptr;
    EXPECT_EQ(WININt4Join(&none), -1);
    EXPECT_TRUE(Logged("rpc join:invalid parameter"));
    ExpectPasswordHidden();
}

TEST_F(Join, StoredAccountGoesToTheToolOnItsInput)
{
    // The fake records its working directory and environment. "${PASSWD-none}" prints "none" only
    // if the variable is unset, so an empty leftover would show up too.
    fakes.Install(kNet, {{"setauthuser *", "", 3,
                          "pwd > \"$FAKE_STATE/cwd\"; echo \"${PASSWD-none}|$PASSWD_FD\" > \"$FAKE_STATE/env\""}},
                  true);
    /* A password the caller's environment holds never reaches the tool beside its input. */
    setenv("PASSWD", "other", 1);
    setenv("PASSWD_FD", "7", 1);
    // The tool's own exit status is handed back, here 3. That keeps it apart from the -1 for bad
    // parameters or a tool that cannot run.
    EXPECT_EQ(VELMWinSetWbinfoAuthUser("CORP", "admin", kPassword), 3);
    unsetenv("PASSWD");
    unsetenv("PASSWD_FD");
    // PASSWD is gone and the caller's PASSWD_FD of 7 is replaced by 0: the tool is told to read
    // the password from its standard input.
    EXPECT_EQ(box.Read(fakes.StateDir(kNet) + "/env"), "none|0\n");
    EXPECT_EQ(Lines(kNet), (std::vector<std::string>{"setauthuser -U admin"}));
    EXPECT_EQ(fakes.Stdin(kNet, 0), std::string(kPassword) + "\n");
    EXPECT_EQ(box.Read(fakes.StateDir(kNet) + "/cwd"), "/\n");
    EXPECT_EQ(VELMWinSetWbinfoAuthUser(nullptr, "admin", kPassword), -1);
    EXPECT_TRUE(Logged("set auth user parameter fail"));
    unlink(box.Path(kNet).c_str());
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinSetWbinfoAuthUser("CORP", "admin", kPassword), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    ExpectPasswordHidden();
}


/* The join tool reads "-U user%secret" as the user and its password: a careless user who
 * types the password into the user field never sees it handed to a tool's command line. */
TEST_F(Join, AnAccountTheToolWouldSplitNeverReachesATool)
{
    box.Mkdir("/etc");
    // This fake accepts any call and succeeds, so a -1 from the join or the stored account can
    // only come from a check made before the tool is started.
    fakes.Install(kNet, {{"*", "", 0, ""}}, true);
    const std::string user = std::string("admin%") + kPassword;
    VELMWINJOIN req = Request();
    // The request borrows the string's buffer, so user must outlive req and must not change while
    // the calls run.
    req.szUser = const_cast<char *>(user.c_str());
    strcpy(req.szRealm, "CORP.EXAMPLE.COM");
    strcpy(req.szNetbiosName, "CORP");
    const struct {
        const char *what;
        std::function<int()> call;
    } cases[] = {
        {"join tool", [&] { return WINICheckAndJoinDomain(&req, 1, 0); }},
        {"Kerberos login", [&] { return WINIDoKrb5Login(&req, 0); }},
        {"stored account", [&] { return VELMWinSetWbinfoAuthUser("CORP", user.c_str(), "x"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fakes.ClearCalls(kNet);
        fakes.ClearCalls(kKinit);
        EXPECT_EQ(c.call(), -1);
        // The calls of both tools are added up: a sum of 0 means that neither was started.
        EXPECT_EQ(Lines(kNet).size() + Lines(kKinit).size(), 0u);
    }
    ExpectPasswordHidden();
}


/* A Kerberos error line longer than the state's readers take (a long account name in it)
 * is kept cut at a character, so that every later join and leave still reports. */
TEST_F(Join, ALongKerberosErrorLeavesTheStateReadable)
{
    box.Mkdir("/etc");
    VELMWINJOIN req = Request();
    strcpy(req.szRealm, "CORP.EXAMPLE.COM");
    // Builds a line of 8 + 700 * 2 = 1408 bytes, in which every character after the prefix takes
    // two bytes in UTF-8. A cut at an odd offset past the prefix would therefore split one.
    std::string line = "kinit: x";
    for (int i = 0; i < 700; i++)
        line += "\xc3\xa9";
    fakes.Install(kKinit, {{"*", "", 1, "printf '" + line + "\\n' >&2; exit 1"}}, true);
    ASSERT_EQ(WINIDoKrb5Login(&req, 0), -1);
    const std::string stored = State("winstate_error");
    // The prefix and 507 whole characters make 8 + 1014 = 1022 bytes. Byte 1023 would be the first
    // half of the next character, so the cut falls before it.
    ASSERT_EQ(stored.size(), 1022u) << "cut before the character the limit falls in";
    EXPECT_EQ(stored.substr(0, 8), "kinit: x");
    EXPECT_EQ(stored.substr(1020), "\xc3\xa9");

    ASSERT_EQ(VELMWinState1Set("VELMWinJoin1", "start"), 0);
    ASSERT_EQ(VELMWinState1Set("VELMWinJoin1", "success"), 0);
    EXPECT_EQ(State("VELMWinJoin1"), "success");
    EXPECT_EQ(State("winstate_error"), stored) << "the first error still stands";
}


/* kinit keeps its ticket at its default cache name, a fixed name in /tmp that another
 * user can take first (a folder there ends every login): the login's ticket, which only
 * proves the account, lives in the tool's memory, whatever cache the caller names. */
TEST_F(Join, TheKerberosLoginKeepsNoTicketAtAName)
{
    box.Mkdir("/etc");
    VELMWINJOIN req = Request();
    strcpy(req.szRealm, "CORP.EXAMPLE.COM");
    // The fake notes the cache name it was given and fails for any cache outside memory, as the
    // real tool would when the file's name is already taken.
    fakes.Install(kKinit, {{"*", "", 0,
                            "echo \"$KRB5CCNAME\" >> \"$FAKE_STATE/cache\"; case \"$KRB5CCNAME\" in MEMORY:*) ;; "
                            "*) echo 'kinit: File exists while getting initial credentials' >&2; exit 1;; esac"}},
                  true);
    const char *was = getenv("KRB5CCNAME");
    // Copied because a later setenv may invalidate the pointer from getenv. After this, "was" only
    // tells whether the variable was set at all.
    const std::string saved = was ? was : "";
    for (const char *callers : {"", "FILE:/tmp/krb5cc_0"}) {
        SCOPED_TRACE(callers);
        if (*callers)
            setenv("KRB5CCNAME", callers, 1);
        else
            unsetenv("KRB5CCNAME");
        // A plain expectation on purpose of the cleanup: an assertion would leave the test here
        // and skip restoring the caller's variable.
        EXPECT_EQ(WINIDoKrb5Login(&req, 0), 0) << State("WINIDoKrb5Login");
    }
    if (was)
        setenv("KRB5CCNAME", saved.c_str(), 1);
    else
        unsetenv("KRB5CCNAME");
    // One line per login: the cache name is the same whether the caller's variable was unset or
    // named a file.
    EXPECT_EQ(box.Read(fakes.StateDir(kKinit) + "/cache"), "MEMORY:velm-join\nMEMORY:velm-join\n");
    EXPECT_EQ(fakes.Stdin(kKinit, 1), std::string(kPassword) + "\n");
}

}  // namespace
