// A run of /bin/true from a caller holding 4, 64 and 256 MiB of touched heap: through
// VLIBCExecv (standard streams on /dev/null, SIGCHLD made waitable, wait for the end)
// beside a bare posix_spawn with the same streams and the same wait. A start that forks
// the caller grows with the heap; one that spawns does not.
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vlib/proc.h"

extern char **environ;

namespace {

constexpr int kSizesMiB[] = {4, 64, 256};
std::vector<char> gHeap;
char gTrue[] = "/bin/true";
char *gArgv[] = {gTrue, nullptr};

/* The caller's heap: mib MiB, every page written, so that a fork has to copy its tables. */
void HoldHeap(int mib)
{
    size_t size = (size_t)mib << 20;
    if (gHeap.size() == size)
        return;
    std::vector<char>().swap(gHeap);
    gHeap.resize(size);
    memset(gHeap.data(), 1, size);
}

void LibraryExecv(benchmark::State &state, int mib)
{
    HoldHeap(mib);
    for (auto _ : state) {
        if (VLIBCExecv(gTrue, gArgv, 1) != 0) {
            state.SkipWithError("VLIBCExecv of /bin/true failed");
            break;
        }
    }
}

void PosixSpawn(benchmark::State &state, int mib)
{
    HoldHeap(mib);
    for (auto _ : state) {
        int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        for (int fd = 0; fd < 3; fd++)
            posix_spawn_file_actions_adddup2(&fa, nullFd, fd);
        pid_t pid = 0;
        int status = 0;
        bool ok = nullFd >= 0 && posix_spawn(&pid, gTrue, &fa, nullptr, gArgv, environ) == 0 &&
                  waitpid(pid, &status, 0) == pid && status == 0;
        posix_spawn_file_actions_destroy(&fa);
        close(nullFd);
        if (!ok) {
            state.SkipWithError("posix_spawn of /bin/true failed");
            break;
        }
    }
}

void Register()
{
    for (int mib : kSizesMiB) {
        std::string size = "/" + std::to_string(mib);
        benchmark::RegisterBenchmark(("BM_LibraryExecv" + size).c_str(), LibraryExecv, mib)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_PosixSpawn" + size).c_str(), PosixSpawn, mib)
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    Register();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("us", {{"run 4 MiB", "BM_LibraryExecv/4", "BM_PosixSpawn/4"},
                                {"run 64 MiB", "BM_LibraryExecv/64", "BM_PosixSpawn/64"},
                                {"run 256 MiB", "BM_LibraryExecv/256", "BM_PosixSpawn/256"}});
    benchmark::Shutdown();
    return reporter.Finish();
}
