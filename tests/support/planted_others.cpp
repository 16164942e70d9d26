/*
 * Plants semaphore sets and second names of files, and runs child processes of kOtherUser that
 * work against root while a test goes on. NewEntrySwapper forks a child that trades entries for
 * planted ones and counts the trades in memory shared with the parent; OtherUserFlock forks one
 * that holds a lock until a pipe closes. Both children drop root's rights before they touch a
 * file, and both destructors reap them.
 */
#include "planted_others.hpp"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool MakeSet(key_t key, int mode, int value)
{
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | mode);
    return id >= 0 && semctl(id, 0, SETVAL, value) == 0;
}

bool HandToRoot(key_t key)
{
    int id = semget(key, 0, 0);
    struct semid_ds ds;
    if (id < 0 || semctl(id, 0, IPC_STAT, &ds) != 0)
        return false;
    ds.sem_perm.uid = 0;
    ds.sem_perm.gid = 0;
    return semctl(id, 0, IPC_SET, &ds) == 0;
}

}  // namespace

int velmtest::PlantSemSet(key_t key, const PlantedSemSet &kind)
{
    if (kind.byOther) {
        // Runs in a child process, whose id for the set does not come back to the parent; hence
        // the second semget by key below.
        PlantAsOther([&] { return MakeSet(key, kind.mode, kind.value) && (!kind.handToRoot || HandToRoot(key)); });
    } else {
        EXPECT_TRUE(MakeSet(key, kind.mode, kind.value));
    }
    int id = semget(key, 0, 0);
    EXPECT_GE(id, 0) << kind.name;
    struct semid_ds ds;
    if (id >= 0 && semctl(id, 0, IPC_STAT, &ds) == 0) {
        EXPECT_EQ(ds.sem_perm.cuid, kind.byOther ? kOtherUser : 0u) << kind.name;
        EXPECT_EQ(ds.sem_perm.uid, kind.byOther && !kind.handToRoot ? kOtherUser : 0u) << kind.name;
    }
    return id;
}

bool velmtest::SemSetGone(int id)
{
    struct semid_ds ds;
    return semctl(id, 0, IPC_STAT, &ds) != 0 && (errno == EINVAL || errno == EIDRM);
}

bool velmtest::SemSetRootsOwn(int id)
{
    struct semid_ds ds;
    // The creator is checked as well as the owner, since a set handed over with IPC_SET has uid 0
    // but still cuid 4321. For the mode, 0600 & 077 is 0, while 0666 & 077 is 066 and fails.
    return semctl(id, 0, IPC_STAT, &ds) == 0 && ds.sem_perm.cuid == 0 && ds.sem_perm.uid == 0 &&
           (ds.sem_perm.mode & 077) == 0;
}

