// The memory of task records. A record is about 35 KiB; a listing of many tasks makes one
// per task, and the caller frees them all again. Handed back to the allocator, that much
// memory goes back to the system at once, and the next listing faults every page in and
// clears it again: a listed task then cost more the more tasks there were. The records a
// thread frees are kept for its next records instead, as many as its last listing made.
#include <stdlib.h>
#include <string.h>

#include "sched_int.hpp"

namespace {

// Records kept whatever the last listing made, for single records made and freed.
constexpr size_t kMinKeep = 4;

// Plain data, so that it can still be used after the thread's cleanup ran (a record freed
// by a later destructor then goes straight back to the allocator).
struct RecordPool {
    PVELM_SCHED_TASK head;
    size_t count;
    size_t keep;
    bool closed;
};
thread_local RecordPool gPool = {nullptr, 0, kMinKeep, false};

void Trim(size_t keep)
{
    while (gPool.count > keep) {
        PVELM_SCHED_TASK p = gPool.head;
        gPool.head = p->next;
        gPool.count--;
        free(p);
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
    if (!gPool.head)
        return static_cast<PVELM_SCHED_TASK>(calloc(1, sizeof(VELM_SCHED_TASK)));
    PVELM_SCHED_TASK p = gPool.head;
    gPool.head = p->next;
    gPool.count--;
    memset(p, 0, sizeof(*p));
    return p;
}

void velm::SchedTaskRecordRelease(PVELM_SCHED_TASK pTask)
{
    if (!pTask)
        return;
    if (gPool.closed || gPool.count >= gPool.keep) {
        free(pTask);
        return;
    }
    pTask->next = gPool.head;
    gPool.head = pTask;
    gPool.count++;
}

void velm::SchedTaskRecordsKeep(size_t count)
{
    gPool.keep = count > kMinKeep ? count : kMinKeep;
    Trim(gPool.keep);
}
