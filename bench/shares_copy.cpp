// Copying one directory tree: thousands of small files in a few dozen folders and a few
// files of 64 MiB. The library's way, VELMCopyFileCopyDirectory, carries each file's data
// in 8 MiB chunks through a temporary name renamed into place, with owner, mode, times,
// file attributes and the attribute companions; the plain way is "cp -a" of the same tree.
// Both keep the owners (blKeepOwner, as cp -a does) and leave the media index out. The
// copy of each run is removed outside the timed part; both read a tree already cached.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "velm/copy.h"
#include "vlib/error.h"
#include "vlib/root.h"

extern char **environ;

namespace {

constexpr int kFolders = 30;
constexpr int kSmallPerFolder = 100;
constexpr int kLarge = 3;
constexpr size_t kLargeBytes = 64u << 20;
std::string gWork, gSrc, gDst;

void WriteFile(const std::string &path, size_t bytes, unsigned seed)
{
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; i++)
        data[i] = (char)('a' + (i * 7 + seed) % 26);
    std::ofstream(path, std::ios::binary) << data;
}

void MakeTree()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "copybench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        abort();
    gWork = tmpl;
    // The tree lies inside the system root, on a volume but in no share (no file index).
    gSrc = gWork + "/volume1/tree";
    gDst = gWork + "/volume1/copy";
    std::filesystem::create_directories(gWork + "/tmp");
    VLIBCRootSet(gWork.c_str());
    for (int f = 0; f < kFolders; f++) {
        std::string dir = gSrc + "/folder" + std::to_string(f);
        std::filesystem::create_directories(dir);
        for (int i = 0; i < kSmallPerFolder; i++)
            WriteFile(dir + "/small" + std::to_string(i) + ".txt", 512 + (size_t)(i * 37 % 3584),
                      (unsigned)i);
    }
    for (int i = 0; i < kLarge; i++)
        WriteFile(gSrc + "/large" + std::to_string(i) + ".bin", kLargeBytes, (unsigned)i);
}

void RemoveCopy()
{
    std::filesystem::remove_all(gDst);
}

void BM_CopyDirectory(benchmark::State &state)
{
    VELMCOPYARGS args = {};
    args.overwrite = 1;
    args.blKeepOwner = 1;
    args.noMediaIndex = 1;
    for (auto _ : state) {
        if (VELMCopyFileCopyDirectory(gSrc.c_str(), gDst.c_str(), &args) != 0) {
            state.SkipWithError(("copy failed: " + std::to_string(VLIBCErrGet())).c_str());
            RemoveCopy();
            break;
        }
        state.PauseTiming();
        RemoveCopy();
        state.ResumeTiming();
    }
}

void BM_CpA(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<char *> argv = {const_cast<char *>("cp"), const_cast<char *>("-a"),
                                    gSrc.data(), gDst.data(), nullptr};
        pid_t pid;
        int status = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cp -a failed");
            RemoveCopy();
            break;
        }
        state.PauseTiming();
        RemoveCopy();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_CopyDirectory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CpA)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    MakeTree();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    VLIBCRootSet("");
    std::filesystem::remove_all(gWork);

    printf("\n%d small files in %d folders and %d files of %zu MiB, copied once per run",
           kFolders * kSmallPerFolder, kFolders, kLarge, kLargeBytes >> 20);
    reporter.PrintRatios("ms", {{"tree copy", "BM_CopyDirectory", "BM_CpA"}});
    benchmark::Shutdown();
    return reporter.Finish();
}
