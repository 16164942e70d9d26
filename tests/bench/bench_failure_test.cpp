// A benchmark whose side fails ends its own loop and the program goes on to its end: the
// other side still runs, the ratio table names the failed side, the error is said by name
// and the exit status is 1. scripts/bench.sh goes on with the other programs, prints both
// tables and names every failure.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "real_readers.hpp"
#include "sandbox.hpp"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;  // the exit status, or -1 when it died by a signal
    std::string out;
};

// Runs argv with env added (through env(1)), standard output and error collected.
Outcome RunProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    std::vector<std::string> full{"/usr/bin/env"};
    full.insert(full.end(), env.begin(), env.end());
    full.insert(full.end(), argv.begin(), argv.end());
    Outcome run;
    run.status = velmtest::RunReader(full, run.out);
    return run;
}

// A folder of links to the machine's tools, for a PATH that lacks the others.
std::string ToolFolder(const velmtest::Sandbox &box, const std::vector<std::string> &tools)
{
    std::string dir = box.Path("/tools");
    fs::create_directories(dir);
    for (const auto &t : tools)
        for (const char *d : {"/usr/bin/", "/bin/"})
            if (access((d + t).c_str(), X_OK) == 0) {
                fs::create_symlink(d + t, dir + "/" + t);
                break;
            }
    return dir;
}

// The row of a label in the table under the "median ... ratio" header.
std::string RatioRow(const std::string &out, const std::string &label)
{
    std::stringstream ss(out);
    bool on = false;
    for (std::string line; std::getline(ss, line);) {
        if (line.rfind("median", 0) == 0 && line.size() >= 5 &&
            line.compare(line.size() - 5, 5, "ratio") == 0)
            on = true;
        else if (on && line.rfind(label, 0) == 0)
            return line;
    }
    return "";
}

const std::string kFlashBench = std::string(VELM_BINARY_DIR) + "/bench/bench_updater_flash";

std::vector<std::string> FlashArgs()
{
    return {kFlashBench, "--benchmark_min_time=0", "--benchmark_color=false"};
}

std::vector<std::string> Env(const velmtest::Sandbox &box, const std::string &path)
{
    return {"TMPDIR=" + box.Root(), "PATH=" + path};
}

TEST(BenchFailure, FlashBaselineWithoutItsToolLeavesTheProgramRunningToItsEnd)
{
    velmtest::Sandbox box;
    // Every tool of the baseline but cmp.
    std::string tools = ToolFolder(box, {"dd", "rm", "mkdir", "sha256sum", "sync", "mv"});
    Outcome run = RunProgram(FlashArgs(), Env(box, tools));
    EXPECT_EQ(1, run.status) << run.out;
    std::string row = RatioRow(run.out, "flash phase");
    EXPECT_TRUE(std::regex_search(row, std::regex("^flash phase +[0-9.]+ +failed +failed$"))) << row;
    EXPECT_NE(std::string::npos,
              run.out.find("failed: BM_DdAndCmp: baseline step failed: cmp mtd0 with its copy: "
                           "status 127"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("failed: BM_UpdaterFlash")) << run.out;
}

// A failure after a sound first run, when the benchmark has planned more iterations: the
// loop must end at the failure (another iteration after SkipWithError aborts the program).
TEST(BenchFailure, FlashBaselineFailingInALaterIterationEndsItsLoop)
{
    velmtest::Sandbox box;
    std::string tools = ToolFolder(box, {"dd", "rm", "mkdir", "sha256sum", "sync", "mv"});
    // cmp answers its first eight calls (one whole run of the baseline), then fails.
    // (Shell built-ins only: the PATH holds the tools above.)
    box.Script("/tools/cmp", "n=0\n[ -f " + box.Path("/cmp.calls") + " ] && read n < " +
               box.Path("/cmp.calls") + "\n"
               "echo $((n + 1)) > " + box.Path("/cmp.calls") + "\n"
               "[ \"$n\" -lt 8 ] || exit 1\n"
               "exec /usr/bin/cmp \"$@\"\n");
    Outcome run = RunProgram({kFlashBench, "--benchmark_filter=BM_DdAndCmp",
                              "--benchmark_min_time=60", "--benchmark_color=false"},
                             Env(box, tools));
    EXPECT_EQ(1, run.status) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("failed: BM_DdAndCmp: baseline step failed: cmp mtd0 with its copy: "
                           "status 1"))
        << run.out;
}

