// The FTP, PPPoE and dynamic-DNS daemon controls on a sandbox with fake scripts.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "control_fixture.hpp"
#include "files_fork.hpp"
#include "platform/clock.h"
#include "../support/signal_child.hpp"
#include "velm/servicectl.h"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/proc_capture.hpp"

using velmtest::ControlBox;
using velmtest::LockHolder;
using velmtest::SignalChild;

namespace {

// Each test lays settings, pid files, a process listing and fake scripts into a sandbox, calls one
// service control, and compares its result with the files and the order log left behind. The three
// fixtures build on ControlBox and add the fakes that their own daemon needs. Several tests run a
// table of cases in a single sandbox, so whatever a case depends on, such as the order log or a
// script's exit status, is set again inside the loop. Tests that meet a held lock switch to the
// virtual clock first, and TearDown puts the real one back.
const std::vector<std::string> kNothing;

// Reads the key from the sandbox's own settings, not from the defaults. The lookup's result is
// dropped: the tests take "" to mean that the key was never written, which is why the buffer
// starts out empty.
std::string Setting(const velmtest::Sandbox &box, const char *key)
{
    char value[64] = "";
    VLIBCFileGetKeyValue(box.Path("/etc/velminfo.conf").c_str(), key, value, sizeof(value), 0);
    return value;
}

class Ddns : public ControlBox {
protected:
    Ddns() { Rc("S09DDNS.sh"); }
    // The 812 only has to make the daemon look alive in the listing. Signals go to the pids in the
    // pid files, so no test needs a real process 812.
    void Running() { Listing("  812 root  /usr/velm/sbin/ddnsd -c /etc/ddns.conf\n"); }
};

// No listing is written here, so no ddnsd line exists. The 0 is a third answer beside 1 for done
// and -1 for failed.
TEST_F(Ddns, StopAndReloadDoNothingWhileTheDaemonIsNotRunning)
{
    EXPECT_EQ(VELMServiceDDNSDaemonAction(1), 0);
    EXPECT_EQ(VELMServiceDDNSDaemonAction(4), 0);
    EXPECT_EQ(Order(), kNothing);
}

// Exit 0 becomes 1 and any other status tried becomes -1, so a stop that exits with 3 gives -1.
// Actions 2 and 3 both run the script's restart word.
TEST_F(Ddns, ScriptActionsReportTheScriptsStatus)
{
    Running();
    struct Case {
        int action, status, result;
        const char *call;
    } cases[] = {{1, 0, 1, "S09DDNS.sh stop"},    {1, 3, -1, "S09DDNS.sh stop"},
                 {2, 0, 1, "S09DDNS.sh restart"}, {3, 0, 1, "S09DDNS.sh restart"},
                 {3, 1, -1, "S09DDNS.sh restart"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call + std::string(" exit ") + std::to_string(c.status));
        // Installing the fake again is what changes its exit status for this case.
        Rc("S09DDNS.sh", c.status);
        ClearOrder();
        EXPECT_EQ(VELMServiceDDNSDaemonAction(c.action), c.result);
        EXPECT_EQ(Order(), std::vector<std::string>{c.call});
    }
}

// 0 and 5 lie just outside the valid 1 to 4. They return the same 1 as a script that succeeded, so
// a caller cannot tell the two apart by the result; only the empty log shows that nothing ran.
TEST_F(Ddns, ActionsOutsideTheRangeDoNothingAndCountAsDone)
{
    Running();
    EXPECT_EQ(VELMServiceDDNSDaemonAction(0), 1);
    EXPECT_EQ(VELMServiceDDNSDaemonAction(5), 1);
    EXPECT_EQ(Order(), kNothing);
}

// The children are real processes that report the first signal to reach them. The empty order log
// shows that a reload goes by signal alone and never through the start-up script.
TEST_F(Ddns, ReloadSignalsHeartbeatAndDaemonThroughTheirPidFiles)
{
    Running();
    SignalChild heartbeat, ddnsd;
    box.Write("/var/run/heartbeatd.pid", std::to_string(heartbeat.Pid()) + "\n");
    box.Write("/var/run/ddnsd.pid", std::to_string(ddnsd.Pid()) + "\n");
    EXPECT_EQ(VELMServiceDDNSDaemonAction(4), 1);
    EXPECT_EQ(heartbeat.FirstSignal(), SIGHUP);
    EXPECT_EQ(ddnsd.FirstSignal(), SIGHUP);
    EXPECT_EQ(Order(), kNothing);
}

TEST_F(Ddns, ReloadFailsWhenTheDaemonsPidFileNamesNoProcessToSignal)
{
    Running();
    // The heartbeat daemon can be signalled throughout the loop, so each -1 must come from the
    // contents of ddnsd.pid.
    SignalChild heartbeat;
    box.Write("/var/run/heartbeatd.pid", std::to_string(heartbeat.Pid()));
    // The first two texts hold no number. The others are numbers that must not reach kill: 1 is
    // init, 0 means the caller's own process group, and -5 means process group 5.
    for (const char *text : {"", "abc", "1", "0", "-5"}) {
        SCOPED_TRACE(std::string("ddnsd.pid holds '") + text + "'");
        box.Write("/var/run/ddnsd.pid", text);
        EXPECT_EQ(VELMServiceDDNSDaemonAction(4), -1);
    }
    std::filesystem::remove(box.Path("/var/run/ddnsd.pid"));
    EXPECT_EQ(VELMServiceDDNSDaemonAction(4), -1);
    // A heartbeat daemon that cannot be told is only logged.
    SignalChild ddnsd;
    box.Write("/var/run/ddnsd.pid", std::to_string(ddnsd.Pid()));
    std::filesystem::remove(box.Path("/var/run/heartbeatd.pid"));
    EXPECT_EQ(VELMServiceDDNSDaemonAction(4), 1);
    EXPECT_EQ(ddnsd.FirstSignal(), SIGHUP);
}

class Ftp : public ControlBox {
protected:
    Ftp() { Rc("S99ftpd.sh"); }
    // The virtual clock is a process-wide switch, so it must not stay on for the tests that
    // follow.
    void TearDown() override { PLATClockReal(); }
};

// The last case starts with "yes" but goes on, so the whole value has to match. A missing key
// counts as off.
TEST_F(Ftp, EnabledReadsRunftpdWithoutRegardToCase)
{
    struct Case {
        const char *settings;
        int enabled;
    } cases[] = {{"runftpd=\"yes\"\n", 1},
                 {"runftpd=\"YES\"\n", 1},
                 {"runftpd=\"no\"\n", 0},
                 {"", 0},
                 {"runftpd=\"yesyesyesyesyesyesyesyes\"\n", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        Settings(c.settings);
        EXPECT_EQ(VELMServiceFTPIsEnabled(), c.enabled);
    }
}

// Each of the two conditions is missing once: the second case has the setting but only an httpd
// process, the third has the process but the setting is off. The status query must agree with the
// running query in every case.
TEST_F(Ftp, RunningNeedsTheSettingAndAnFtpdProcess)
{
    struct Case {
        const char *settings, *listing;
        int running;
    } cases[] = {{"runftpd=\"yes\"\n", "  77 root ftpd: accepting connections\n", 1},
                 {"runftpd=\"yes\"\n", "  78 root /sbin/httpd\n", 0},
                 {"runftpd=\"no\"\n", "  77 root ftpd: accepting connections\n", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.settings) + c.listing);
        Settings(c.settings);
        Listing(c.listing);
        EXPECT_EQ(VELMServiceFTPIsRunning(), c.running);
        EXPECT_EQ(VELMServiceFTPStatusGet(), c.running);
    }
}

// The two queries treat a lock timeout differently: the enabled query falls back to 0, while the
// running query returns -1. Their waits add up, 10000 ms and then 5000 ms, which gives the lower
// bound of 15000.
TEST_F(Ftp, BusySettingsLockGivesNotEnabledAndAnErrorForTheRunningState)
{
    Settings("runftpd=\"yes\"\n");
    Listing("  77 root ftpd\n");
    // Must come before the queries, or the test would really sleep through both waits.
    PLATClockVirtual(0);
    LockHolder other(VLIB_LOCK_VELMINFO | 6);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(VELMServiceFTPIsEnabled(), 0);
    EXPECT_EQ(VELMServiceFTPIsRunning(), -1);
    EXPECT_GE(PLATPauseTotalMs(), 15000u) << "10 s for the query, 5 s for the state";
}

// The script exits with 1 both times and the action still returns 0, so success here says that the
// setting was stored and the script was run, not that the daemon obeyed.
TEST_F(Ftp, ActionWritesTheSettingAndRunsTheScriptWhateverItsStatus)
{
    Rc("S99ftpd.sh", 1);
    EXPECT_EQ(VELMServiceFTPAction(1), 0);
    EXPECT_EQ(Setting(box, "runftpd"), "yes");
    EXPECT_EQ(VELMServiceFTPAction(0), 0);
    EXPECT_EQ(Setting(box, "runftpd"), "no");
    EXPECT_EQ(Order(), (std::vector<std::string>{"S99ftpd.sh start", "S99ftpd.sh stop"}));
    // Looks at the raw text as well, because the quotes around the value do not show in what
    // Setting returns.
    EXPECT_NE(box.Read("/etc/velminfo.conf").find("runftpd=\"no\""), std::string::npos);
}

// An unknown op is refused before anything happens: no script call and no runftpd key. A script
// that is gone does fail the action, unlike one that merely exits with 1.
TEST_F(Ftp, ActionFailsForAnUnknownOpOrAScriptThatCannotRun)
{
    EXPECT_EQ(VELMServiceFTPAction(2), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(Order(), kNothing);
    EXPECT_EQ(Setting(box, "runftpd"), "");
    std::filesystem::remove(box.Path(std::string(velmtest::kRcDir) + "S99ftpd.sh"));
    EXPECT_EQ(VELMServiceFTPAction(1), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2A00);
}

class Pppoe : public ControlBox {
protected:
    Pppoe()
    {
        // Neither tool is called with arguments, and the fake logs its name, a space and the
        // arguments. That is why the expected lines below end in a blank, as in "adsl-start ".
        Tool("/usr/sbin/adsl-start");
        Tool("/usr/sbin/adsl-stop");
        box.Mkdir("/etc/ppp");
    }
    void TearDown() override { PLATClockReal(); }
    void Connected() { Listing("  901 root /bin/sh /usr/sbin/adsl-connect\n"); }

    // Clearing the struct first leaves zeros behind each string. snprintf cuts a longer text to
    // its field and still terminates it, so a test that wants an unterminated field has to
    // overwrite it afterwards.
    static VELM_PPPOE_CONF Conf(const char *iface, const char *user, const char *password)
    {
        VELM_PPPOE_CONF conf;
        memset(&conf, 0, sizeof(conf));
        snprintf(conf.szInterface, sizeof(conf.szInterface), "%s", iface);
        snprintf(conf.szUser, sizeof(conf.szUser), "%s", user);
        snprintf(conf.szPassword, sizeof(conf.szPassword), "%s", password);
        return conf;
    }
};

// The answer is 1 only when the setting is on and the connection exists. Repair turns a "yes"
// without a connection into "no". A "no" with a live connection runs adsl-stop even when repair is
// 0, and a key that was never set changes nothing, not even with a live connection.
TEST_F(Pppoe, StateQueryAndItsRepair)
{
    struct Case {
        const char *name, *enable;
        bool connected;
        int repair, result;
        const char *enableAfter;
        bool stopped;
    } cases[] = {
        {"enabled and connected", "yes", true, 0, 1, "yes", false},
        {"enabled without connection", "yes", false, 0, 0, "yes", false},
        {"enabled without connection, repaired", "yes", false, 1, 0, "no", false},
        {"disabled while connected", "no", true, 0, 0, "no", true},
        {"disabled", "no", false, 1, 0, "no", false},
        {"never set", nullptr, true, 1, 0, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.enable ? std::string("pppoe_enable=\"") + c.enable + "\"\n" : "");
        Listing(c.connected ? "  901 root /bin/sh /usr/sbin/adsl-connect\n" : "");
        ClearOrder();
        EXPECT_EQ(VELMServicePPPoEIsRunning(c.repair), c.result);
        EXPECT_EQ(Setting(box, "pppoe_enable"), c.enableAfter);
        EXPECT_EQ(Order(), c.stopped ? std::vector<std::string>{"adsl-stop "} : kNothing);
    }
    // Same state as the repaired row of the table, so the status query has to behave like the
    // running query with repair set to 1.
    Settings("pppoe_enable=\"yes\"\n");
    Listing("");
    EXPECT_EQ(VELMServicePPPoEStatusGet(), 0);
    EXPECT_EQ(Setting(box, "pppoe_enable"), "no") << "the status query repairs";
}

// Repair makes no difference: without the lock the setting cannot be judged, so both forms give -1
// and not 0.
TEST_F(Pppoe, StateQueryFailsWhileTheSettingsAreLocked)
{
    Settings("pppoe_enable=\"yes\"\n");
    Connected();
    PLATClockVirtual(0);
    LockHolder other(VLIB_LOCK_VELMINFO | 6);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(VELMServicePPPoEIsRunning(0), -1);
    EXPECT_EQ(VELMServicePPPoEIsRunning(1), -1);
}

// In both files the # of the login is written as \#, and the reader has to undo that. The password
// stands in double quotes instead, so its # and * are stored as they are.
TEST_F(Pppoe, LoginWithHashIsEscapedInBothFilesAndReadBackPlain)
{
    VELM_PPPOE_CONF in = Conf("eth0", "a#b@isp.example", "s3cr#t*x");
    ASSERT_EQ(VELMServicePPPoEConfSet(&in), 0);
    EXPECT_NE(box.Read("/etc/ppp/pppoe.conf").find("ETH=eth0\n"), std::string::npos);
    EXPECT_NE(box.Read("/etc/ppp/pppoe.conf").find("USER=a\\#b@isp.example\n"), std::string::npos);
    EXPECT_EQ(box.Read("/etc/ppp/pap-secrets"), "a\\#b@isp.example\t*\t\"s3cr#t*x\"\n");
    struct stat st;
    ASSERT_EQ(stat(box.Path("/etc/ppp/pap-secrets").c_str(), &st), 0);
    // The file holds the password in plain text, so only its owner may read it. The mask 07777
    // also catches stray setuid, setgid or sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    VELM_PPPOE_CONF out;
    // Filled with x and no zero byte, so the strings compare equal only if the reader terminates
    // each field itself.
    memset(&out, 'x', sizeof(out));
    ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
    EXPECT_STREQ(out.szInterface, "eth0");
    EXPECT_STREQ(out.szUser, "a#b@isp.example");
    EXPECT_STREQ(out.szPassword, "s3cr#t*x");
}

/* USER and ETH as sh gives them when it sources the file: "user|eth", or "?" when sh fails. */
std::string SourcedUserAndEth(const std::string &file)
{
    std::string out;
    // The path is passed as $0 and not pasted into the command, so no character in it is parsed by
    // the shell.
    if (vlib::RunCapture({"/bin/sh", "-c", ". \"$0\"; printf '%s|%s' \"$USER\" \"$ETH\"", file},
                         out) != 0)
        return "?";
    return out;
}

// A real sh is the judge here, since the connection scripts source this file. Apart from #, which
// is escaped, these marks mean nothing special to sh in an assignment.
TEST_F(Pppoe, TheShellReadsTheLoginBackExactly)
{
    VELM_PPPOE_CONF in = Conf("eth1", "u#1%+=,:^@x.example", "pw");
    ASSERT_EQ(VELMServicePPPoEConfSet(&in), 0);
    EXPECT_EQ(SourcedUserAndEth(box.Path("/etc/ppp/pppoe.conf")), "u#1%+=,:^@x.example|eth1");
}

TEST_F(Pppoe, SecretsLineIsFoundAmongCommentsAndOtherAccounts)
{
    box.Write("/etc/ppp/pppoe.conf", "ETH=eth0\nUSER=bob\\#2\n");
    // One line for each way to miss: a comment, another account, a login that is only the start of
    // the wanted one, and a second word that is not *. The indented line matches, its outer blanks
    // are dropped, and it wins over the later "second".
    box.Write("/etc/ppp/pap-secrets", "# client\tserver\tsecret\n"
                                      "# bob\\#2 * commented\n"
                                      "alice\t*\talicepw\n"
                                      "bob\t*\tnotthis\n"
                                      "bob\\#2 no star here\n"
                                      "  bob\\#2  *  bobpw  \n"
                                      "bob\\#2\t*\tsecond\n");
    VELM_PPPOE_CONF out;
    ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
    EXPECT_STREQ(out.szUser, "bob#2");
    EXPECT_STREQ(out.szPassword, "bobpw");
}

TEST_F(Pppoe, SettingsReadAsTheConnectionScriptsSourceThem)
{
    // The scripts source pppoe.conf: of two lines of a key the later one counts.
    box.Write("/etc/ppp/pppoe.conf", "ETH=eth0\nUSER=old\nETH=eth1\nUSER=new\n");
    box.Write("/etc/ppp/pap-secrets", "old\t*\toldpw\nnew\t*\tnewpw\n");
    // Settles with the real shell what the file means before the reader is held to the same
    // answer.
    ASSERT_EQ(SourcedUserAndEth(box.Path("/etc/ppp/pppoe.conf")), "new|eth1");
    VELM_PPPOE_CONF out;
    ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
    EXPECT_STREQ(out.szInterface, "eth1");
    EXPECT_STREQ(out.szUser, "new");
    EXPECT_STREQ(out.szPassword, "newpw");
}

// The steps build on each other, each rewriting one file. A missing login or a login without a
// usable secrets line is a success with empty strings, while a missing secrets file, an overlong
// password or a missing interface is a failure.
TEST_F(Pppoe, ReadingWithoutLoginOrWithoutMatchingLine)
{
    VELM_PPPOE_CONF out;
    box.Write("/etc/ppp/pppoe.conf", "ETH=eth0\n");
    ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0) << "no login configured";
    EXPECT_STREQ(out.szInterface, "eth0");
    EXPECT_STREQ(out.szUser, "");
    box.Write("/etc/ppp/pppoe.conf", "ETH=eth0\nUSER=carol\n");
    EXPECT_EQ(VELMServicePPPoEConfGet(&out), -1) << "no secrets file";
    // The line for carol ends after the star, so it does not count as a match. The login comes
    // back empty too, although pppoe.conf names carol.
    box.Write("/etc/ppp/pap-secrets", "dave\t*\tx\ncarol\t*\n");
    ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
    EXPECT_STREQ(out.szUser, "");
    EXPECT_STREQ(out.szPassword, "");
    box.Write("/etc/ppp/pap-secrets", "carol\t*\t" + std::string(40, 'p') + "\n");
    EXPECT_EQ(VELMServicePPPoEConfGet(&out), -1) << "a password longer than its field";
    EXPECT_EQ(VLIBCErrGet(), 0xBF00);
    box.Write("/etc/ppp/pppoe.conf", "USER=carol\n");
    EXPECT_EQ(VELMServicePPPoEConfGet(&out), -1) << "no interface";
    EXPECT_EQ(VELMServicePPPoEConfGet(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(Pppoe, TheTailOfAnOverlongSecretsLineIsNoAccount)
{
    box.Write("/etc/ppp/pppoe.conf", "ETH=eth0\nUSER=eve\n");
    // Read with fgets into 512 bytes, the first piece would be exactly the 511 x characters and
    // the next would begin with "eve", looking like a line of its own. The reader must drop the
    // rest of such a line and go on to the real one.
    box.Write("/etc/ppp/pap-secrets", std::string(511, 'x') + "eve\t*\tplanted\neve\t*\treal\n");
    VELM_PPPOE_CONF out;
    ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
    EXPECT_STREQ(out.szPassword, "real");
}

struct BadConf {
    const char *name, *iface, *user, *password;
};

// googletest finds this by its name and prints the case's label instead of the raw bytes of the
// struct.
void PrintTo(const BadConf &c, std::ostream *os)
{
    *os << c.name;
}

class PppoeRefused : public Pppoe, public ::testing::WithParamInterface<BadConf> {};

// Both files hold an older login first, so a refusal that came after writing just one of them
// would show as a changed file.
TEST_P(PppoeRefused, NothingIsWritten)
{
    box.Write("/etc/ppp/pppoe.conf", "ETH=eth0\nUSER=old\n");
    box.Write("/etc/ppp/pap-secrets", "old\t*\toldpw\n", 0600);
    VELM_PPPOE_CONF in = Conf(GetParam().iface, GetParam().user, GetParam().password);
    EXPECT_EQ(VELMServicePPPoEConfSet(&in), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(box.Read("/etc/ppp/pppoe.conf"), "ETH=eth0\nUSER=old\n");
    EXPECT_EQ(box.Read("/etc/ppp/pap-secrets"), "old\t*\toldpw\n");
}

// Each case spoils one field and keeps the others valid, except the empty login, which is refused
// here together with a password. pppoe.conf is sourced by sh, so $( ) or a backquote would run and
// a newline would start another assignment. In pap-secrets a * stands for any name, and pppd reads
// a secret that starts with @ from the named file.
INSTANTIATE_TEST_SUITE_P(
    Pppoe, PppoeRefused,
    ::testing::Values(BadConf{"iface_empty", "", "u", "p"}, BadConf{"iface_slash", "eth/0", "u", "p"},
                      BadConf{"iface_blank", "eth 0", "u", "p"},
                      BadConf{"iface_dollar", "$(id)", "u", "p"},
                      BadConf{"user_command", "eth0", "u$(reboot)", "p"},
                      BadConf{"user_backquote", "eth0", "u`id`", "p"},
                      BadConf{"user_semicolon", "eth0", "u;id", "p"},
                      BadConf{"user_blank", "eth0", "u v", "p"},
                      BadConf{"user_quote", "eth0", "u'v", "p"},
                      BadConf{"user_newline", "eth0", "u\nETH=x", "p"},
                      BadConf{"user_star", "eth0", "u*", "p"},
                      BadConf{"user_backslash", "eth0", "u\\", "p"},
                      BadConf{"user_empty_with_a_password", "eth0", "", "s3cret"},
                      BadConf{"password_newline", "eth0", "u", "p\nroot * x"},
                      BadConf{"password_tab", "eth0", "u", "p\tq"},
                      BadConf{"password_delete", "eth0", "u", "p\x7fq"},
                      BadConf{"password_read_from_a_file", "eth0", "u", "@/etc/shadow"}),
    [](const ::testing::TestParamInfo<BadConf> &info) { return velmtest::CaseName(info.param.name); });

/* Every login the writer stores, the reader reads back: the escaped form must fit the
 * reader's buffer, which is the login field's size. */
TEST_F(Pppoe, ALoginIsStoredOnlyWhenItsEscapedFormCanBeReadBack)
{
    // Each # takes two characters once escaped: 127 * 2 + 1 = 255, plus the terminator makes 256.
    // With 128 of them the escaped form alone is 256 characters and no room is left for the
    // terminator.
    const std::string fits = std::string(127, '#') + "a";
    VELM_PPPOE_CONF in = Conf("eth0", fits.c_str(), "p");
    ASSERT_EQ(VELMServicePPPoEConfSet(&in), 0);
    VELM_PPPOE_CONF out;
    ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
    EXPECT_EQ(std::string(out.szUser), fits);
    const std::string before = box.Read("/etc/ppp/pppoe.conf");
    for (const std::string &tooLong : {std::string(128, '#'), std::string(141, '#')}) {
        in = Conf("eth0", tooLong.c_str(), "p");
        // Cleared so that the 0x0D00 below must come from this call and not from an earlier one.
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServicePPPoEConfSet(&in), -1) << tooLong.size();
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
        EXPECT_EQ(box.Read("/etc/ppp/pppoe.conf"), before);
    }
}

// The fields are filled to their last byte, so a writer that looked for the end of the string
// would run on into the next field. The struct is built anew in between so that only one field is
// bad at a time.
TEST_F(Pppoe, FieldsWithoutTerminatorAreRefused)
{
    VELM_PPPOE_CONF in = Conf("eth0", "u", "p");
    memset(in.szPassword, 'p', sizeof(in.szPassword));
    EXPECT_EQ(VELMServicePPPoEConfSet(&in), -1);
    in = Conf("eth0", "u", "p");
    memset(in.szInterface, 'e', sizeof(in.szInterface));
    EXPECT_EQ(VELMServicePPPoEConfSet(&in), -1);
    EXPECT_EQ(VELMServicePPPoEConfSet(nullptr), -1);
    EXPECT_FALSE(box.Exists("/etc/ppp/pap-secrets"));
}

/* What stands at the names the writer once used for its temporary file is neither
 * followed nor in the way. */
TEST_F(Pppoe, APlantedTemporaryNameIsNeitherFollowedNorInTheWay)
{
    box.Write("/victim", "keep\n");
    std::filesystem::create_symlink(box.Path("/victim"), box.Path("/etc/ppp/pap-secrets.tmp"));
    // A folder at the second name would make a plain open for writing fail, so the writer must
    // succeed without using that name.
    box.Mkdir("/etc/ppp/pppoe.conf.tmp");
    VELM_PPPOE_CONF in = Conf("eth0", "u", "p");
    ASSERT_EQ(VELMServicePPPoEConfSet(&in), 0);
    EXPECT_EQ(box.Read("/victim"), "keep\n");
    EXPECT_EQ(box.Read("/etc/ppp/pap-secrets"), "u\t*\t\"p\"\n");
    // symlink_status looks at the link itself. The link must still be there, and pap-secrets must
    // be a file of its own, not that link moved into place.
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(box.Path("/etc/ppp/pap-secrets.tmp"))));
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status(box.Path("/etc/ppp/pap-secrets"))));
}

// Only a start that exits with 0 leaves the setting at "yes". Status 19 is handed through to the
// caller, while the other failure, 1, becomes -1. The first case leaves "yes" behind, so the
// second also proves that a failed connect sets it back.
TEST_F(Pppoe, ConnectAndDisconnect)
{
    struct Case {
        const char *name;
        int op, startStatus, result;
        const char *enableAfter, *call;
    } cases[] = {
        {"connect", 1, 0, 0, "yes", "adsl-start "},
        {"connect ends with 19", 1, 19, 19, "no", "adsl-start "},
        {"connect fails", 1, 1, -1, "no", "adsl-start "},
        {"disconnect", 0, 0, 0, "no", "adsl-stop "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tool("/usr/sbin/adsl-start", c.startStatus);
        ClearOrder();
        EXPECT_EQ(VELMServicePPPoEAction(c.op), c.result);
        EXPECT_EQ(Setting(box, "pppoe_enable"), c.enableAfter);
        EXPECT_EQ(Order(), std::vector<std::string>{c.call});
    }
    ClearOrder();
    EXPECT_EQ(VELMServicePPPoEAction(2), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(Order(), kNothing);
}

}  // namespace
