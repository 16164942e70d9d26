// Copying one directory tree: thousands of small files in a few dozen folders and a few
// files of 64 MiB. The library's way, VELMCopyFileCopyDirectory, carries each file's data
// in 8 MiB chunks through a temporary name renamed into place, with owner, mode, times,
// file attributes and the attribute companions; the plain way is "cp -a" of the same tree.
// Both keep the owners (blKeepOwner, as cp -a does) and leave the media index out. The
// copy of each run is removed outside the timed part; both read a tree already cached.
//
// Growth: VELMEASWriteToFd of a stream companion of 1,000, 4,000 and 16,000 attributes into
// an empty one, per attribute (each attribute read once and the destination written once,
// so the cost per attribute should stay flat).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "velm/copy.h"
#include "velm/ea.h"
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

/* A stream companion of count attributes as the writer lays it out: the header, the
 * entry table, the values (big-endian fields). */
std::string StreamImage(int count)
{
    std::string b;
    auto be = [&b](uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; i--)
            b += (char)((v >> (8 * i)) & 0xFF);
    };
    std::vector<std::string> names;
    uint32_t dataStart = 120, dataLength = 0;
    for (int i = 0; i < count; i++) {
        names.push_back("user.attr" + std::to_string(i));
        dataStart += (uint32_t)((names.back().size() + 1 + 14) & ~3u);
        dataLength += 16;
    }
    const uint32_t total = dataStart + dataLength;
    be(VELM_AD_MAGIC, 4);
    be(VELM_AD_VERSION2, 4);
    b += "Mac OS X        ";
    be(2, 2);
    for (uint32_t v : {9u, 50u, total - 50, 2u, total, 0u})
        be(v, 4);
    b += std::string(32, '\0');
    be(0, 2);
    for (uint32_t v : {(uint32_t)VELM_EAS_ATTR_MAGIC, 0u, total, dataStart, dataLength})
        be(v, 4);
    b += std::string(12, '\0');
    be(0, 2);
    be((uint64_t)count, 2);
    uint32_t at = dataStart;
    for (const std::string &name : names) {
        const size_t start = b.size();
        be(at, 4);
        be(16, 4);
        be(0, 2);
        be(name.size() + 1, 1);
        b += name;
        b += '\0';
        b.resize(start + ((name.size() + 1 + 14) & ~3u), '\0');
        at += 16;
    }
    for (int i = 0; i < count; i++)
        b += std::string(16, (char)('a' + i % 26));
    return b;
}

void BM_GrowthStreamCopy(benchmark::State &state)
{
    const int count = (int)state.range(0);
    const std::string src = gWork + "/stream.src", dst = gWork + "/stream.dst";
    std::ofstream(src, std::ios::binary) << StreamImage(count);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(dst);
        int fdSrc = open(src.c_str(), O_RDONLY), fdDst = open(dst.c_str(), O_RDWR | O_CREAT, 0600);
        state.ResumeTiming();
        int rc = VELMEASWriteToFd(fdSrc, fdDst);
        close(fdSrc);
        close(fdDst);
        if (rc != 0) {
            state.SkipWithError("VELMEASWriteToFd failed");
            break;
        }
    }
    GrowthOps(state, count);
}

BENCHMARK(BM_CopyDirectory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CpA)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GrowthStreamCopy)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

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
    reporter.PrintGrowth({{"stream companion copy", "BM_GrowthStreamCopy", {1000, 4000, 16000}, "", 2, "entries"}});
    benchmark::Shutdown();
    return reporter.Finish();
}