TEST(BenchFailure, FlashWriteThatFailsLeavesTheProgramRunningToItsEnd)
{
    velmtest::Sandbox box;
    Outcome run = RunProgram(FlashArgs(), {"TMPDIR=" + box.Root(),
                                       "VELM_SIMFLASH_FAULTS=fail WRITE /dev/mtd1 * 5"});
    EXPECT_EQ(1, run.status) << run.out;
    std::string row = RatioRow(run.out, "flash phase");
    EXPECT_TRUE(std::regex_search(row, std::regex("^flash phase +failed +[0-9.]+ +failed$"))) << row;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("failed: BM_UpdaterFlash: the flash write "
                                                      "failed \\[0x[0-9A-F]{4} ")))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("failed: BM_DdAndCmp")) << run.out;
}

// A stand-in benchmark program for the script: prints what the given text says and exits
// with the given status (or ends by SIGABRT), as a real one would.
void FakeProgram(const velmtest::Sandbox &box, const std::string &name, const std::string &out,
                 const std::string &end)
{
    box.Script("/build/bench/" + name, "cat <<EOF\n" + out + "EOF\n" + end + "\n");
}

TEST(BenchFailure, ScriptGoesOnPrintsBothTablesAndNamesWhatFailed)
{
    velmtest::Sandbox box;
    FakeProgram(box, "bench_a_passes",
                "$(echo \"scratch $TMPDIR\")\nmedian           ours ms  baseline ms   ratio\n"
                "tree copy               1.000         2.000    0.50\n"
                "\ngrowth size per op size per op size per op ratio bound\n"
                "share look-up 10 1us 1000 1us 10000 1us 1.00 2 log within\n",
                "exit 0");
    FakeProgram(box, "bench_b_fails",
                "\nmedian           ours ms  baseline ms   ratio\n"
                "flash phase             3.000        failed  failed\n"
                "\nfailed: BM_DdAndCmp: baseline step failed: dd mtd1 into v@sgoi: status 1\n",
                "exit 1");
    FakeProgram(box, "bench_c_dies", "its first line\n", "kill -ABRT $$");
    std::string top = VELM_SOURCE_DIR;
    Outcome run = RunProgram({"/bin/sh", top + "/scripts/bench.sh"},
                         {"BENCH_BUILT=1", "BENCH_BUILD_DIR=" + box.Path("/build")});
    EXPECT_NE(0, run.status) << run.out;
    for (const char *want :
         {"== bench_a_passes", "== bench_b_fails", "== bench_c_dies", "== all ratios",
          "== all growth figures", "== failed",
          "bench_b_fails: BM_DdAndCmp: baseline step failed: dd mtd1 into v@sgoi: status 1",
          "bench_c_dies: ended by signal 6 before it finished"})
        EXPECT_NE(std::string::npos, run.out.find(want)) << want << "\n" << run.out;
    std::string all = run.out.substr(run.out.find("== all ratios"));
    EXPECT_TRUE(std::regex_search(all, std::regex("\na_passes +tree copy +1.000 +2.000 +ms +0.50\n")))
        << all;
    EXPECT_TRUE(std::regex_search(all, std::regex("\nb_fails +flash phase +3.000 +failed +ms +failed\n")))
        << all;
    EXPECT_TRUE(std::regex_search(all, std::regex("\na_passes +share look-up .* within\n"))) << all;
    EXPECT_EQ(std::string::npos, run.out.find("bench_a_passes:")) << run.out;
    // The run's scratch folder was its own, below the build folder, and is gone.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("scratch (\\S+)"))) << run.out;
    EXPECT_EQ(0u, m[1].str().rfind(box.Path("/build/scratch."), 0)) << m[1];
    EXPECT_FALSE(fs::exists(m[1].str()));
}

TEST(BenchFailure, ScriptRefusesASecondRunInItsBuildFolder)
{
    velmtest::Sandbox box;
    FakeProgram(box, "bench_a_passes", "ran\n", "exit 0");
    int fd = open(box.Path("/build/.bench.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    std::string top = VELM_SOURCE_DIR;
    Outcome run = RunProgram({"/bin/sh", top + "/scripts/bench.sh"},
                         {"BENCH_BUILT=1", "BENCH_BUILD_DIR=" + box.Path("/build")});
    close(fd);
    EXPECT_EQ(1, run.status) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("another scripts/bench.sh runs in")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("ran")) << run.out;
}

}  // namespace
