// Real plugin programs in the two plugin folders under the sandbox root.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "planted.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/plugin.h"

using velmtest::Sandbox;

namespace {

// Each test gets its own sandbox and a zeroed handle. Plugins leave their traces in /out, and the
// tests judge by those files what ran, in which order and with which environment.
class Plugins : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here still lets TearDown run, so VLIBPluginExit has to accept a handle that no
        // Init has filled.
        if (geteuid() != 0)
            GTEST_SKIP() << "plugins run only when the superuser owns them";
        sb.Mkdir("/dev");
        // The link lets a path to /dev/null under the sandbox root reach the real device; a later
        // test expects a plugin's standard output to be there.
        std::filesystem::create_symlink("/dev/null", sb.Path("/dev/null"));
        sb.Mkdir("/out");
    }
    // Tests that already called Exit reach this as a second call on the same handle, which must do
    // no harm.
    void TearDown() override { VLIBPluginExit(&h); }

    /* A plugin answering the version query with version; its runs append
     * "<name> <argument>" to /out/runs and record their environment. */
    std::string Plugin(const std::string &dir, const std::string &name, const std::string &version,
                       const std::string &body = "")
    {
        std::string abs = dir + "/" + name;
        std::string out = sb.Path("/out");
        // The version query exits before anything is recorded, so /out/runs holds real runs only.
        // The version serves as the format of the shell's printf, which turns the two characters
        // \n into a newline. $$ stays the script's own pid inside $(...), so readlink sees the
        // script's standard output and not the pipe of the substitution. body comes last, so a
        // plugin that then hangs has already left its records.
        sb.Script(abs, "if [ \"$1\" = --sdk-mod-ver ]; then printf '" + version + "'; exit 0; fi\n"
                       "echo \"" + name + " $1\" >> " + out + "/runs\n"
                       "env | sort > " + out + "/env." + name + "\n"
                       "f1=$(readlink /proc/$$/fd/1); echo $f1 > " + out + "/fd." + name + "\n" +
                       body);
        return sb.Path(abs);
    }
    // Base names in the order the handle holds them, which is also the order of the runs. A handle
    // without a list gives an empty result.
    std::vector<std::string> Collected()
    {
        std::vector<std::string> names;
        for (int i = 0; h.plugins && i < h.plugins->nItem; i++)
            names.push_back(std::filesystem::path(VLIBCSzListGet(h.plugins, i)).filename());
        return names;
    }

    Sandbox sb;
    // Zeroed, so that Exit and Collected work on it before the first Init.
    VLIB_PLUGIN h = {};
};

// A named empty list, since a bare {} cannot be passed to EXPECT_EQ.
const std::vector<std::string> kNone;

}  // namespace

TEST_F(Plugins, OnlyPluginsOfTheModulesVersionAreCollectedAndRun)
{
    const std::string dir = "/usr/libexec/share_set";
    // The expected results fit one rule: the major number equals the module's and the minor is not
    // above it. For share at 2.0 that refuses 2.1 and 1.0, but takes 2.-1, as -1 is below 0.
    // Blanks around the version do not matter; an answer without a dot or without numbers is
    // refused.
    struct Case {
        const char *name, *version;
        bool fits;
    } cases[] = {{"a_exact", "2.0\\n", true},  {"b_minor", "2.1\\n", false},
                 {"c_major", "1.0\\n", false}, {"d_blanks", "  2.0  \\n", true},
                 {"e_empty", "", false},       {"f_text", "two.zero\\n", false},
                 {"g_nodot", "2\\n", false},   {"h_neg", "2.-1\\n", true}};
    std::vector<std::string> fitting;
    for (const Case &c : cases) {
        Plugin(dir, c.name, c.version);
        if (c.fits)
            fitting.push_back(c.name);
    }
    ASSERT_EQ(VLIBPluginInit("share", "share_set", &h), 0);
    std::vector<std::string> got = Collected();
    // The order within one folder is not fixed, so the names are sorted before the comparison;
    // fitting is already in alphabetical order from the table.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, fitting);
    ASSERT_EQ(VLIBPluginAction(VLIB_PLUGIN_STAGE_PRE, &h), 0);
    std::string expected;
    // Built from the unsorted list, so this also checks that the plugins run in the order they
    // were collected.
    for (const std::string &n : Collected())
        expected += n + " --pre\n";
    EXPECT_EQ(sb.Read("/out/runs"), expected);
    VLIBPluginExit(&h);

    // The same folder under another module: the version comes from the module name, not from the
    // event, so now only the 1.0 plugin fits.
    ASSERT_EQ(VLIBPluginInit("user", "share_set", &h), 0);
    EXPECT_EQ(Collected(), std::vector<std::string>{"c_major"}) << "module user has version 1.0";
    VLIBPluginExit(&h);
    Plugin("/usr/libexec/user_ev", "u10", "1.0\\n");
    Plugin("/usr/libexec/user_ev", "u11", "1.1\\n");
    ASSERT_EQ(VLIBPluginInit("user", "user_ev", &h), 0);
    EXPECT_EQ(Collected(), std::vector<std::string>{"u10"});
}

