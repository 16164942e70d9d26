// The README and the pages of docs/ name only what the tree has: every file, folder, script
// and script option, the updater's options (against its own usage lines), the programs the
// build makes and the environment variables the code reads.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "docs_check.hpp"
#include "sandbox.hpp"
#include "vlib/root.h"

namespace fs = std::filesystem;

namespace {

// A status of -1 means no exit code was had: the pipe or the fork failed, or a signal ended the
// child. An updater that could not be started gives 127.
struct Run {
    int status = -1;
    std::string out;
};

// Runs the built updater with args in a sandbox root of its own (its progress record, lock
// and log lines land there), standard output collected.
Run RunUpdater(const velmtest::Sandbox &box, const std::vector<std::string> &args)
{
    Run run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    // Empties the stdio buffers before the fork, so the child's copy of them holds no pending test
    // output.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(fds[0]);
        // Set in the child only, after the fork, so the test process keeps its own environment.
        setenv("VELM_ROOT", box.Root().c_str(), 1);
        setenv("VELM_LOG_FILE", box.Path("/var/log/messages").c_str(), 1);
        std::string program = std::string(VELM_BINARY_DIR) + "/updater/program/updater";
        std::vector<char *> argv{const_cast<char *>("updater")};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves without running the exit handlers the child
        // copied from the test process.
        _exit(127);
    }
    // The parent must drop its write end, or the read loop below would wait for an end of file
    // that cannot come while that end is open.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    // Drained before waitpid: an updater that prints more than the pipe holds would block, and a
    // parent already waiting for it would never return.
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        run.out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    // The test for child > 0 matters after a failed fork, since waitpid with -1 would wait for any
    // child of the test process.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

struct Known {
    velmdocs::Tree tree;
    velmdocs::UpdaterOptions updater;
    bool helped = false;
};

// The tree and what the updater says of its options, read once per process. The updater
// runs in a sandbox root of its own, kept for the probes; the library's root stays as it was.
Known Learn()
{
    Known k;
    k.tree = velmdocs::ReadTree(VELM_SOURCE_DIR);
    const std::string root = VLIBCRootGet();
    // Shared because the probe below holds a copy of the pointer, which keeps the sandbox alive
    // after this function returns.
    auto box = std::make_shared<velmtest::Sandbox>();
    VLIBCRootSet(root.c_str());
    for (const char *d : {"/tmp", "/tmp/lock", "/var/log"})
        box->Mkdir(d);
    Run help = RunUpdater(*box, {"-h"});
    k.helped = help.status == 0;
    std::stringstream ss(help.out);
    std::string line;
    std::getline(ss, line);  // the banner line
    // getline drops the line ends, so UsageLinesAsPrinted adds them again. A run that printed
    // nothing leaves the list empty, which UpdaterSaysItsOptions reports.
    while (std::getline(ss, line))
        k.updater.usageLines.push_back(line);
    k.updater.inUsage = velmdocs::UsageOptions(k.updater.usageLines);
    // An option the program takes lets the "-h" after it print the usage; one it does not
    // take is an option error before the "-h".
    k.updater.probe = [box](char o) {
        // For 'v' this runs "updater -v a -h". The "a" is there for an option that needs a value,
        // which would otherwise swallow the "-h".
        return RunUpdater(*box, {std::string("-") + o, "a", "-h"}).status;
    };
    return k;
}

const Known &Shared()
{
    // Built at the first call and kept until the process ends, so the references each fixture
    // holds stay valid and the updater's help is run once.
    static const Known known = Learn();
    return known;
}

class DocsNames : public ::testing::Test {
protected:
    static std::vector<std::string> Pages()
    {
        std::vector<std::string> pages{"README.md"};
        // Looks at docs/ itself and not at folders below it. The order of a directory_iterator is
        // unspecified, hence the sort; README.md still comes first, as 'R' sorts before 'd'.
        for (const auto &e : fs::directory_iterator(fs::path(VELM_SOURCE_DIR) / "docs"))
            if (e.path().extension() == ".md")
                pages.push_back("docs/" + e.path().filename().string());
        std::sort(pages.begin(), pages.end());
        return pages;
    }

