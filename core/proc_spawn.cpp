// posix_spawn runs the child in the caller's memory until it execs, so starting a
// program costs the same from a small process as from one holding large images.
#include "vlib/proc_spawn.hpp"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "vlib/filelock.h"
#include "vlib/root.h"

extern char **environ;

namespace {

/* A spawn record, set up on construction and released on destruction. */
template <typename T, int (*Init)(T *), int (*Destroy)(T *)>
class SpawnRecord {
public:
    SpawnRecord() { ok_ = Init(&rec_) == 0; }
    ~SpawnRecord()
    {
        if (ok_)
            Destroy(&rec_);
    }
    SpawnRecord(const SpawnRecord &) = delete;
    SpawnRecord &operator=(const SpawnRecord &) = delete;
    bool Ok() const { return ok_; }
    T *Get() { return &rec_; }

private:
    T rec_;
    bool ok_ = false;
};

using FileActions = SpawnRecord<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using Attributes = SpawnRecord<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

/* Descriptors opened for one start, closed when it is done. */
struct Held {
    std::vector<int> fds;
    ~Held()
    {
        for (int fd : fds)
            close(fd);
    }
};

/* The caller's descriptor that becomes a child's stream; -1 when the stream is inherited. */
int StreamSource(int want, int nullFd)
{
    if (want == vlib::kSpawnNull)
        return nullFd;
    return want >= 0 ? want : -1;
}

/* fd, or a copy of it above every number the child's descriptors take, so that placing
 * one never overwrites another's source; false when no copy can be made. */
bool Lift(int &fd, int top, Held &held)
{
    if (fd < 0 || fd > top)
        return true;
    fd = fcntl(fd, F_DUPFD_CLOEXEC, top + 1);
    if (fd < 0)
        return false;
    held.fds.push_back(fd);
    return true;
}

int Prepare(posix_spawn_file_actions_t *fa, const vlib::SpawnSetup &setup, Held &held)
{
    int nullFd = -1;
    if (setup.in == vlib::kSpawnNull || setup.out == vlib::kSpawnNull || setup.err == vlib::kSpawnNull) {
        nullFd = open(vlib::rooted("/dev/null").c_str(), O_RDWR | O_CLOEXEC);
        if (nullFd >= 0)
            held.fds.push_back(nullFd);
    }
    int top = STDERR_FILENO;
    for (const auto &k : setup.keep)
        top = std::max(top, k.second);
    int sources[3] = {StreamSource(setup.in, nullFd), StreamSource(setup.out, nullFd),
                      setup.err == vlib::kSpawnAsOut ? -1 : StreamSource(setup.err, nullFd)};
    std::vector<std::pair<int, int>> keep = setup.keep;
    for (int &fd : sources)
        if (!Lift(fd, top, held))
            return errno;
    for (auto &k : keep)
        if (!Lift(k.first, top, held))
            return errno;
    /* The lock files go first, so that a stream placed on a freed number stays. */
    if (setup.closeLocks) {
        for (VLIB_FILE_LOCK *e = gFileLockTable; e->bit; ++e) {
            if (e->fp && posix_spawn_file_actions_addclose(fa, fileno(e->fp)) != 0)
                return ENOMEM;
        }
    }
    for (int i = 0; i < 3; i++) {
        if (sources[i] >= 0 && posix_spawn_file_actions_adddup2(fa, sources[i], i) != 0)
            return ENOMEM;
    }
    if (setup.err == vlib::kSpawnAsOut &&
        posix_spawn_file_actions_adddup2(fa, STDOUT_FILENO, STDERR_FILENO) != 0)
        return ENOMEM;
    for (const auto &k : keep) {
        if (posix_spawn_file_actions_adddup2(fa, k.first, k.second) != 0)
            return ENOMEM;
    }
    if (!setup.dir.empty() && posix_spawn_file_actions_addchdir_np(fa, setup.dir.c_str()) != 0)
        return ENOMEM;
    return 0;
}

}  // namespace

int vlib::Spawn(pid_t *pPid, const char *szPath, char *const argv[], const SpawnSetup &setup)
{
    FileActions fa;
    Attributes attr;
    if (!fa.Ok() || !attr.Ok())
        return ENOMEM;
    Held held;
    int rc = Prepare(fa.Get(), setup, held);
    if (rc != 0)
        return rc;
    if (setup.newSession && posix_spawnattr_setflags(attr.Get(), POSIX_SPAWN_SETSID) != 0)
        return EINVAL;
    return posix_spawn(pPid, szPath, fa.Get(), attr.Get(), argv, setup.envp ? setup.envp : environ);
}

bool vlib::SpawnNoChild(int err)
{
    return err == EAGAIN || err == ENOMEM || err == ENOSYS || err == EMFILE || err == ENFILE;
}