TEST_F(Plugins, BothFoldersInOrderAndArgumentsAsTheOnlyEnvironment)
{
    Plugin("/usr/libexec/service", "first", "1.0\\n");
    Plugin("/usr/local/libexec/service", "second", "1.0\\n");
    ASSERT_EQ(VLIBPluginInit("service", "service", &h), 0);
    // Compared unsorted: /usr/libexec has to come before /usr/local/libexec.
    EXPECT_EQ(Collected(), (std::vector<std::string>{"first", "second"}));

    // Set in the caller's own environment. The exact comparison of env.second below would show it
    // if it were passed on.
    setenv("VELM_TEST_MARK", "hidden", 1);
    ASSERT_EQ(VLIBPluginSetArg(&h, "SHARE_NAME", "old"), 0);
    // Setting a name again replaces its value; only "new name" may reach the plugin.
    ASSERT_EQ(VLIBPluginSetArg(&h, "SHARE_NAME", "new name"), 0);
    ASSERT_EQ(VLIBPluginSetArgInt(&h, "NITEMS", -3), 0);
    ASSERT_EQ(VLIBPluginAction(VLIB_PLUGIN_STAGE_POST, &h), 0);
    unsetenv("VELM_TEST_MARK");
    EXPECT_EQ(sb.Read("/out/runs"), "first --post\nsecond --post\n");
    // PATH and PWD are there besides the two arguments, and PWD shows that the plugin runs in the
    // sandbox root.
    EXPECT_EQ(sb.Read("/out/env.second"),
              "NITEMS=-3\nPATH=" VLIB_PLUGIN_PATH "\nPWD=" + sb.Root() + "\nSHARE_NAME=new name\n");
    EXPECT_EQ(sb.Read("/out/fd.first"), "/dev/null\n");

    EXPECT_EQ(VLIBPluginSetArg(&h, "", "x"), -1);
    EXPECT_EQ(VLIBPluginSetArg(&h, "X", nullptr), -1);
    EXPECT_EQ(VLIBPluginSetArg(nullptr, "X", "x"), -1);
}

