/*
 * Checks the registration of a service section in a definition file, and the backup of the folders
 * and files that such a change touches. The first fixture holds one valid request and one valid
 * section; tests alter them, register, and look at the file, the return code and the calls that
 * the fake router and firewall tools recorded. The second fixture fills the folders and follows
 * the copies made beside them: a backup comes first, then either a restore, which uses it up, or a
 * removal. A call that fails must leave things as it found them, apart from a folder it may have
 * created.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "svcconf_fixture.hpp"

using velmtest::Nodes;
using velmtest::Port;
using velmtest::ServiceBox;

namespace {

/* Port nodes in a fixed order: a list read back from its text is in reverse order. */
std::vector<std::string> Sorted(std::vector<std::string> nodes)
{
    // Compares as text, which is enough for equality; the result is not in the order of the port
    // numbers.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

class Register : public ServiceBox {
protected:
    Register()
    {
        // This constant is not 0: a restart mode of 0 is refused. The restart flags must be valid
        // even though nothing is restarted.
        req.restartMode = VELM_SERVICE_RESTART_NONE;
        req.restartFlags = 1;
        // Mode 1 writes the section; modes 2 and 3 stop short of that.
        req.writeMode = 1;
        req.checkFlags = VELM_SERVICE_CHECK_SERVICES;
        snprintf(req.szFileName, sizeof(req.szFileName), "tftp.sc");
        // Must equal the name in the section below, or the request is refused.
        snprintf(req.szSectionName, sizeof(req.szSectionName), "tftp");
        req.dirSelector = VELM_SERVICE_CONF_DIR_LOCAL;
        snprintf(sec.szName, sizeof(sec.szName), "tftp");
        snprintf(sec.szTitle, sizeof(sec.szTitle), "TFTP");
        snprintf(sec.szDesc, sizeof(sec.szDesc), "Trivial FTP");
        snprintf(sec.szTitleKeySection, sizeof(sec.szTitleKeySection), "ui");
        snprintf(sec.szTitleKey, sizeof(sec.szTitleKey), "tftp_title");
        sec.portForward = 1;
        VELM_SERVICE_CONF_PORT a = Port(69, 0, 0, 2), b = Port(20, 21, 1, 2);
        // Pushed at the head, so 20:21 ends up before 69, and the file shows "20:21,69/udp".
        EXPECT_EQ(VELMServiceComposePortInfo(&a, &sec.pDst), 0);
        EXPECT_EQ(VELMServiceComposePortInfo(&b, &sec.pDst), 0);
    }
    // Frees whatever the section points to at the end, so a test that puts a stack node or a freed
    // list there must set the pointer back first.
    ~Register() override
    {
        VELMServiceConfPortFree(sec.pDst);
        VELMServiceConfPortFree(sec.pSrc);
    }
    std::string File() const { return std::string(velmtest::kLocalDir) + "/tftp.sc"; }
    // Registers with the fixture's current request and section; tests change those and call this
    // again.
    int Set() { return VELMServiceConfSectionSet(&req, &sec); }
    /* The file read back: its one section must equal the registered record. */
    void ExpectRoundTrip()
    {
        VELM_SERVICE_CONF *conf = nullptr;
        ASSERT_EQ(VELMServiceConfGet(Host(File()).c_str(), &conf), 0);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        const VELM_SERVICE_CONF_SECTION *got = conf->pSections;
        ASSERT_NE(got, nullptr);
        // Finds the section by name; the loop body is empty on purpose.
        for (; got && strcmp(got->szName, sec.szName) != 0; got = got->pNext)
            ;
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got->szTitle, sec.szTitle);
        EXPECT_STREQ(got->szDesc, sec.szDesc);
        EXPECT_STREQ(got->szTitleKeySection, sec.szTitleKeySection);
        EXPECT_STREQ(got->szTitleKey, sec.szTitleKey);
        EXPECT_STREQ(got->szDescKeySection, sec.szDescKeySection);
        EXPECT_STREQ(got->szDescKey, sec.szDescKey);
        EXPECT_EQ(got->portForward, sec.portForward);
        // Rendering goes from the head and reading pushes at the head, so the nodes come back
        // reversed and are sorted before the comparison.
        EXPECT_EQ(Sorted(Nodes(got->pDst)), Sorted(Nodes(sec.pDst)));
        EXPECT_EQ(Sorted(Nodes(got->pSrc)), Sorted(Nodes(sec.pSrc)));
        VELMServiceConfFree(conf);
    }

    VELM_SERVICE_CONF_SET_REQ req{};
    // Value-initialised before the constructor body runs, so the port lists start as null, which
    // composing the first node relies on.
    VELM_SERVICE_CONF_SECTION sec{};
};

