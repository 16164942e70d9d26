// The installed version before the upgrade and the runner of the step tables.
#include <gtest/gtest.h>
#include <stdio.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "updt/steprunner.h"

namespace {

using velmtest::LogCapture;
using velmtest::Sandbox;

std::vector<int> gRan;

template <int N, int Result = 0>
int Step()
{
    gRan.push_back(N);
    return Result;
}

TEST(ConfigUpdateOrigInfo, EventNamesAreExactAndTheBuildMustBeANumber)
{
    Sandbox sb;
    struct Case {
        std::string version;
        const char *event;
        int ret;
        int build, fix, code;
        const char *log;
    };
    const Case cases[] = {
        {"buildnumber=\"3700\"\nsmallfixnumber=\"2\"\n", "all", 0, 3700, 2, 5,
         "Original info before upgrade, zebversion: 3700, smallfixnumber: 2, event: all"},
        {"buildnumber=3138\n", "before_network_start", 0, 3138, -1, 1, nullptr},
        {"buildnumber=3138\n", "before_space_assemble", 0, 3138, -1, 2, nullptr},
        {"buildnumber=3138\n", "before_sysctrld_start", 0, 3138, -1, 3, nullptr},
        {"buildnumber=3138\n", "before_service_start", 0, 3138, -1, 4, nullptr},
        {"buildnumber=3138\n", "ALL", -1, 0, 0, 0, "bad parameters: ALL"},
        {"buildnumber=3138\n", "before_boot", -1, 0, 0, 0, "bad parameters: before_boot"},
        {"buildnumber=\"0\"\n", "all", -1, 0, 0, 5, "bad original version number: 0, event: all"},
        {"buildnumber=abc\n", "all", -1, 0, 0, 5, "bad original version number: abc, event: all"},
        {"majorversion=4\n", "all", -1, 0, 0, 5, "failed to get buildnumber from "},
        // Numbers the record's int cannot hold are refused, never cut or wrapped.
        {"buildnumber=\"2147483647\"\nsmallfixnumber=\"2147483647\"\n", "all", 0, 2147483647,
         2147483647, 5, nullptr},
        {"buildnumber=\"4294967297\"\n", "all", -1, 0, 0, 5,
         "bad original version number: 4294967297, event: all"},
        {"buildnumber=\"2147483648\"\n", "all", -1, 0, 0, 5, "bad original version number: 2147483648"},
        {"buildnumber=\"-1\"\n", "all", -1, 0, 0, 5, "bad original version number: -1, event: all"},
        {"buildnumber=\"99999999999999999999\"\n", "all", -1, 0, 0, 5,
         "bad original version number: 99999999999999999999"},
        // The fix number is only told: one out of range is none, the build still counts.
        {"buildnumber=\"3700\"\nsmallfixnumber=\"-2\"\n", "all", 0, 3700, -1, 5,
         "bad original small fix number: -2, event: all"},
        {"buildnumber=\"3700\"\nsmallfixnumber=\"4294967296\"\n", "all", 0, 3700, -1, 5,
         "bad original small fix number: 4294967296"},
        {"buildnumber=\"3700\"\nsmallfixnumber=\"abc\"\n", "all", 0, 3700, 0, 5, nullptr},
    };
    for (const Case &c : cases) {
        sb.Write("/etc.defaults/VERSION", c.version);
        LogCapture log;
        CONFIGUPDATEINFO info = {0, 0, 0};
        EXPECT_EQ(c.ret, ConfigUpdateGetOrigInfo(sb.Path("/etc.defaults/VERSION").c_str(),
                                                 c.event, &info))
            << c.event << " " << c.version;
        if (c.ret == 0) {
            EXPECT_EQ(c.build, info.buildnumber);
            EXPECT_EQ(c.fix, info.smallfixnumber);
        }
        EXPECT_EQ(c.code, info.event) << c.event;
        if (c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << log.All();
        }
    }
    CONFIGUPDATEINFO info;
    EXPECT_EQ(-1, ConfigUpdateGetOrigInfo(sb.Path("/missing").c_str(), "all", &info));
    EXPECT_EQ(-1, ConfigUpdateGetOrigInfo(nullptr, "all", &info));
    EXPECT_EQ(-1, ConfigUpdateGetOrigInfo(sb.Path("/etc.defaults/VERSION").c_str(), "all", nullptr));
}

// Thresholds unsorted, as in the real tables: the runner keeps table order.
const CONFIGUPDATESTEP kTable[] = {
    {0, Step<1>, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, Step<2>, CONFIG_UPDATE_BEFORE_NETWORK_START, nullptr, nullptr},
    {3199, Step<3>, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3134, Step<4>, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3738, Step<5>, CONFIG_UPDATE_BEFORE_NETWORK_START, nullptr, nullptr},
    {3736, Step<6>, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, nullptr, CONFIG_UPDATE_ALL, nullptr, nullptr},
    {0, Step<99>, CONFIG_UPDATE_ALL, nullptr, nullptr},
};

TEST(ConfigUpdateRunSteps, BuildThresholdsAndEventsChooseTheRowsInTableOrder)
{
    struct Case {
        uint32_t build;
        int event;
        std::vector<int> ran;
    };
    const Case cases[] = {
        {3135, CONFIG_UPDATE_ALL, {1, 2, 3, 5, 6}},
        {3134, CONFIG_UPDATE_ALL, {1, 2, 3, 4, 5, 6}},
        {3737, CONFIG_UPDATE_ALL, {1, 2, 5}},
        {3799, CONFIG_UPDATE_ALL, {1, 2}},
        {3000, CONFIG_UPDATE_BEFORE_SERVICE_START, {1, 3, 4, 6}},
        {3000, CONFIG_UPDATE_BEFORE_NETWORK_START, {2, 5}},
        {3000, CONFIG_UPDATE_BEFORE_SYSCTRLD_START, {}},
        // Unsigned comparison: the largest build is above every threshold.
        {0xFFFFFFFFu, CONFIG_UPDATE_ALL, {1, 2}},
    };
    for (const Case &c : cases) {
        gRan.clear();
        LogCapture log;
        EXPECT_EQ(0, ConfigUpdateRunSteps(c.build, c.event, kTable));
        EXPECT_EQ(c.ran, gRan) << c.build << " event " << c.event;
        // Only rows with a threshold announce themselves.
        size_t announced = 0;
        for (auto &l : log.Lines())
            announced += l.find("update config for version: ") != std::string::npos;
        size_t thresholdRows = 0;
        for (int n : gRan)
            thresholdRows += n >= 3;
        EXPECT_EQ(thresholdRows, announced) << log.All();
    }
}

TEST(ConfigUpdateRunSteps, FailuresAreLoggedAndTheWalkGoesOn)
{
    const CONFIGUPDATESTEP table[] = {
        {0, Step<1, -1>, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
        {2000, Step<2, -1>, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
        {2000, Step<3>, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
        {0, nullptr, CONFIG_UPDATE_ALL, nullptr, nullptr},
    };
    gRan.clear();
    LogCapture log;
    EXPECT_EQ(-1, ConfigUpdateRunSteps(1500, CONFIG_UPDATE_ALL, table));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), gRan);
    EXPECT_TRUE(log.Contains("libconfigupdate.cpp:"));
    EXPECT_TRUE(log.Contains("failed to update config for version: 1500"));
    EXPECT_TRUE(log.Contains("update config for version: 2000"));
    EXPECT_TRUE(log.Contains("failed to exec 2000"));

    const CONFIGUPDATESTEP empty[] = {{0, nullptr, CONFIG_UPDATE_ALL, nullptr, nullptr},
                                      {0, Step<9>, 5, nullptr, nullptr}};
    gRan.clear();
    EXPECT_EQ(0, ConfigUpdateRunSteps(1, CONFIG_UPDATE_ALL, empty));
    EXPECT_TRUE(gRan.empty());
    EXPECT_EQ(-1, ConfigUpdateRunSteps(1, CONFIG_UPDATE_ALL, nullptr));
}


// The conversion record: rows with a name run once for the installed build, however often
// the conversion runs; a failed step runs again, and a record of another build counts as none.
namespace record {

std::string gState;  // what the stateful step converts, as its state function reads it

int State(char *szState, int cbState)
{
    if (gState == "<unreadable>")
        return -1;
    snprintf(szState, (size_t)cbState, "%s", gState.c_str());
    return 0;
}

const CONFIGUPDATESTEP kNamed[] = {
    {0, Step<1>, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3000, Step<2>, CONFIG_UPDATE_BEFORE_SERVICE_START, "two", nullptr},
    {3000, Step<3, -1>, CONFIG_UPDATE_BEFORE_SERVICE_START, "three", nullptr},
    {0, Step<4>, CONFIG_UPDATE_BEFORE_NETWORK_START, "four", nullptr},
    {3000, Step<5>, CONFIG_UPDATE_BEFORE_SERVICE_START, "five", State},
    {0, nullptr, CONFIG_UPDATE_ALL, nullptr, nullptr},
};

// The record's lines without their checks.
std::string Lines(const Sandbox &sb)
{
    return std::regex_replace(sb.Read(CONFIG_UPDATE_RECORD), std::regex(" #[0-9a-f]{8}\n"), "\n");
}

std::vector<int> Run(uint32_t build, int event = CONFIG_UPDATE_ALL, int ret = -1)
{
    gRan.clear();
    EXPECT_EQ(ret, ConfigUpdateRunSteps(build, event, kNamed));
    return gRan;
}

}  // namespace record

TEST(ConfigUpdateRunSteps, ANamedRowRunsOnceForTheInstalledBuild)
{
    Sandbox sb;
    sb.Mkdir("/etc");
    record::gState = "old";
    EXPECT_EQ(record::Run(2000, CONFIG_UPDATE_BEFORE_NETWORK_START, 0), (std::vector<int>{4}));
    EXPECT_EQ(record::Run(2000), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(record::Run(2000), (std::vector<int>{1, 3})) << "a failed step runs again";
    EXPECT_EQ(record::Lines(sb),
              "build 2000\nbegun four -\ndone four\nbegun two -\ndone two\nbegun three -\n"
              "begun five old\ndone five\nbegun three -\n");
    EXPECT_EQ(record::Run(2001), (std::vector<int>{1, 2, 3, 4, 5}))
        << "the record of another build is none";
    EXPECT_EQ(record::Lines(sb).rfind("build 2001\n", 0), 0u);
}

// A run cut off in a step leaves it begun: a step that tells its old form runs again and
// finishes; one that cannot (it names its state) runs again only while its state is the one
// kept as it began, and is taken as done when its change was made.
TEST(ConfigUpdateRunSteps, AStepCutOffRunsAgainUnlessItsChangeWasMade)
{
    Sandbox sb;
    const struct {
        const char *record;
        const char *state;
        std::vector<int> ran;
    } cases[] = {
        {"build 2000\nbegun two -\nbegun five old\n", "old", {1, 2, 3, 4, 5}},
        {"build 2000\nbegun two -\ndone two\nbegun five old\n", "new", {1, 3, 4}},
        // A line a power cut left without its end is none.
        {"build 2000\nbegun five old\ndone fi", "old", {1, 2, 3, 4, 5}},
        {"build 2000\nbegun five old\ndone five", "old", {1, 2, 3, 4, 5}},
        {"build 2000\nbegun five old\ndone five\nbegun five new\n", "newer", {1, 2, 3, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        sb.Write("/etc/velmconversion.record", c.record);
        record::gState = c.state;
        EXPECT_EQ(record::Run(2000), c.ran);
        EXPECT_EQ(record::Run(2000), (std::vector<int>{1, 3})) << sb.Read(CONFIG_UPDATE_RECORD);
    }
    // What follows a line cut before its end begins a line of its own.
    sb.Write("/etc/velmconversion.record", "build 2000\nbegun five old\ndone fi");
    record::gState = "old";
    record::Run(2000);
    EXPECT_EQ(sb.Read(CONFIG_UPDATE_RECORD).rfind("build 2000\nbegun five old\ndone fi\nbegun two -\ndone two\n", 0), 0u)
        << sb.Read(CONFIG_UPDATE_RECORD);
}

// A record that cannot be made runs no named row (none could be recorded); one that is not a
// record (a folder, a file of two names: one of them may be another's file) is left as it is,
// and its named rows cannot tell whether they ran: none runs, and the walk says so. A state
// that cannot be read runs its row neither.
TEST(ConfigUpdateRunSteps, WithoutItsRecordNoNamedRowRuns)
{
    {
        Sandbox sb;  // no /etc: the record cannot be made
        EXPECT_EQ(record::Run(2000), (std::vector<int>{1}));
    }
    {
        Sandbox sb;
        sb.Mkdir(CONFIG_UPDATE_RECORD);
        EXPECT_EQ(record::Run(2000, CONFIG_UPDATE_ALL, CONFIG_UPDATE_UNDECIDED), (std::vector<int>{1}));
    }
    {
        Sandbox sb;  // a record of two names: one of them may be another's file
        sb.Write(CONFIG_UPDATE_RECORD, "build 2000\n");
        ASSERT_EQ(link(sb.Path(CONFIG_UPDATE_RECORD).c_str(), sb.Path("/etc/second").c_str()), 0);
        EXPECT_EQ(record::Run(2000, CONFIG_UPDATE_ALL, CONFIG_UPDATE_UNDECIDED), (std::vector<int>{1}));
        EXPECT_EQ(sb.Read("/etc/second"), "build 2000\n");
        EXPECT_FALSE(sb.Exists(CONFIG_UPDATE_RECORD ".damaged"));
    }
    {
        Sandbox sb;
        sb.Mkdir("/etc");
        record::gState = "<unreadable>";
        LogCapture log;
        EXPECT_EQ(record::Run(2000), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_TRUE(log.Contains("failed to read what five converts")) << log.All();
    }
}

// A record a failing disk damaged (a line that is none of its lines, the first one or a later
// one) is set aside beside it and begun anew for the build with the mark that what it held is
// lost: a named row cannot tell whether it ran, and none runs, at this run and every later
// one for the build, while the rows without a name run; the walk says so. A record of another
// build is none, also once marked; a first line cut by a power cut is none.
TEST(ConfigUpdateRunSteps, ADamagedRecordIsSetAsideAndItsNamedRowsDoNotRun)
{
    const std::string damaged[] = {
        std::string("bui\0d 2000\nbegun two -\ndone two\n", 32),
        "begun two -\n",
        "build 2000x\ndone two\n",
        "build\ndone two\n",
        std::string("build 2000\nbegun two -\ndo\0e two\n", 32),
        "build 2000\nbegun five old\nfinished five\n",
        "build -2000\ndone two\n",
        std::string("build 2000\nbegun two -\ndone t\0o\n", 32),
        std::string("\0\0\0\0\0\0", 6),
    };
    for (const std::string &text : damaged) {
        SCOPED_TRACE(::testing::PrintToString(text));
        Sandbox sb;
        sb.Write(CONFIG_UPDATE_RECORD, text);
        record::gState = "old";
        LogCapture log;
        EXPECT_EQ(record::Run(2000, CONFIG_UPDATE_ALL, CONFIG_UPDATE_UNDECIDED), (std::vector<int>{1}));
        EXPECT_EQ(record::Lines(sb), "build 2000\ndamaged\n");
        EXPECT_EQ(sb.Read(CONFIG_UPDATE_RECORD ".damaged"), text);
        EXPECT_TRUE(log.Contains("conversion record " + sb.Path(CONFIG_UPDATE_RECORD) +
                                 " is damaged: set aside as"))
            << log.All();
        EXPECT_TRUE(log.Contains("two does not run: the record of what this build's conversion "
                                 "did is lost"))
            << log.All();
        EXPECT_EQ(record::Run(2000, CONFIG_UPDATE_ALL, CONFIG_UPDATE_UNDECIDED), (std::vector<int>{1}))
            << "the loss lasts for the build";
        EXPECT_EQ(sb.Read(CONFIG_UPDATE_RECORD ".damaged"), text);
        EXPECT_EQ(record::Run(2001), (std::vector<int>{1, 2, 3, 4, 5})) << "another build's";
        EXPECT_EQ(record::Lines(sb).rfind("build 2001\n", 0), 0u);
    }
    Sandbox sb;
    sb.Write(CONFIG_UPDATE_RECORD, "build 20");
    EXPECT_EQ(record::Run(2000), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(sb.Exists(CONFIG_UPDATE_RECORD ".damaged"));
}

// A record this system wrote, with one byte damaged as a failing disk may leave it (a zero, a
// line end, a blank, or the next character: another digit of the build, another letter
// of a row's name), at each byte: no row it holds done runs again. Each line's check shows
// the damage (the record is then lost, and no named row runs), or the damaged line is the
// last one, read as cut.
TEST(ConfigUpdateRunSteps, NoByteOfARecordDamagedRunsARowDoneAgain)
{
    Sandbox sb;
    sb.Mkdir("/etc");
    record::gState = "old";
    record::Run(2000, CONFIG_UPDATE_BEFORE_NETWORK_START, 0);
    record::Run(2000);
    const std::string written = sb.Read(CONFIG_UPDATE_RECORD);
    ASSERT_EQ(record::Lines(sb), "build 2000\nbegun four -\ndone four\nbegun two -\ndone two\n"
                                 "begun three -\nbegun five old\ndone five\n");
    record::gState = "new";  // what five converts, as its step left it
    char (*const kinds[])(char) = {
        [](char) { return '\0'; },
        [](char) { return '\n'; },
        [](char) { return ' '; },
        [](char c) { return c == '9' ? '0' : c == 'z' ? 'a' : c == '\n' ? 'x' : (char)(c + 1); },
    };
    for (auto damage : kinds) {
        for (size_t at = 0; at < written.size(); ++at) {
            std::string text = written;
            text[at] = damage(text[at]);
            if (text == written)
                continue;
            SCOPED_TRACE(::testing::PrintToString(text));
            sb.Write(CONFIG_UPDATE_RECORD, text);
            gRan.clear();
            LogCapture quiet;
            ConfigUpdateRunSteps(2000, CONFIG_UPDATE_ALL, record::kNamed);
            for (int done : {2, 4, 5})
                EXPECT_EQ(std::count(gRan.begin(), gRan.end(), done), 0) << done << " ran again";
        }
    }
}

// A record written before lines had checks is read as before, and what is added to it keeps
// its form; a first line cut by a power cut, with or without its check, is none.
TEST(ConfigUpdateRunSteps, ARecordWithoutChecksKeepsItsForm)
{
    Sandbox sb;
    sb.Write(CONFIG_UPDATE_RECORD, "build 2000\nbegun two -\ndone two\n");
    record::gState = "old";
    EXPECT_EQ(record::Run(2000), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(sb.Read(CONFIG_UPDATE_RECORD),
              "build 2000\nbegun two -\ndone two\nbegun three -\nbegun four -\ndone four\n"
              "begun five old\ndone five\n");
    // One of another build is begun anew with checks.
    sb.Write(CONFIG_UPDATE_RECORD, "build 1999\nbegun two -\ndone two\n");
    EXPECT_EQ(record::Run(2000), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(record::Run(2000), (std::vector<int>{1, 3}));
    EXPECT_EQ(record::Lines(sb).rfind("build 2000\nbegun two -\ndone two\n", 0), 0u);
    EXPECT_NE(sb.Read(CONFIG_UPDATE_RECORD), record::Lines(sb));
    for (const char *cut : {"build 2000 ", "build 2000 #", "build 2000 #7b81af2"}) {
        SCOPED_TRACE(cut);
        sb.Write(CONFIG_UPDATE_RECORD, cut);
        EXPECT_EQ(record::Run(2000), (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_FALSE(sb.Exists(CONFIG_UPDATE_RECORD ".damaged"));
    }
}

// A record that cannot grow (here: the file size limit of the process) runs no named row
// whose start it cannot note, and a row whose end it cannot note is no success.
TEST(ConfigUpdateRunSteps, ARowTheRecordCannotNoteIsNoSuccess)
{
    const struct {
        rlim_t limit;  // bytes the record may hold
        std::vector<int> ran;
    } cases[] = {
        {0, {}},   // "build 2000" cannot be written: four does not run
        {50, {4}}, // "begun four -" fits, "done four" does not (each line with its check)
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        Sandbox sb;
        sb.Mkdir("/etc");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim = {c.limit, c.limit};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
                _exit(3);
            gRan.clear();
            int ret = ConfigUpdateRunSteps(2000, CONFIG_UPDATE_BEFORE_NETWORK_START, record::kNamed);
            _exit(ret != -1 ? 1 : gRan != c.ran ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported done, 2: rows run differ";
    }
}

}  // namespace

namespace {

std::string gAppendTo;  // the file the slow step appends a line to

int SlowAppend()
{
    FILE *fp = fopen(gAppendTo.c_str(), "a");
    if (!fp)
        return -1;
    fputs("converted\n", fp);
    fclose(fp);
    usleep(300 * 1000);
    return 0;
}

}  // namespace

// A conversion run by hand while another converts waits for it, and then finds its rows done.
TEST(ConfigUpdateRunSteps, TwoConversionsAtOnceConvertOnce)
{
    Sandbox sb;
    sb.Mkdir("/etc");
    gAppendTo = sb.Path("/converted");
    const CONFIGUPDATESTEP table[] = {
        {3000, SlowAppend, CONFIG_UPDATE_BEFORE_SERVICE_START, "slow", nullptr},
        {0, nullptr, CONFIG_UPDATE_ALL, nullptr, nullptr},
    };
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        close(go[1]);
        if (read(go[0], &c, 1) != 1)
            _exit(2);
        _exit(ConfigUpdateRunSteps(2000, CONFIG_UPDATE_ALL, table) == 0 ? 0 : 1);
    }
    close(go[0]);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    EXPECT_EQ(ConfigUpdateRunSteps(2000, CONFIG_UPDATE_ALL, table), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(sb.Read("/converted"), "converted\n");
}
