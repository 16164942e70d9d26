// The fake-program framework that stands in for the appliance's outside tools.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include "fakes.hpp"
#include "sandbox.hpp"

namespace {

using velmtest::FakePrograms;
using velmtest::FakeRule;
using velmtest::Sandbox;

struct Ran {
    std::string out;
    int status;
};

// The command goes through sh, so quotes, pipes and redirections in it work. Only standard output
// is collected; the status is -1 if popen fails or the shell is ended by a signal.
Ran Shell(const std::string &cmd)
{
    Ran r{"", -1};
    FILE *fp = popen(cmd.c_str(), "r");
    if (!fp)
        return r;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        r.out.append(buf, n);
    int st = pclose(fp);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(FakePrograms, FirstMatchingRuleAnswersAndEveryCallIsLogged)
{
    Sandbox box;
    FakePrograms fakes(box);
    // Order decides here: "--detail *" also fits /dev/md9, so the narrower rule has to come first
    // to answer with 1.
    fakes.Install("/sbin/mdadm", {{"--detail /dev/md9", "", 1, ""},
                                  {"--detail *", "State : clean\n", 0, ""}});
    const std::string tool = box.Path("/sbin/mdadm");

    EXPECT_EQ(Shell(tool + " --detail /dev/md2").out, "State : clean\n");
    EXPECT_EQ(Shell(tool + " --detail /dev/md9").status, 1);
    // Neither rule fits "--examine", and such a call exits with 0, prints nothing and is still
    // logged. The shell strips the quotes, leaving three arguments, the last one empty.
    Ran other = Shell(tool + " --examine 'a b' ''");
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out, "");

    auto calls = fakes.Calls("/sbin/mdadm");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--detail", "/dev/md2"}));
    EXPECT_EQ(calls[2], (std::vector<std::string>{"--examine", "a b", ""}));
    EXPECT_EQ(fakes.CallLines("/sbin/mdadm")[1], "--detail /dev/md9");

    fakes.ClearCalls("/sbin/mdadm");
    EXPECT_TRUE(fakes.Calls("/sbin/mdadm").empty());
}

TEST(FakePrograms, PrependedRuleWinsAndStateOutlivesTheCall)
{
    Sandbox box;
    FakePrograms fakes(box);
    // A stateful fake: "create NAME" remembers the name, "list" prints what was made.
    fakes.Install("/sbin/tool", {{"create *", "", 0, "echo \"$2\" >> \"$FAKE_STATE/made\""},
                                 {"list", "", 0, "cat \"$FAKE_STATE/made\" 2>/dev/null"}});
    const std::string tool = box.Path("/sbin/tool");
    // Each call is a process of its own, so md0 reaches the later "list" only through the file
    // under FAKE_STATE. The name is $2 because $1 is "create".
    Shell(tool + " create md0");
    Shell(tool + " create md1");
    EXPECT_EQ(Shell(tool + " list").out, "md0\nmd1\n");

    // Goes ahead of the "list" rule already installed and hides it, while "create" keeps its rule.
    fakes.Prepend("/sbin/tool", {"list", "refused\n", 5, ""});
    Ran r = Shell(tool + " list");
    EXPECT_EQ(r.out, "refused\n");
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(Shell(tool + " create md2").status, 0);
    // Two creates, two lists and a last create; the refused list counts as well.
    EXPECT_EQ(fakes.Calls("/sbin/tool").size(), 5u);
}

TEST(FakePrograms, StandardInputIsKeptPerCallWhenAsked)
{
    Sandbox box;
    FakePrograms fakes(box);
    // The empty rule list leaves every call to the default answer; the final true asks for
    // standard input to be kept.
    fakes.Install("/usr/bin/net", {}, true);
    const std::string tool = box.Path("/usr/bin/net");
    Shell("printf 'secret\\n' | " + tool + " ads join");
    Shell("printf 'other' | " + tool + " ads leave");
    // Looked up by call number from 0, with the trailing newline kept as it was sent.
    EXPECT_EQ(fakes.Stdin("/usr/bin/net", 0), "secret\n");
    EXPECT_EQ(fakes.Stdin("/usr/bin/net", 1), "other");
}

}  // namespace
