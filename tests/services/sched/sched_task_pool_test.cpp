// The memory of task records: the records a thread frees are kept for its next ones, but
// never more than its last listing made (a record is about 35 KiB: a small board cannot
// spare the memory of an earlier, larger listing for good), none stays behind when the
// thread ends, and a kept record is no cover for a use after its free.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include "sched/sched_int.hpp"
#include "sched_fixture.hpp"
#include "vlib/root.h"
#include "vlib/szhash.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(POOL_TEST_ASAN)
#define POOL_TEST_ASAN 1
#endif
#ifdef POOL_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#endif

using velmtest::SchedTest;

namespace {

/* The bytes the allocator has handed out and not been given back. */
long long AllocatedBytes()
{
#ifdef POOL_TEST_ASAN
    return (long long)__sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 mi = mallinfo2();
    return (long long)(mi.uordblks + mi.hblkhd);
#endif
}

constexpr long long kRecord = sizeof(VELM_SCHED_TASK);

class SchedTaskPool : public SchedTest {
protected:
    const VELM_SCHED_BACKEND &Backend() { return velm::SchedBackends().slots[0]; }
    /* Both task files of the crontab backend with count enabled daily tasks, written in the
     * stored form directly (saving them one by one rewrites the crontab each time). */
    void WriteTasks(int count)
    {
        std::string text;
        PVLIB_SZHASH hash = VLIBCSzHashAlloc(4096);
        ASSERT_NE(hash, nullptr);
        for (int id = 1; id <= count; ++id) {
            velmtest::TaskPtr t(VELMSchedTaskAlloc());
            ASSERT_NE(t, nullptr);
            t->id = id;
            t->state = VELM_SCHED_STATE_ENABLED;
            t->type = VELM_SCHED_TYPE_DAILY;
            snprintf(t->szName, sizeof(t->szName), "Task %d", id);
            snprintf(t->szApp, sizeof(t->szApp), "VELM.TWK.TaskScheduler.Script");
            snprintf(t->szCmd, sizeof(t->szCmd), "/usr/bin/backup --job %d\n", id);
            ASSERT_EQ(VELMSchedInitHashFromTask(&hash, t.get()), 0);
            char *szSection = nullptr;
            size_t cb = 0;
            FILE *mem = open_memstream(&szSection, &cb);
            ASSERT_EQ(VLIBCSzHash2File(mem, std::to_string(id).c_str(), hash, "%s=%s\n"), 0);
            fclose(mem);
            text.append(szSection, cb);
            free(szSection);
        }
        VLIBCSzHashFree(hash);
        sb.Write(VELM_SCHED_TASK_FILE, text);
        sb.Write(VELM_SCHED_TASK_FILE_PERSIST, text);
        ASSERT_EQ(VELMSchedBackendInit(), 0);
    }
    void ListAndFree(int count)
    {
        PVELM_SCHED_TASK list = nullptr;
        ASSERT_EQ(Backend().list_get(&list, nullptr), count);
        VELMSchedTaskListFree(&list);
    }
};

// A listing of many tasks keeps its records for the next one, and a smaller listing gives
// back those it does not need: the thread keeps no more than its last listing made (besides
// the file's read buffer, which it keeps too).
TEST_F(SchedTaskPool, ASmallerListingGivesBackTheRecordsOfALargerOne)
{
    constexpr int kMany = 300, kFew = 10;
    WriteTasks(kMany);
    const long long cbFile = (long long)sb.Read(VELM_SCHED_TASK_FILE).size();
    velm::SchedTaskRecordsKeep(0);  // what earlier cases of this thread left kept
    const long long before = AllocatedBytes();
    ListAndFree(kMany);
    const long long kept = AllocatedBytes() - before;
    EXPECT_GE(kept, (kMany - 8) * kRecord) << "the records of the listing serve the next one";
    // The records kept serve the next listing as well as fresh ones.
    ListAndFree(kMany);
    EXPECT_LE(AllocatedBytes() - before, kept + 64 * 1024);
    WriteTasks(kFew);
    ListAndFree(kFew);
    EXPECT_LE(AllocatedBytes() - before, kFew * kRecord + cbFile + 64 * 1024)
        << (AllocatedBytes() - before) / kRecord << " records' worth kept";
}

// A thread that frees records another thread made keeps none of them once it ends.
TEST_F(SchedTaskPool, AThreadThatOnlyFreesRecordsLeavesNoneWhenItEnds)
{
    std::vector<PVELM_SCHED_TASK> made;
    for (int i = 0; i < 8; i++) {
        made.push_back(VELMSchedTaskAlloc());
        ASSERT_NE(made.back(), nullptr);
    }
    const long long before = AllocatedBytes();
    std::thread([&made] {
        for (PVELM_SCHED_TASK p : made)
            VELMSchedTaskFree(p);
    }).join();
    EXPECT_LE(AllocatedBytes(), before - 8 * kRecord + kRecord / 2);
}

// Under the address sanitizer a kept record is as untouchable as a freed one: a use after
// VELMSchedTaskFree is reported, not hidden by the record's reuse, and a record made again
// is whole.
TEST_F(SchedTaskPool, AKeptRecordIsNoCoverForAUseAfterItsFree)
{
#ifndef POOL_TEST_ASAN
    GTEST_SKIP() << "needs the address sanitizer";
#else
    PVELM_SCHED_TASK t = VELMSchedTaskAlloc();
    ASSERT_NE(t, nullptr);
    const char *inside = t->szCmd + 100;
    VELMSchedTaskFree(t);
    EXPECT_TRUE(__asan_address_is_poisoned(inside));
    velmtest::TaskPtr again(VELMSchedTaskAlloc());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(__asan_region_is_poisoned(again.get(), sizeof(VELM_SCHED_TASK)), nullptr);
#endif
}

}  // namespace
