// Growth of the task scheduler's crontab backend with the tasks it holds, at 10, 100 and
// 1,000 tasks, each system in a root of its own made on first use:
// - saving one task: VELMSchedTaskSave of the last stored task (an edit: the old task is
//   read, both task files are rewritten with the task's section replaced, the crontab is
//   rewritten from every task), a rewrite of text files, so it grows with their bytes;
// - listing all: the backend's list_get of every task, per task; it reads the task file,
//   so a task should cost the same whatever the number of tasks.
// The task files are written directly (one section per enabled daily task, in the stored
// form of the library's converter) and the crontab made by one sync before the timed runs.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "system_roots.hpp"
#include "sched/sched_int.hpp"
#include "velm/sched.h"
#include "vlib/root.h"

namespace {

/* Writes the task file of tasks 1 ... count in the stored form to path. */
void WriteTaskFile(const std::string &path, int count)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE *fp = fopen(path.c_str(), "w");
    PVLIB_SZHASH hash = VLIBCSzHashAlloc(4096);
    if (!fp || !hash)
        abort();
    for (int id = 1; id <= count; ++id) {
        PVELM_SCHED_TASK t = VELMSchedTaskAlloc();
        if (!t)
            abort();
        t->id = id;
        t->state = VELM_SCHED_STATE_ENABLED;
        t->type = VELM_SCHED_TYPE_DAILY;
        t->runHour = (uint32_t)id % 24;
        t->runMin = (uint32_t)id % 60;
        snprintf(t->szName, sizeof(t->szName), "Task %d", id);
        snprintf(t->szApp, sizeof(t->szApp), "VELM.TWK.TaskScheduler.Script");
        snprintf(t->szCmd, sizeof(t->szCmd), "/usr/bin/backup --job %d --quiet\n", id);
        if (VELMSchedInitHashFromTask(&hash, t) != 0 ||
            VLIBCSzHash2File(fp, std::to_string(id).c_str(), hash, "%s=%s\n") != 0)
            abort();
        VELMSchedTaskFree(t);
    }
    VLIBCSzHashFree(hash);
    if (fclose(fp) != 0)
        abort();
}

const VELM_SCHED_BACKEND &Backend()
{
    return velm::SchedBackends().slots[0];
}

/* A system root of count tasks, the crontab made by one sync. */
std::string MakeSystem(int count)
{
    const std::string root = benchroot::Fresh("schedbench");
    std::filesystem::create_directories(root + "/tmp/lock");
    std::filesystem::create_directories(root + "/var/run");
    benchroot::Write(root + "/etc/crontab", "0\t1\t*\t*\t*\troot\t/usr/bin/other --keep\n");
    // Task lines are written only while the runner is the system's own file.
    benchroot::Write(root + VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n");
    chmod((root + VELM_SCHED_TASK_RUNNER).c_str(), 0755);
    WriteTaskFile(root + VELM_SCHED_TASK_FILE, count);
    WriteTaskFile(root + VELM_SCHED_TASK_FILE_PERSIST, count);
    VLIBCRootSet(root.c_str());
    if (VELMSchedBackendInit() != 0 || Backend().sync() != 0)
        abort();
    return root;
}

/* The root of a system of count tasks, made on first use, set as the system's. */
void UseSystem(int count)
{
    benchroot::Use(count, [count] { return MakeSystem(count); });
}

void BM_GrowthTaskSave(benchmark::State &state)
{
    const int count = (int)state.range(0);
    UseSystem(count);
    PVELM_SCHED_TASK t = VELMSchedTaskAlloc();
    if (!t || VELMSchedTaskLoad(count, t) != 0) {
        state.SkipWithError("the last task cannot be read");
        VELMSchedTaskFree(t);
        return;
    }
    int n = 0;
    for (auto _ : state) {
        t->runMin = (uint32_t)(n++ % 60);
        if (VELMSchedTaskSave(t) != 0) {
            state.SkipWithError("save of the last task failed");
            break;
        }
    }
    VELMSchedTaskFree(t);
    GrowthOps(state, 1);
}

void BM_GrowthTaskList(benchmark::State &state)
{
    const int count = (int)state.range(0);
    UseSystem(count);
    for (auto _ : state) {
        PVELM_SCHED_TASK list = nullptr;
        bool ok = Backend().list_get(&list, nullptr) == count;
        VELMSchedTaskListFree(&list);
        if (!ok) {
            state.SkipWithError("the listing did not give every task");
            break;
        }
    }
    GrowthOps(state, count);
}

BENCHMARK(BM_GrowthTaskSave)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrowthTaskList)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchroot::RemoveAll();

    // A save rewrites the task files and the crontab: linear in their bytes, which grow
    // with the tasks. A listed task costs the same at any number of tasks.
    reporter.PrintGrowth({{"task save", "BM_GrowthTaskSave", {10, 100, 1000}, "", 100, "bytes"},
                          {"task list, per task", "BM_GrowthTaskList", {10, 100, 1000}, "", 2, "log"}});
    benchmark::Shutdown();
    return reporter.Finish();
}