TEST_F(Plugins, SlowPluginsAreEndedAfterTheTimeLimit)
{
    const std::string dir = "/usr/libexec/task_create";
    // Answers the version query at once, because its sleep follows the query branch; it is slow
    // only when run. exec makes the sleep the plugin process itself, so no separate child is left
    // to end.
    Plugin(dir, "a_slow", "1.0\\n", "exec sleep 10\n");
    Plugin(dir, "b_after", "1.0\\n");
    sb.Script(dir + "/c_slow_version", "exec sleep 10\n");
    // Gives a valid answer and then hangs during the query. Run with --pre its test fails and it
    // ends at once, so it adds no wait to the action below.
    sb.Script(dir + "/d_lingers", "[ \"$1\" = --sdk-mod-ver ] && echo 1.0 && exec sleep 10\n");
    double t0 = velmtest::MonotonicSeconds();
    ASSERT_EQ(VLIBPluginInit("task_scheduler", "task_create", &h), 0);
    double initTook = velmtest::MonotonicSeconds() - t0;
    // Only c_slow_version and d_lingers use up their limit, about two seconds each. The upper
    // bound stays below the ten seconds of a single sleep, so waiting for one to finish would fail
    // the test.
    EXPECT_GE(initTook, 3.8) << "two version queries wait out their limit";
    EXPECT_LT(initTook, 7.0) << "a program that lingers after its answer is ended too";
    std::vector<std::string> got = Collected();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a_slow", "b_after", "d_lingers"}));

    t0 = velmtest::MonotonicSeconds();
    EXPECT_EQ(VLIBPluginAction(VLIB_PLUGIN_STAGE_PRE, &h), 0);
    double took = velmtest::MonotonicSeconds() - t0;
    // Only a_slow runs into the limit here, so one wait of about two seconds is expected.
    EXPECT_GE(took, 1.8);
    EXPECT_LT(took, 4.5);
    std::string runs = sb.Read("/out/runs");
    EXPECT_NE(runs.find("a_slow --pre\n"), std::string::npos) << runs;
    EXPECT_NE(runs.find("b_after --pre\n"), std::string::npos) << "the next plugin still runs";
}

TEST_F(Plugins, OnlyTrustedProgramsAreAskedOrRun)
{
    const std::string dir = "/usr/libexec/dirsvs_join";
    Plugin(dir, "ok", "1.0\\n");
    // Plugin returns the path on the real file system, so the mode can be changed directly. Each
    // file from here to the chown differs from "ok" in one property, which must be enough to leave
    // it out.
    chmod(Plugin(dir, "group_writable", "1.0\\n").c_str(), 0775);
    chmod(Plugin(dir, "other_writable", "1.0\\n").c_str(), 0757);
    chmod(Plugin(dir, "not_executable", "1.0\\n").c_str(), 0644);
    ASSERT_EQ(chown(Plugin(dir, "foreign", "1.0\\n").c_str(), 1234, 1234), 0);
    // The target would pass every check by itself; the link alone is the reason for leaving it
    // out.
    std::filesystem::create_symlink(sb.Path(dir + "/ok"), sb.Path(dir + "/link"));
    sb.Mkdir(dir + "/subdir");
    ASSERT_EQ(VLIBPluginInit("dirsvs", "dirsvs_join", &h), 0);
    std::vector<std::string> got = Collected();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"ok"})) << "a link is not followed to any program";

    // A plugin changed or removed after the collection is not run; the others are.
    chmod(sb.Path(dir + "/ok").c_str(), 0777);
    // The action succeeds although its only plugin is passed over. Owner and mode are looked at
    // again for each action, not just at Init.
    ASSERT_EQ(VLIBPluginAction(VLIB_PLUGIN_STAGE_PRE, &h), 0);
    EXPECT_FALSE(sb.Exists("/out/runs"));
    chmod(sb.Path(dir + "/ok").c_str(), 0755);
    ASSERT_EQ(VLIBPluginAction(VLIB_PLUGIN_STAGE_PRE, &h), 0);
    // One line only, from the second action, with no new Init in between.
    EXPECT_EQ(sb.Read("/out/runs"), "ok --pre\n");
}

TEST_F(Plugins, AFolderOthersCanChangeOrALinkedFolderIsNotTrusted)
{
    const std::string dir = "/usr/libexec/dirsvs_join";
    Plugin("/usr/libexec/elsewhere", "ok", "1.0\\n");
    std::filesystem::create_symlink(sb.Path("/usr/libexec/elsewhere"), sb.Path(dir));
    // A refused folder is no failure: Init returns 0 and the list is empty.
    ASSERT_EQ(VLIBPluginInit("dirsvs", "dirsvs_join", &h), 0);
    EXPECT_EQ(Collected(), kNone) << "linked folder";
    VLIBPluginExit(&h);
    h = {};
    // remove deletes the link and not the folder it points to, so the next Plugin call makes a
    // real folder in its place.
    std::filesystem::remove(sb.Path(dir));
    Plugin(dir, "ok", "1.0\\n");
    for (int mode : {0777, 0775}) {
        chmod(sb.Path(dir).c_str(), mode);
        ASSERT_EQ(VLIBPluginInit("dirsvs", "dirsvs_join", &h), 0);
        EXPECT_EQ(Collected(), kNone) << std::oct << mode;
        VLIBPluginExit(&h);
        h = {};
    }
    // The same folder and plugin are accepted once the mode is back, so the mode alone caused the
    // empty lists above.
    chmod(sb.Path(dir).c_str(), 0755);
    ASSERT_EQ(VLIBPluginInit("dirsvs", "dirsvs_join", &h), 0);
    EXPECT_EQ(Collected(), (std::vector<std::string>{"ok"}));
}

