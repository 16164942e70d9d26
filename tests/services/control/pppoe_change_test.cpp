// The PPPoE settings change pppoe.conf and the PAP secrets file together, and the secret is
// written as the PPP daemon reads it back: whatever fails, two setters at once, or a power cut
// anywhere, the two files name one account, old or new, and the password is the one given.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "control_fixture.hpp"
#include "cut_sweep.hpp"
#include "files_fork.hpp"
#include "platform/clock.h"
#include "powercut.hpp"
#include "sized_mount.hpp"
#include "velm/servicectl.h"
#include "vlib/changeset.h"
#include "vlib/error.h"
#include "vlib/filelock.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kConf = "/etc/ppp/pppoe.conf";
constexpr const char *kSecrets = "/etc/ppp/pap-secrets";
constexpr const char *kJournal = "/etc/ppp/.pppoe.journal";
constexpr unsigned kLockNw = 0x400 | VLIB_FILE_LOCK_EX;

class PppoeChange : public velmtest::ControlBox {
protected:
    PppoeChange()
    {
        box.Write(kConf, "# settings of the connection\nETH=eth0\nUSER=olduser\nTIMEOUT=60\n");
        box.Write(kSecrets, "olduser\t*\toldpw\n", 0600);
    }
    ~PppoeChange() override { PLATClockReal(); }

    static VELM_PPPOE_CONF Conf(const char *iface, const char *user, const std::string &password)
    {
        VELM_PPPOE_CONF conf;
        memset(&conf, 0, sizeof(conf));
        snprintf(conf.szInterface, sizeof(conf.szInterface), "%s", iface);
        snprintf(conf.szUser, sizeof(conf.szUser), "%s", user);
        snprintf(conf.szPassword, sizeof(conf.szPassword), "%s", password.c_str());
        return conf;
    }
    int Set(const char *iface, const char *user, const std::string &password)
    {
        VELM_PPPOE_CONF conf = Conf(iface, user, password);
        return VELMServicePPPoEConfSet(&conf);
    }
    std::string Files() const
    {
        std::string text = box.Read(kConf) + "|" + box.Read(kSecrets);
        for (const auto &e : fs::directory_iterator(box.Path("/etc/ppp")))
            if (e.path().filename() != "pppoe.conf" && e.path().filename() != "pap-secrets")
                text += "|left " + e.path().filename().string();
        return text;
    }
};

/* Each password as the secrets file holds it, and as the library reads it back: the two
 * agree with the PPP daemon's reading (an unquoted '#' starts a comment, blanks part words,
 * a backslash escapes, quotes hold a word). */