void velmtest::PlantSecondNameOfOthersFile(const std::string &at, const std::string &outside,
                                           const std::string &content)
{
    ASSERT_TRUE(WriteNew(outside, content, 0600));
    ASSERT_EQ(chown(outside.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(link(outside.c_str(), at.c_str()), 0);
}

namespace {

/* The entry planted at swap, made again once an exchange took it away; what an exchange
 * brought there is moved out of the way first. */
void PlantSwap(const std::string &swap, const std::string &target, bool secondName, long &taken)
{
    // Each call takes one step: it plants when the name is empty, or moves a taken entry to
    // swap.taken.0, .1 and so on, leaving the name empty for the next call. A planted second name
    // has at least two links, so a regular file with one link is an entry that was taken.
    struct stat st;
    if (lstat(swap.c_str(), &st) != 0)
        secondName ? link(target.c_str(), swap.c_str()) : symlink(target.c_str(), swap.c_str());
    else if (secondName ? st.st_nlink < 2 : !S_ISLNK(st.st_mode))
        rename(swap.c_str(), (swap + ".taken." + std::to_string(taken++)).c_str());
}

}  // namespace

void velmtest::NewEntrySwapper::Start(const std::function<void(long *)> &loop)
{
    void *shared = mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(shared, MAP_FAILED);
    if (shared == MAP_FAILED)
        return;
    shared_ = static_cast<long *>(shared);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The order matters: groups and gid go while the process is still root, as it could not
        // change them once its uid is dropped.
        if (setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
            setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            _exit(1);
        loop(shared_);
        _exit(0);
    }
    EXPECT_GT(pid_, 0);
}

velmtest::NewEntrySwapper::NewEntrySwapper(const std::string &at, const std::string &target, bool secondName)
{
    Start([=](long *count) {
        const std::string swap = at + ".swap";
        for (long taken = 0;;) {
            PlantSwap(swap, target, secondName, taken);
            // Fails harmlessly while either name is absent, and the loop tries again. Once a plant
            // stands at the name, a new plant may be exchanged with it, so the count can exceed
            // the number of entries taken.
            if (renameat2(AT_FDCWD, at.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0)
                __atomic_add_fetch(count, 1, __ATOMIC_RELAXED);
        }
    });
}

velmtest::NewEntrySwapper::NewEntrySwapper(const NamesStartingWith &names, const std::string &target,
                                           bool secondName)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return;
    Start([=](long *count) {
        close(ready[0]);
        const std::string swap = names.dir + "/.entry.swap";
        const int in = inotify_init1(IN_CLOEXEC);
        // The watch stands before the byte is sent, and the constructor waits for that byte, so an
        // entry made after it returns raises an event.
        const bool watching = in >= 0 && inotify_add_watch(in, names.dir.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
        (void)!write(ready[1], watching ? "1" : "0", 1);
        close(ready[1]);
        alignas(struct inotify_event) char buf[8192];
        long taken = 0;
        // Runs until the holder kills it.
        while (watching) {
            PlantSwap(swap, target, secondName, taken);
            const ssize_t n = read(in, buf, sizeof(buf));
            for (ssize_t at = 0; at < n;) {
                const auto *ev = reinterpret_cast<const struct inotify_event *>(buf + at);
                // Events vary in length: the name's ev->len bytes, padding included, follow the
                // fixed part.
                at += (ssize_t)(sizeof(struct inotify_event) + ev->len);
                if (ev->len == 0 || std::string(ev->name).rfind(names.prefix, 0) != 0)
                    continue;
                const std::string made = names.dir + "/" + ev->name;
                if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0)
                    __atomic_add_fetch(count, 1, __ATOMIC_RELAXED);
                PlantSwap(swap, target, secondName, taken);
            }
        }
    });
    // With the parent's write end closed, a child that dies early gives end of file here instead
    // of a read that never returns.
    close(ready[1]);
    char ok = '0';
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1') << "the other user cannot watch " << names.dir;
    close(ready[0]);
}

long velmtest::NewEntrySwapper::Swaps() const
{
    return shared_ ? __atomic_load_n(shared_, __ATOMIC_RELAXED) : 0;
}

velmtest::NewEntrySwapper::~NewEntrySwapper()
{
    if (pid_ > 0) {
        // The loop has no way out of its own, so only a signal ends it.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (shared_)
        munmap(shared_, sizeof(long));
}

velmtest::OtherUserFlock::OtherUserFlock(const std::string &at)
{
    int ready[2], go[2];
    // Close-on-exec keeps programs the test starts later from holding go's write end open, which
    // would keep the child from seeing its end of file.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
        return;
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        close(go[1]);
        char c = 'n';
        int fd = -1;
        // flock without LOCK_NB waits for a present holder, and the constructor waits with it.
        if (setgroups(0, nullptr) == 0 && setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
            setresuid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
            (fd = open(at.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK)) >= 0 && flock(fd, LOCK_EX) == 0)
            c = 'y';
        (void)!write(ready[1], &c, 1);
        (void)!read(go[0], &c, 1);
        _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    char c = 'n';
    held_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    go_ = go[1];
}

velmtest::OtherUserFlock::~OtherUserFlock()
{
    // Closing comes before waitpid: it ends the child's read, and the child's exit releases the
    // lock. The other way round, both would wait for ever.
    if (go_ >= 0)
        close(go_);
    if (pid_ > 0)
        waitpid(pid_, nullptr, 0);
}