TEST_F(Register, CreatesFolderAndFileAndReadsBackTheSameRecord)
{
    ASSERT_EQ(Set(), 0);
    std::string text = box.Read(File());
    EXPECT_NE(text.find("[tftp]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("desc=\"Trivial FTP\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("dst.ports=\"20:21,69/udp\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("port_forward=\"yes\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("title_key=\"ui:tftp_title\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("desc_key"), std::string::npos) << "only with both parts";
    ExpectRoundTrip();

    // The second run adds a source port and a new description to a section that exists already.
    VELM_SERVICE_CONF_PORT src = Port(1000, 0, 0, 1, VELM_SERVICE_PORT_SRC);
    ASSERT_EQ(VELMServiceComposePortInfo(&src, &sec.pSrc), 0);
    snprintf(sec.szDesc, sizeof(sec.szDesc), "second");
    ASSERT_EQ(Set(), 0) << "a second run replaces the section without a conflict with itself";
    ExpectRoundTrip();
    // The old section must be gone, not followed by a second one of the same name.
    VELM_SERVICE_CONF *conf = nullptr;
    ASSERT_EQ(VELMServiceConfGet(Host(File()).c_str(), &conf), 0);
    EXPECT_EQ(conf->pSections->pNext, nullptr) << "one section";
    VELMServiceConfFree(conf);

    VELMServiceConfPortFree(sec.pSrc);
    // Set to null after the free, or the next registration would read freed nodes and the
    // destructor would free them again.
    sec.pSrc = nullptr;
    sec.szTitleKey[0] = '\0';
    sec.szTitleKeySection[0] = '\0';
    ASSERT_EQ(Set(), 0);
    ExpectRoundTrip();
    // Keys that the new record no longer has must vanish from the file, not linger from the
    // earlier run.
    EXPECT_EQ(box.Read(File()).find("src.ports"), std::string::npos);
}

TEST_F(Register, WriteModesTwoAndThreeWriteNothing)
{
    for (int mode : {2, 3}) {
        req.writeMode = mode;
        ASSERT_EQ(Set(), 0);
        EXPECT_EQ(box.Read(File()), "") << "the file is made, the section is not written";
    }
}

TEST_F(Register, BadRequestsAreRefusedWithNothingWritten)
{
    // Each refusal must come before the first write: even the local folder, which a good
    // registration creates, may not exist afterwards.
    auto expectRefused = [&](const char *what) {
        VLIBCErrSet(0);
        EXPECT_EQ(Set(), -1) << what;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << what;
        EXPECT_FALSE(box.Exists(velmtest::kLocalDir)) << what;
    };
    const VELM_SERVICE_CONF_SET_REQ good = req;
    // Copies the pointer to the port list, not its nodes; both records share the list that the
    // destructor frees.
    const VELM_SERVICE_CONF_SECTION goodSec = sec;
    // Each row spoils one thing in an otherwise valid request. Quotes and line ends are refused
    // because a value stands between quotes on one line: "a\nport_forward=yes" would add a key of
    // its own. A colon in a key section would shift the place where the key is divided on reading.
    struct {
        const char *what;
        void (*change)(VELM_SERVICE_CONF_SET_REQ &, VELM_SERVICE_CONF_SECTION &);
    } cases[] = {
        {"restart mode 0", [](auto &r, auto &) { r.restartMode = 0; }},
        {"restart flags 32", [](auto &r, auto &) { r.restartFlags = 32; }},
        {"write mode 4", [](auto &r, auto &) { r.writeMode = 4; }},
        {"check flags 0", [](auto &r, auto &) { r.checkFlags = 0; }},
        {"check flags 32", [](auto &r, auto &) { r.checkFlags = 32; }},
        {"selector 4", [](auto &r, auto &) { r.dirSelector = 4; }},
        {"empty file", [](auto &r, auto &) { r.szFileName[0] = '\0'; }},
        {"file ..", [](auto &r, auto &) { snprintf(r.szFileName, 256, ".."); }},
        {"file .", [](auto &r, auto &) { snprintf(r.szFileName, 256, "."); }},
        {"file with /", [](auto &r, auto &) { snprintf(r.szFileName, 256, "../../etc/passwd"); }},
        {"section -x", [](auto &r, auto &s) {
             // Both names are changed together, so the refusal is due to the name itself and not
             // to a mismatch.
             snprintf(r.szSectionName, 256, "-x");
             snprintf(s.szName, 256, "-x");
         }},
        {"section global", [](auto &r, auto &s) {
             // [global] is the header of a definition file and cannot serve as a service section.
             snprintf(r.szSectionName, 256, "global");
             snprintf(s.szName, 256, "global");
         }},
        {"section a]b", [](auto &r, auto &s) {
             // A closing bracket in the name would end the section header early.
             snprintf(r.szSectionName, 256, "a]b");
             snprintf(s.szName, 256, "a]b");
         }},
        {"names differ", [](auto &, auto &s) { snprintf(s.szName, 256, "other"); }},
        {"empty title", [](auto &, auto &s) { s.szTitle[0] = '\0'; }},
        {"empty desc", [](auto &, auto &s) { s.szDesc[0] = '\0'; }},
        {"title quote", [](auto &, auto &s) { snprintf(s.szTitle, 128, "a\"b"); }},
        {"desc line end", [](auto &, auto &s) { snprintf(s.szDesc, 128, "a\nport_forward=yes"); }},
        {"desc key quote", [](auto &, auto &s) { snprintf(s.szDescKey, 128, "k\""); }},
        {"title key section cr", [](auto &, auto &s) { snprintf(s.szTitleKeySection, 64, "a\r"); }},
        {"title key section colon", [](auto &, auto &s) { snprintf(s.szTitleKeySection, 64, "ui:other"); }},
        {"desc key section colon", [](auto &, auto &s) { snprintf(s.szDescKeySection, 64, "ui:other"); }},
        {"no destination", [](auto &, auto &s) { s.pDst = nullptr; }},
    };
    for (const auto &c : cases) {
        // Start from the valid pair again, so that one row's change does not carry into the next.
        req = good;
        sec = goodSec;
        c.change(req, sec);
        expectRefused(c.what);
    }
    req = good;
    sec = goodSec;
    EXPECT_EQ(VELMServiceConfSectionSet(nullptr, &sec), -1);
    EXPECT_EQ(VELMServiceConfSectionSet(&req, nullptr), -1);
    // A node on the stack, set in directly, because composing would refuse port 70000 before the
    // registration ever saw it.
    VELM_SERVICE_CONF_PORT high = Port(70000, 0, 0, 1);
    sec.pDst = &high;
    expectRefused("port above 65535");
    // Puts the fixture's own list back; otherwise the destructor would free the stack node.
    sec = goodSec;
}

TEST_F(Register, EachConflictCheckAloneRefusesTheRegistration)
{
    // All of these overlap the ports 69 and 20:21 of the section: the rule's range 60-70 covers
    // 69, the other service and the open socket hold 21, and the syslog port is 20.
    box.Write("/etc/portforward/rule.conf",
              "[r1]\nservice_id=x\nprotocol name=udp\ns_port=\"60-70\"\nr_port=\"1\"\n");
    box.Write(std::string(velmtest::kSysDir) + "/other", Definition("other", "21/udp"));
    box.Write("/etc/velminfo.conf", "syslogport=\"20\"\n");
    SocketView("udp", {21});
    for (int flag : {0x2, 0x4, 0x8, 0x10}) {
        req.checkFlags = flag | VELM_SERVICE_CHECK_SERVICES;
        VLIBCErrSet(0);
        EXPECT_EQ(Set(), -1) << flag;
        EXPECT_FALSE(box.Exists(File())) << flag;
    }
    req.checkFlags = VELM_SERVICE_CHECK_SERVICES | 0x2;
    std::remove(Host(std::string(velmtest::kSysDir) + "/other").c_str());
    // The same range as before, but its service_id is now the name of the section, so the overlap
    // on 69 is no conflict. The syslog port and the socket still overlap; these two flags do not
    // look at them.
    box.Write("/etc/portforward/rule.conf",
              "[r1]\nservice_id=tftp\nprotocol name=udp\ns_port=\"60-70\"\nr_port=\"1\"\n");
    EXPECT_EQ(Set(), 0) << "the service's own rule";
}

TEST_F(Register, FirewallCheckRemovesTheNewFileOnlyAfterAFailure)
{
    req.checkFlags = VELM_SERVICE_CHECK_SERVICES | VELM_SERVICE_CHECK_FIREWALL;
    box.Mkdir("/etc/firewall");
    // The missing ending makes the firewall check fail.
    box.Write("/etc/firewall/eth0", "");
    EXPECT_EQ(Set(), -1) << "a rule file without .conf";
    EXPECT_FALSE(box.Exists(File()));
    // Only the file is taken back after the failure; the folder that was created for it stays.
    EXPECT_TRUE(box.Exists(velmtest::kLocalDir));
    // Now the file exists before the call, so the same failure must not delete it.
    box.Write(std::string(velmtest::kLocalDir) + "/tftp.sc", Definition("tftp", "69/udp"));
    EXPECT_EQ(Set(), -1);
    EXPECT_TRUE(box.Exists(File())) << "a file the call did not make stays";

    std::remove(Host(File()).c_str());
    std::remove(Host("/etc/firewall/eth0").c_str());
    box.Write("/etc/firewall/eth0.conf",
              "[RULE_1]\nports=\"SYS:tftp\"\nenabled=1\nsource=x\nprotocol=1\nallow=1\n");
    EXPECT_EQ(Set(), 0) << "a rule naming the service already is no failure";
    EXPECT_TRUE(box.Exists(File())) << "the new file stays";

    std::remove(Host(File()).c_str());
    std::remove(Host("/etc/firewall/eth0.conf").c_str());
    EXPECT_EQ(Set(), 0) << "an empty /etc/firewall";
}

TEST_F(Register, RouterRuleFromTheToolsFirstLine)
{
    req.checkFlags = VELM_SERVICE_CHECK_SERVICES | VELM_SERVICE_CHECK_PORTFWD;
    // The restart mode is still none, so this flag does not reload the router; it shows up as the
    // last word of the tool's call, "yes" here and "no" without it.
    req.restartFlags = VELM_SERVICE_RESTART_ROUTER;
    ASSERT_EQ(Set(), 0);
    // The tool gets ranges with a dash, 20-21, where the definition file has 20:21.
    EXPECT_EQ(fakes.CallLines(velmtest::kRouterTool),
              std::vector<std::string>{"--set tftp 20-21,69 udp yes"});
    fakes.ClearCalls(velmtest::kRouterTool);
    std::remove(Host(File()).c_str());

    // The first output line decides. It must equal the message exactly, with or without a line
    // end: "rules" is no match, nor is the message on a second line. No output at all is a
    // failure, while an exit status of 1 after other text is not.
    struct {
        const char *output;
        int status;
        int expect;
    } cases[] = {{"Exceed max router rule\n", 0, -1},
                 {"Exceed max router rule", 0, -1},
                 {"Exceed max router rules\n", 0, 0},
                 {"", 0, -1},
                 {"done\nExceed max router rule\n", 0, 0},
                 {"failed\n", 1, 0}};
    req.restartFlags = 1;
    for (const auto &c : cases) {
        fakes.Install(velmtest::kRouterTool, {{"*", c.output, c.status}});
        EXPECT_EQ(Set(), c.expect) << c.output;
        // The file is present exactly when the registration succeeded.
        EXPECT_EQ(box.Exists(File()), c.expect == 0) << c.output;
        std::remove(Host(File()).c_str());
    }
    EXPECT_EQ(fakes.CallLines(velmtest::kRouterTool).back(), "--set tftp 20-21,69 udp no");
}

TEST_F(Register, RestartFlagsReloadFirewallAndRouter)
{
    // In this mode the two flags lead to real reloads once the section is registered.
    req.restartMode = VELM_SERVICE_RESTART_AFTER;
    req.restartFlags = VELM_SERVICE_RESTART_FIREWALL | VELM_SERVICE_RESTART_ROUTER;
    ASSERT_EQ(Set(), 0);
    EXPECT_EQ(fakes.CallLines(velmtest::kFwScript),
              std::vector<std::string>{"force-reload 0 " + Host("/etc/firewall")});
    EXPECT_EQ(fakes.CallLines(velmtest::kRouterTool), std::vector<std::string>{"--hup"});
    fakes.Install(velmtest::kRouterTool, {{"--hup", "", 1}});
    // The section is already in place, so the failed reload does not turn the result into an
    // error; the direct call below does report it.
    EXPECT_EQ(Set(), 0) << "a failed restart after a good registration";
    EXPECT_EQ(VELMServiceConfServRestart(VELM_SERVICE_RESTART_ROUTER), -1);
    // A valid flag other than firewall and router; it succeeds even while the router tool fails. 0
    // names nothing and 32 lies beyond the flags, so both are refused.
    EXPECT_EQ(VELMServiceConfServRestart(0x4), 0);
    EXPECT_EQ(VELMServiceConfServRestart(0), -1);
    EXPECT_EQ(VELMServiceConfServRestart(32), -1);
    // With the script gone the firewall reload has nothing to run and must fail.
    std::remove(Host(velmtest::kFwScript).c_str());
    EXPECT_EQ(VELMServiceConfServRestart(VELM_SERVICE_RESTART_FIREWALL), -1);
}

class Backup : public ServiceBox {
protected:
    Backup()
    {
        // Three bits for three places: the definition folder picked by the selector, the firewall
        // folder and the port forward rules.
        req.checkFlags = 0x7;
        req.dirSelector = VELM_SERVICE_CONF_DIR_LOCAL;
        box.Write(std::string(velmtest::kLocalDir) + "/a", "local");
        box.Write(std::string(velmtest::kSysDir) + "/s", "system");
        box.Write("/etc/firewall/eth0.conf", "rules");
        box.Write("/etc/portforward/rule.conf", "fwd");
    }
    // The name of a copy: for process 812, /etc/firewall becomes /etc/firewall.tmp.812. The
    // functions run in the test's own process, so getpid gives the same number.
    std::string Tmp(const std::string &abs) const
    {
        return abs + ".tmp." + std::to_string(getpid());
    }
    VELM_SERVICE_CONF_SET_REQ req{};
};

TEST_F(Backup, BackupRestoreAndRemoveAroundAChange)
{
    ASSERT_EQ(VELMServiceConfBackup(&req), 0);
    EXPECT_EQ(box.Read(Tmp(velmtest::kLocalDir) + "/a"), "local");
    EXPECT_FALSE(box.Exists(Tmp(velmtest::kSysDir)));
    EXPECT_EQ(box.Read(Tmp("/etc/firewall") + "/eth0.conf"), "rules");
    EXPECT_EQ(box.Read(Tmp("/etc/portforward/rule.conf")), "fwd");

    box.Write(std::string(velmtest::kLocalDir) + "/a", "changed");
    // A file added after the backup has to disappear on restore: the folder is replaced as a
    // whole, not copied over.
    box.Write(std::string(velmtest::kLocalDir) + "/new", "new");
    box.Write("/etc/portforward/rule.conf", "changed");
    ASSERT_EQ(VELMServiceConfRestore(&req), 0);
    EXPECT_EQ(box.Read(std::string(velmtest::kLocalDir) + "/a"), "local");
    EXPECT_FALSE(box.Exists(std::string(velmtest::kLocalDir) + "/new"));
    EXPECT_EQ(box.Read("/etc/portforward/rule.conf"), "fwd");
    // A restore uses the backup up, so a second one needs a new backup first.
    EXPECT_FALSE(box.Exists(Tmp("/etc/firewall")));

    ASSERT_EQ(VELMServiceConfBackup(&req), 0);
    ASSERT_EQ(VELMServiceConfBackupRemove(&req), 0);
    for (const char *abs : {velmtest::kLocalDir, "/etc/firewall", "/etc/portforward/rule.conf"})
        EXPECT_FALSE(box.Exists(Tmp(abs))) << abs;
    // Removing is repeatable and succeeds with nothing there; restoring without a backup fails.
    EXPECT_EQ(VELMServiceConfBackupRemove(&req), 0) << "nothing left to remove";
    EXPECT_EQ(VELMServiceConfRestore(&req), -1) << "no backup to put back";
}

TEST_F(Backup, SelectorThreeNamesNeitherFolderAndBadRequestsFail)
{
    // Enumeration takes 3 as both folders, but a backup takes it as neither and still succeeds
    // with the other places.
    req.dirSelector = 3;
    ASSERT_EQ(VELMServiceConfBackup(&req), 0);
    EXPECT_FALSE(box.Exists(Tmp(velmtest::kLocalDir)));
    EXPECT_FALSE(box.Exists(Tmp(velmtest::kSysDir)));
    EXPECT_TRUE(box.Exists(Tmp("/etc/firewall")));
    ASSERT_EQ(VELMServiceConfBackupRemove(&req), 0);
    req.checkFlags = 0x10;
    EXPECT_EQ(VELMServiceConfBackup(&req), -1);
    // A valid flag again, so the refusal is due to selector 4.
    req.checkFlags = 0x4;
    req.dirSelector = 4;
    EXPECT_EQ(VELMServiceConfBackup(&req), -1);
    EXPECT_EQ(VELMServiceConfRestore(nullptr), -1);
    EXPECT_EQ(VELMServiceConfBackupRemove(nullptr), -1);
}

TEST_F(Backup, AFailedCopyRemovesTheCopiesAndLinksAreNeverFollowed)
{
    // The source of one copy is missing; the copies already made must be removed, so a failed
    // backup leaves no half set behind.
    std::filesystem::remove_all(Host("/etc/portforward"));
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceConfBackup(&req), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0600);
    EXPECT_FALSE(box.Exists(Tmp(velmtest::kLocalDir)));
    EXPECT_FALSE(box.Exists(Tmp("/etc/firewall")));

    req.checkFlags = 0x1;
    box.Write("/elsewhere/keep", "keep");
    // A link sits where the backup will go. It must be replaced by a real folder; copying through
    // it would put eth0.conf into /elsewhere.
    std::filesystem::create_directory_symlink(Host("/elsewhere"), Host(Tmp("/etc/firewall")));
    ASSERT_EQ(VELMServiceConfBackup(&req), 0);
    EXPECT_EQ(box.Read("/elsewhere/keep"), "keep");
    EXPECT_FALSE(box.Exists("/elsewhere/eth0.conf"));
    EXPECT_EQ(box.Read(Tmp("/etc/firewall") + "/eth0.conf"), "rules");
    ASSERT_EQ(VELMServiceConfBackupRemove(&req), 0);

    // Removal must take away the link itself and leave alone the files in the folder it points to.
    std::filesystem::create_directory_symlink(Host("/elsewhere"), Host(Tmp("/etc/firewall")));
    ASSERT_EQ(VELMServiceConfBackupRemove(&req), 0);
    EXPECT_FALSE(box.Exists(Tmp("/etc/firewall")));
    EXPECT_EQ(box.Read("/elsewhere/keep"), "keep");

    // A script that only fails takes the place of cp, so the backup meets a tool that starts and
    // then reports an error.
    std::remove(Host("/bin/cp").c_str());
    box.Script("/bin/cp", "exit 1\n");
    EXPECT_EQ(VELMServiceConfBackup(&req), -1) << "a copy that exits non-zero";
    EXPECT_FALSE(box.Exists(Tmp("/etc/firewall")));
}

/* A restore whose move fails, or says it moved and placed nothing: the folder in use stays
 * as it was and the backup stays for another try; nothing is set aside beside them. */
TEST_F(Backup, AFailedRestoreKeepsTheFolderInUse)
{
    req.checkFlags = 0x1;
    // The second script reports success and moves nothing, so the restore has to look at the
    // result and not just at the exit status.
    for (const char *mv : {"exit 1\n", "exit 0\n"}) {
        SCOPED_TRACE(mv);
        ASSERT_EQ(VELMServiceConfBackup(&req), 0);
        box.Write("/etc/firewall/eth0.conf", "changed");
        std::remove(Host("/bin/mv").c_str());
        box.Script("/bin/mv", mv);
        EXPECT_EQ(VELMServiceConfRestore(&req), -1);
        EXPECT_EQ(box.Read("/etc/firewall/eth0.conf"), "changed");
        EXPECT_EQ(box.Read(Tmp("/etc/firewall") + "/eth0.conf"), "rules");
        for (const std::string &name : box.List("/etc"))
            EXPECT_EQ(name.find("firewall.old"), std::string::npos) << name;
        std::remove(Host("/bin/mv").c_str());
        // With the working tool back, the same backup must still restore; this also uses it up
        // before the next round makes its own.
        box.LinkTool("/bin/mv", "mv");
        ASSERT_EQ(VELMServiceConfRestore(&req), 0);
        EXPECT_EQ(box.Read("/etc/firewall/eth0.conf"), "rules");
    }
}

}  // namespace