    static std::string Read(const std::string &page)
    {
        // A page that cannot be opened reads as an empty string, which the caller has to check
        // for.
        std::ifstream in(fs::path(VELM_SOURCE_DIR) / page);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    const velmdocs::Tree &tree_ = Shared().tree;
    const velmdocs::UpdaterOptions &updater_ = Shared().updater;
};

TEST_F(DocsNames, UpdaterSaysItsOptions)
{
    ASSERT_TRUE(Shared().helped) << "updater -h";
    ASSERT_FALSE(updater_.usageLines.empty());
    // The exact set is pinned, so an option added to or dropped from the usage text fails here
    // until this line follows.
    EXPECT_EQ((std::set<char>{'h', 'g', 'v', 'x', 'c', 'p', 'd'}), updater_.inUsage);
    for (char o : updater_.inUsage)
        EXPECT_TRUE(updater_.Takes(o)) << "-" << o;
    // The rule cases below lean on these two: -r is taken though the usage lines leave it out, and
    // -q is refused.
    EXPECT_TRUE(updater_.Takes('r'));
    EXPECT_TRUE(updater_.Refuses('q'));
}

TEST_F(DocsNames, EveryPageNamesOnlyWhatIsInTheTree)
{
    std::vector<std::string> pages = Pages();
    // Guards against a pass over nearly nothing: README.md counts as one, so docs/ must give at
    // least five pages.
    ASSERT_GT(pages.size(), 5u);
    for (const auto &page : pages) {
        std::string text = Read(page);
        ASSERT_FALSE(text.empty()) << page;
        // ADD_FAILURE does not end the test, so one run lists the faults of page after page.
        for (const auto &fault : velmdocs::CheckPage(tree_, updater_, page, text))
            ADD_FAILURE() << fault;
    }
}

TEST_F(DocsNames, TheReadmeIsAMapOfEveryPage)
{
    std::string readme = Read("README.md");
    EXPECT_LE(std::count(readme.begin(), readme.end(), '\n'), 210);
    EXPECT_NE(std::string::npos, readme.find("sh scripts/demo.sh"));
    EXPECT_NE(std::string::npos, readme.find("sh scripts/test.sh"));
    // The + 1 steps past the first heading's newline, so the outer find gives the second "## "
    // heading, and the demo command must stand before it. With only one such heading the find
    // gives npos, the largest size_t, and the comparison holds.
    EXPECT_LT(readme.find("sh scripts/demo.sh"), readme.find("\n## ", readme.find("\n## ") + 1))
        << "the two commands come first";
    for (const auto &page : Pages())
        if (page != "README.md")
            EXPECT_NE(std::string::npos, readme.find("`" + page + "`")) << page;
}

// Each rule of the check catches what it is there for, and lets its sound form pass.
struct Case {
    // Becomes the last part of the gtest name, so it must be unique in the list and made of
    // letters, digits or underscores.
    const char *name;
    const char *text;
    const char *fault;  // a part of the one fault expected; "" for none
};

// gtest finds this by argument-dependent lookup and prints the name in messages instead of the
// bytes of the struct.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class DocsCheckRules : public DocsNames, public ::testing::WithParamInterface<Case> {};

TEST_P(DocsCheckRules, Catches)
{
    const Case &c = GetParam();
    // The text is checked as though it stood in docs/, which is why the link to CORE.md passes
    // while NOPE.md is a fault.
    std::vector<std::string> faults = velmdocs::CheckPage(tree_, updater_, "docs/X.md", c.text);
    if (!*c.fault) {
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty vector.
        EXPECT_TRUE(faults.empty()) << faults.front();
        return;
    }
    // Exactly one fault is wanted: a second rule firing on the same text fails the case too.
    ASSERT_EQ(1u, faults.size()) << (faults.empty() ? "no fault" : faults.back());
    EXPECT_NE(std::string::npos, faults[0].find(c.fault)) << faults[0];
}

// The adjacent literals join, so the synopsis is one long line up to "[-d vol]", indented by four
// spaces like a code block.
const char kUsage[] =
    "Intro.\n\n"
    "    updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start]"
    "[-p version file]] [-d vol]\n"
    "     -g: for group update\n\n";

INSTANTIATE_TEST_SUITE_P(
    Rules, DocsCheckRules,
    ::testing::Values(
        Case{"PathThere", "See `scripts/test.sh` and `docs/CORE.md`.", ""},
        Case{"PathMissing", "See `scripts/nothere.sh`.", "scripts/nothere.sh, which is not"},
        Case{"PathAcrossALineEnd", "See `scripts/test.sh\nnothere.sh`.", "nothere.sh"},
        Case{"PathInBlock", "Run:\n\n    sh scripts/gone.sh    # a script\n", "scripts/gone.sh"},
        Case{"PlaceholderBelowAFolder", "Put it in `fuzz/corpus/<name>/`.", ""},
        Case{"PlaceholderBelowNoFolder", "Put it in `fuzz/nocorpus/<name>/`.",
             "no folder fuzz/nocorpus/"},
        Case{"GlobMatching", "The `platform/*.md` pages.", ""},
        Case{"GlobMatchingNothing", "The `platform/*.rst` pages.", "matches nothing"},
        Case{"FamilyFolder", "Families `raid/` and `lvm/`.", ""},
        Case{"FamilyFolderMissing", "Families `raid/` and `nosuchfamily/`.", "nosuchfamily/"},
        Case{"ApplianceRelativePath", "It extracts `sbin/lvm` and `/etc/velminfo.conf`.", ""},
        Case{"BareFileMissing", "Include `nothere_file.hpp`.", "nothere_file.hpp"},
        Case{"MarkdownLinkMissing", "See [the page](NOPE.md).", "links to NOPE.md"},
        Case{"MarkdownLinkThere", "See [the page](CORE.md).", ""},
        Case{"ScriptOption", "Run `sh scripts/test.sh --full`.", ""},
        Case{"ScriptOptionUnknown", "Run `sh scripts/test.sh --fast`.", "option --fast"},
        Case{"Variable", "Set `VELM_ROOT` or `VELM_KEEP_SANDBOX=1 sh scripts/demo.sh`.", ""},
        Case{"VariableUnread", "Set `VELM_NO_SUCH_SETTING`.", "VELM_NO_SUCH_SETTING"},
        Case{"AssignmentUnread", "Run `NO_SUCH_JOBS=4 sh scripts/fuzz.sh`.", "NO_SUCH_JOBS"},
        Case{"BenchmarkProgramMissing", "Run `bench_core_nothing`.", "bench_core_nothing"},
        Case{"TestProgramMissing", "Run `test_nothing`.", "test_nothing"},
        Case{"UpdaterOption", "Run `updater -g -v /volume2` or give `-x`.", ""},
        Case{"UpdaterOptionUnknown", "Run `updater -z`.", "updater does not take"},
        Case{"UpdaterOptionErrorSaidSo", "`updater -q -h` is still an option error.", ""},
        Case{"UpdaterOptionOutsideUsage", "Give `-r vol`.", "usage lines do not name"},
        Case{"UpdaterOptionSaidOutsideUsage",
             "| `-r vol` | not in the usage lines: names the volume |\n\nGive `-r`.", ""},
        Case{"UpdaterOptionWronglySaidOutsideUsage", "| `-g` | not in the usage lines |\n",
             "but it is"},
        Case{"UpdaterOptionSaidOutsideUsageUnknown", "| `-z` | not in the usage lines |\n",
             "updater does not take"},
        Case{"UsageLinesChanged", kUsage, "usage lines that are not"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST_F(DocsNames, UsageLinesAsPrinted)
{
    std::string text = "Intro.\n\n";
    // Quotes the real lines under the same four-space indent, the passing counterpart of the
    // UsageLinesChanged case.
    for (const auto &l : updater_.usageLines)
        text += "    " + l + "\n";
    EXPECT_TRUE(velmdocs::CheckPage(tree_, updater_, "docs/X.md", text).empty());
}

}  // namespace
