#include "bdb_verify.hpp"
#include "bdb_verdict_int.hpp"

#include <db.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <mutex>

namespace vlib {
namespace {

/* The library's check reads the whole file with a cache of its own, which costs more than a
 * look-up: a process that opens an unchanged file again (a share or user look-up each opens
 * its database) takes the verdict it already has, and any process takes the one its writer
 * recorded (vlib/bdb_verdict.hpp). A file is known by its device, inode, size and both
 * change times, and remembered only once its last change is older than the kernel's time
 * stamp granularity: any later write, in place or by another process, then gives it another
 * change time. */
struct Settled {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtim, ctim;
};

/* The user cache (six files), the group cache (three), the share database and a few more
 * are opened together: every one of them stays remembered. */
constexpr int kRemembered = 32;
constexpr long kStampGrainNs = 100000000;  // well above a clock tick

std::atomic<int> gChecks{0};
std::mutex gLock;
Settled gIntact[kRemembered];
int gCount = 0, gNext = 0;

bool SameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Same(const Settled &k, const struct stat &st)
{
    return k.dev == st.st_dev && k.ino == st.st_ino && k.size == st.st_size &&
           SameTime(k.mtim, st.st_mtim) && SameTime(k.ctim, st.st_ctim);
}

bool KnownIntact(const struct stat &st)
{
    std::lock_guard<std::mutex> hold(gLock);
    for (int i = 0; i < gCount; i++)
        if (Same(gIntact[i], st))
            return true;
    return false;
}

bool ChangedLongAgo(const struct stat &st)
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    long long ago = (long long)(now.tv_sec - st.st_ctim.tv_sec) * 1000000000LL +
                    (now.tv_nsec - st.st_ctim.tv_nsec);
    return ago > kStampGrainNs;
}

void RememberIntact(const struct stat &st)
{
    if (!ChangedLongAgo(st))
        return;
    std::lock_guard<std::mutex> hold(gLock);
    gIntact[gNext] = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    gNext = (gNext + 1) % kRemembered;
    if (gCount < kRemembered)
        gCount++;
}

}  // namespace

static void Quiet(const DB_ENV *, const char *, const char *) {}
static void QuietMessage(const DB_ENV *, const char *) {}

bool BdbFileIntact(const char *szPath)
{
    struct stat st;
    bool known = stat(szPath, &st) == 0;
    if (known && (KnownIntact(st) || VerdictHolds(st)))
        return true;
    gChecks++;
    DB *db = nullptr;
    if (db_create(&db, nullptr, 0) != 0 || !db)
        return true;  // no verdict: the open decides
    /* The findings are the verdict; the library's own lines would go to standard error. */
    db->set_errcall(db, Quiet);
    db->set_msgcall(db, QuietMessage);
    /* verify releases the handle whatever its result. */
    int verdict = db->verify(db, szPath, nullptr, nullptr, 0);
    if (verdict == 0 && known)
        RememberIntact(st);
    return verdict != DB_VERIFY_BAD;
}

int BdbChecksRun()
{
    return gChecks;
}

}  // namespace vlib