TEST_F(Plugins, FailuresAreLoggedAndNeverReachTheCallersErrorRecord)
{
    velmtest::LogCapture log;
    // A mark in the caller's error record. All calls up to the final checks must leave its code,
    // file and line alone, whether they succeed or fail; their own errors show up in the log only.
    VLIBCErrSetEx(0x0400, "caller.cpp", 77);
    ASSERT_EQ(VLIBPluginInit("share", "share_delete", &h), 0) << "no plugin folders at all";
    EXPECT_EQ(Collected(), kNone);
    EXPECT_EQ(VLIBPluginAction(VLIB_PLUGIN_STAGE_PRE, &h), 0);
    VLIBPluginExit(&h);

    EXPECT_EQ(VLIBPluginInit("nosuch", "share_set", &h), -1);
    EXPECT_TRUE(log.Contains("Plugin init Failed (module nosuch envent share_set) [0x0D00"));
    EXPECT_EQ(h.initialised, 0);
    EXPECT_EQ(VLIBPluginAction(VLIB_PLUGIN_STAGE_PRE, &h), 0) << "an empty handle does nothing";
    VLIBPluginExit(&h);
    EXPECT_EQ(VLIBPluginInit(nullptr, "share_set", &h), -1);
    EXPECT_EQ(VLIBPluginInit("share", "share_set", nullptr), -1);
    VLIBPluginExit(&h);

    ASSERT_EQ(VLIBPluginInit("share", "share_set", &h), 0);
    EXPECT_EQ(VLIBPluginAction(3, &h), -1);
    EXPECT_TRUE(log.Contains("Plugin action Failed [0x0D00"));
    EXPECT_EQ(VLIBPluginAction(VLIB_PLUGIN_STAGE_PRE, nullptr), -1);

    // A child that cannot build the environment fails the action.
    PVLIB_SZHASH args = h.args;
    // No plugin is installed in this test, so the failure can come only from building the
    // environment. The pointer is put back below so that Exit finds the handle as Init left it.
    h.args = nullptr;
    EXPECT_EQ(VLIBPluginAction(VLIB_PLUGIN_STAGE_POST, &h), -1);
    EXPECT_TRUE(log.Contains("Plugin action Failed [0x8000"));
    h.args = args;

    EXPECT_EQ(VLIBCErrGet(), 0x0400);
    EXPECT_STREQ(VLIBCErrFileGet(), "caller.cpp");
    EXPECT_EQ(VLIBCErrLineGet(), 77);
    EXPECT_EQ(VLIBPluginExit(&h), 0);
    EXPECT_EQ(VLIBPluginExit(&h), 0) << "a second exit is harmless";
    EXPECT_EQ(VLIBPluginExit(nullptr), -1);
}

