// The memory of task records. A record is about 35 KiB; a listing of many tasks makes one
// per task, and the caller frees them all again. Handed back to the allocator, that much
// memory goes back to the system at once, and the next listing faults every page in and
// clears it again. The records a thread frees are kept for its next records instead, as
// many as its last listing made, but never more than kSchedTaskRecordsKeptMax, and a
// smaller listing gives the rest back. Of the records freed,
// those of the lowest addresses are kept: the others lie nearer the top of the heap, which
// the allocator can give back only when nothing kept stands above them. Under the address
// sanitizer a kept record is poisoned, so that a use after its free is still reported.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "sched_int.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCHED_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(SCHED_POOL_ASAN)
#define SCHED_POOL_ASAN 1
#endif
#ifdef SCHED_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p) ASAN_POISON_MEMORY_REGION((p), sizeof(VELM_SCHED_TASK))
#define POOL_UNPOISON(p) ASAN_UNPOISON_MEMORY_REGION((p), sizeof(VELM_SCHED_TASK))
#else
#define POOL_POISON(p) ((void)(p))
#define POOL_UNPOISON(p) ((void)(p))
#endif

namespace {

// Records kept whatever the last listing made, for single records made and freed.
constexpr size_t kMinKeep = 4;
constexpr size_t kMaxKeep = velm::kSchedTaskRecordsKeptMax;
static_assert(kMinKeep <= kMaxKeep, "the least kept exceeds the most");

// Plain data, so that it can still be used after the thread's cleanup ran (a record freed
// by a later destructor then goes straight back to the allocator).
struct RecordPool {
    PVELM_SCHED_TASK slot[kMaxKeep];
    size_t count;
    size_t keep;
    bool closed;
};
thread_local RecordPool gPool = {{}, 0, kMinKeep, false};

void Discard(PVELM_SCHED_TASK p)
{
    POOL_UNPOISON(p);
    free(p);
}

// The slot of the kept record of the highest address.
size_t Highest()
{
    size_t top = 0;
    for (size_t i = 1; i < gPool.count; i++)
        if ((uintptr_t)gPool.slot[i] > (uintptr_t)gPool.slot[top])
            top = i;
    return top;
}

void Trim(size_t keep)
{
    while (gPool.count > keep) {
        size_t top = Highest();
        Discard(gPool.slot[top]);
        gPool.slot[top] = gPool.slot[--gPool.count];
    }
}

// Frees the kept records when the thread ends.
struct PoolCleanup {
    ~PoolCleanup()
    {
        Trim(0);
        gPool.closed = true;
    }
};
thread_local PoolCleanup gCleanup;

}  // namespace

PVELM_SCHED_TASK velm::SchedTaskRecordNew()
{
    (void)&gCleanup;  // constructed with the thread's first record
    if (!gPool.count)
        return static_cast<PVELM_SCHED_TASK>(calloc(1, sizeof(VELM_SCHED_TASK)));
    PVELM_SCHED_TASK p = gPool.slot[--gPool.count];
    POOL_UNPOISON(p);
    memset(p, 0, sizeof(*p));
    return p;
}

void velm::SchedTaskRecordRelease(PVELM_SCHED_TASK pTask)
{
    (void)&gCleanup;  // a thread that only frees records gives them back when it ends
    if (!pTask)
        return;
    if (gPool.closed || !gPool.keep) {
        free(pTask);
        return;
    }
    if (gPool.count < gPool.keep) {
        POOL_POISON(pTask);
        gPool.slot[gPool.count++] = pTask;
        return;
    }
    size_t top = Highest();
    if ((uintptr_t)pTask > (uintptr_t)gPool.slot[top]) {
        free(pTask);
        return;
    }
    Discard(gPool.slot[top]);
    POOL_POISON(pTask);
    gPool.slot[top] = pTask;
}

void velm::SchedTaskRecordsKeep(size_t count)
{
    gPool.keep = count < kMinKeep ? kMinKeep : (count > kMaxKeep ? kMaxKeep : count);
    Trim(gPool.keep);
}