TEST_F(PppoeChange, TheSecretReadsBackWholeAsTheDaemonReadsIt)
{
    const struct {
        const char *what;
        std::string password, stored;
    } cases[] = {
        {"a '#' inside", "pa#ss", "\"pa#ss\""},
        {"a leading '#'", "#secret", "\"#secret\""},
        {"blanks inside and at the ends", " a  b ", "\" a  b \""},
        {"a double quote", "p\"q", "\"p\\\"q\""},
        {"a backslash", "p\\q", "\"p\\\\q\""},
        {"a backslash before an 'n'", "a\\n", "\"a\\\\n\""},
        {"single quotes", "'x'", "\"'x'\""},
        {"an '@' not before a slash", "@home", "\"@home\""},
        {"UTF-8", "p\xc3\xa4ss", "\"p\xc3\xa4ss\""},
        {"the longest the field holds", std::string(31, 'z'), "\"" + std::string(31, 'z') + "\""},
        {"none", "", "\"\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Set("eth1", "bob#1", c.password), 0);
        EXPECT_EQ(box.Read(kSecrets), "bob\\#1\t*\t" + c.stored + "\n");
        VELM_PPPOE_CONF out;
        ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
        EXPECT_STREQ(out.szUser, "bob#1");
        EXPECT_EQ(std::string(out.szPassword), c.password);
    }
    /* What the file cannot carry is refused, and both files stay. */
    const std::string before = Files();
    for (const char *bad : {"@/etc/shadow", "a\nb", "a\rb", "\x01"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(Set("eth2", "eve", bad), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        EXPECT_EQ(Files(), before);
    }
}

/* Secrets files written by hand, read by the daemon's rules. */
TEST_F(PppoeChange, TheLibraryReadsTheSecretsFileAsTheDaemonDoes)
{
    box.Write(kConf, "ETH=eth0\nUSER=bob\n");
    const struct {
        const char *what, *file, *password;
    } cases[] = {
        {"an unquoted '#' ends the secret", "bob * pa#ss\n", "pa"},
        {"a secret that is all comment is none", "bob * #secret\n", ""},
        {"quotes keep '#' and blanks", "bob * \"pa# s\"\n", "pa# s"},
        {"single quotes", "bob * 'a \"b'\n", "a \"b"},
        {"escapes", "bob * a\\sb\\tc\\#\n", "a b\tc#"},
        {"octal and hex codes", "bob * \\101\\x42c\n", "ABc"},
        {"a line end escaped joins the lines", "bob * ab\\\ncd\n", "abcd"},
        {"the secret on the next line belongs to no entry", "bob *\npw\n", ""},
        {"another server", "bob server pw\nbob * right\n", "right"},
        {"a client in a comment", "# bob * wrong\nbob * right\n", "right"},
        {"the first entry of the login", "alice * a\nbob * first\nbob * second\n", "first"},
        {"a quoted client", "\"bob\" * q\n", "q"},
        {"a secret read from a file is not handed out", "bob * @/etc/shadow\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        box.Write(kSecrets, c.file, 0600);
        VELM_PPPOE_CONF out;
        ASSERT_EQ(VELMServicePPPoEConfGet(&out), 0);
        EXPECT_STREQ(out.szPassword, c.password);
    }
}

/* A failure at either file, or the lock held by another, leaves both files as they were. */
TEST_F(PppoeChange, AFailureLeavesBothFilesAsTheyWere)
{
    PLATClockVirtual(0);
    const std::string before = Files();
    {
        velmtest::LockHolder other(kLockNw);
        ASSERT_TRUE(other.Held());
        EXPECT_EQ(Set("eth1", "newuser", "newpw"), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_LOCK_BUSY);
        EXPECT_EQ(Files(), before);
    }
    fs::remove(box.Path(kSecrets));
    box.Mkdir(kSecrets);
    EXPECT_EQ(Set("eth1", "newuser", "newpw"), -1) << "a folder in the secrets file's place";
    fs::remove(box.Path(kSecrets));
    box.Write(kSecrets, "olduser\t*\toldpw\n", 0600);
    EXPECT_EQ(Files(), before);

    /* A full file system: room for the journal, not for the new files. */
    bool mounted = false;
    const std::string dir = box.Path("/etc/ppp");
    if (!velmtest::MountSizedTmpfs(dir, 32, &mounted))
        GTEST_SKIP() << "no tmpfs of an exact size here";
    box.Write(kConf, "# settings of the connection\nETH=eth0\nUSER=olduser\nTIMEOUT=60\n");
    box.Write(kSecrets, "olduser\t*\toldpw\n", 0600);
    const std::string full = Files();
    box.Write("/etc/ppp/filler", std::string(5 * 4096, 'f'));
    EXPECT_EQ(Set("eth1", "newuser", "newpw"), -1);
    fs::remove(box.Path("/etc/ppp/filler"));
    EXPECT_EQ(Files(), full);
    EXPECT_EQ(Set("eth1", "newuser", "newpw"), 0) << "with the room back";
    umount2(dir.c_str(), MNT_DETACH);
}

/* Two setters at once, and a reader: every pair read names one account with its password,
 * and the files end with the settings of one setter. */
TEST_F(PppoeChange, TwoSettersAtOnceNeverMixTheirSettings)
{
    auto setter = [&](const char *iface, const char *user, const char *pw) {
        return velmtest::ForkRun([=, this] {
            for (int i = 0; i < 100; ++i)
                if (Set(iface, user, pw) != 0 && VLIBCErrGet() != VLIB_ERR_LOCK_BUSY)
                    return 1;
            return 0;
        });
    };
    pid_t a = setter("eth1", "alice", "apw"), b = setter("eth2", "bob", "bpw");
    int mixed = 0, reads = 0;
    for (int i = 0; i < 200; ++i) {
        VELM_PPPOE_CONF out;
        if (VELMServicePPPoEConfGet(&out) != 0)
            continue;
        ++reads;
        const std::string pair = std::string(out.szInterface) + " " + out.szUser + " " + out.szPassword;
        if (pair != "eth1 alice apw" && pair != "eth2 bob bpw" && pair != "eth0 olduser oldpw")
            ++mixed;
    }
    EXPECT_EQ(velmtest::WaitChild(a), 0);
    EXPECT_EQ(velmtest::WaitChild(b), 0);
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    const std::string end = Files();
    EXPECT_TRUE(end == "# settings of the connection\nETH=eth1\nUSER=alice\nTIMEOUT=60\n|alice\t*\t\"apw\"\n" ||
                end == "# settings of the connection\nETH=eth2\nUSER=bob\nTIMEOUT=60\n|bob\t*\t\"bpw\"\n")
        << end;
}

/* A power cut before any change of the two files (and after the last): once the next setting
 * or reading has run, both are old or both new. */
TEST_F(PppoeChange, APowerCutAnywhereEndsAllOldOrAllNew)
{
    const std::string oldConf = box.Read(kConf), oldSecrets = box.Read(kSecrets);
    velmtest::PowerCut power(box.Path("/.powercut"), {});
    std::vector<std::string> env = power.Env();
    env.push_back("VELM_ROOT=" + box.Root());
    velmtest::CutRoad road;
    road.reset = [&] {
        box.Write(kConf, oldConf);
        box.Write(kSecrets, oldSecrets, 0600);
    };
    road.run = [&] {
        return velmtest::RunWithEnv({VELM_RUN_ROAD, "0", "pppoe", "eth1", "newuser", "new pw#1"}, env);
    };
    road.recover = [&] {
        VELM_PPPOE_CONF out;
        EXPECT_EQ(VELMServicePPPoEConfGet(&out), 0) << "the reading finishes a change cut off";
    };
    road.files = [&] { return Files(); };
    const velmtest::CutSweepResult r = velmtest::SweepPowerCuts(
        power, box.Path("/.powercut"), {box.Path(kConf), box.Path(kSecrets), box.Path(kJournal)}, road);
    fprintf(stderr, "PPPoE power-cut sweep: %zu points, %zu end old, %zu end new\n", r.points, r.olds, r.news);
    EXPECT_EQ(r.broken, "") << "old: " << r.oldFiles << "\nnew: " << r.newFiles;
    EXPECT_EQ(r.newFiles, "# settings of the connection\nETH=eth1\nUSER=newuser\nTIMEOUT=60\n|newuser\t*\t\"new pw#1\"\n");
    EXPECT_GT(r.points, 5u);
    EXPECT_GT(r.olds, 0u);
    EXPECT_GT(r.news, 0u);
}

}  // namespace