TEST_F(Plugins, AnAncestorOthersCanChangeLetsNoPlantedProgramRun)
{
    // /usr/local/libexec open to everyone: another user exchanges the event folder with a
    // link to a folder of theirs holding a program of the same name, again and again.
    const std::string event = "/usr/local/libexec/share_set";
    Plugin("/usr/libexec/share_set", "kept", "2.0\\n");
    Plugin(event, "p", "2.0\\n");
    ASSERT_EQ(chmod(sb.Path("/usr/local/libexec").c_str(), 0777), 0);
    const std::string theirs = sb.Path("/home/other/evil");
    sb.Mkdir("/home/other");
    ASSERT_EQ(chmod(sb.Path("/home/other").c_str(), 0777), 0);
    const std::string planted = sb.Path("/out/planted");
    velmtest::PlantAsOther([&] {
        // This program answers 2.0 to any argument, so its version would fit share; only the check
        // of the folders above it can keep it out.
        return mkdir(theirs.c_str(), 0755) == 0 &&
               velmtest::WriteNew(theirs + "/p", "#!/bin/sh\necho 2.0; echo ran >> " + planted + "\n", 0755);
    });
    // Open to all, so the other user's program could leave its trace under whichever user it ran.
    ASSERT_EQ(chmod(sb.Path("/out").c_str(), 0777), 0);
    const int kRounds = 40;
    {
        // swap lives only in this block, so the exchanging is over before the files are read and
        // the mode is changed.
        velmtest::SwapLoop swap(sb.Path(event), theirs);
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_EQ(VLIBPluginInit("share", "share_set", &h), 0);
            // Even the superuser's own "p" is left out, because the folder above its event folder
            // can be changed by others.
            EXPECT_EQ(Collected(), std::vector<std::string>{"kept"}) << i;
            EXPECT_EQ(VLIBPluginAction(VLIB_PLUGIN_STAGE_PRE, &h), 0);
            VLIBPluginExit(&h);
        }
        // Without real exchanges during the rounds the test would pass without proving anything.
        EXPECT_GT(swap.Swaps(), 2);
    }
    EXPECT_FALSE(sb.Exists("/out/planted")) << sb.Read("/out/planted");
    std::string runs;
    for (int i = 0; i < kRounds; ++i)
        runs += "kept --pre\n";
    EXPECT_EQ(sb.Read("/out/runs"), runs);

    // Sticky and the superuser's, as /tmp is: root's folder in it stays where it is.
    ASSERT_EQ(chmod(sb.Path("/usr/local/libexec").c_str(), 01777), 0);
    ASSERT_EQ(VLIBPluginInit("share", "share_set", &h), 0);
    // "p" is back, so the sticky bit makes the difference between 0777 and 01777.
    EXPECT_EQ(Collected(), (std::vector<std::string>{"kept", "p"}));
}

TEST_F(Plugins, APluginAndWhatItStartedEndAtTheLimit)
{
    const std::string pidFile = sb.Path("/out/pid");
    Plugin("/usr/libexec/task_edit", "outliving", "1.0\\n",
           velmtest::OutlivingProgramBody(pidFile, sb.Path("/out/alive"), 4));
    ASSERT_EQ(VLIBPluginInit("task_scheduler", "task_edit", &h), 0);
    double t0 = velmtest::MonotonicSeconds();
    EXPECT_EQ(VLIBPluginAction(VLIB_PLUGIN_STAGE_POST, &h), 0);
    // The action has to come back at the limit and not wait for the background child.
    EXPECT_LT(velmtest::MonotonicSeconds() - t0, 3.5);
    EXPECT_EQ(sb.Read("/out/runs"), "outliving --post\n");
    EXPECT_TRUE(velmtest::ProcessEndedBy(pidFile, 1.0)) << "its background child outlived the limit";

    // The version query too: one that answers and lingers, its child in a group of its own.
    VLIBPluginExit(&h);
    // Otherwise the last check could read the pid of the first run, which has already ended.
    unlink(pidFile.c_str());
    // Unlike the scripts made by Plugin, this one does not exit after its answer, so the body runs
    // during the version query as well.
    sb.Script("/usr/libexec/task_edit/outliving",
              "[ \"$1\" = --sdk-mod-ver ] && echo 1.0\n" +
                  velmtest::OutlivingProgramBody(pidFile, sb.Path("/out/alive"), 4, true));
    t0 = velmtest::MonotonicSeconds();
    ASSERT_EQ(VLIBPluginInit("task_scheduler", "task_edit", &h), 0);
    EXPECT_LT(velmtest::MonotonicSeconds() - t0, 3.5);
    EXPECT_EQ(Collected(), std::vector<std::string>{"outliving"});
    EXPECT_TRUE(velmtest::ProcessEndedBy(pidFile, 1.0)) << "the query's background child outlived the limit";
    EXPECT_FALSE(sb.Exists("/out/alive"));
}
