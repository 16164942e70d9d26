// Children of another user that plant entries in a folder anyone may write, or swap one
// for a link while root works on it.
#include "planted.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <sched.h>

namespace {

bool BecomeOther()
{
    return setgroups(0, nullptr) == 0 && setresgid(velmtest::kOtherUser, velmtest::kOtherUser,
                                                   velmtest::kOtherUser) == 0 &&
           setresuid(velmtest::kOtherUser, velmtest::kOtherUser, velmtest::kOtherUser) == 0;
}

}  // namespace

void velmtest::PlantAsOther(const std::function<bool()> &plant)
{
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(BecomeOther() && plant() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's planting failed";
}

velmtest::SwapLoop::SwapLoop(const std::string &at, const std::string &linkTo)
    : at_(at), link_(at + ".swap")
{
    void *shared = mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(shared, MAP_FAILED);
    auto *count = static_cast<long *>(shared);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        if (!BecomeOther() || symlink(linkTo.c_str(), link_.c_str()) != 0)
            _exit(1);
        for (;;) {
            if (renameat2(AT_FDCWD, at_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0)
                __atomic_add_fetch(count, 1, __ATOMIC_RELAXED);
        }
    }
    EXPECT_GT(pid_, 0);
    shared_ = count;
    // Let the child start swapping before root starts working.
    while (pid_ > 0 && __atomic_load_n(count, __ATOMIC_RELAXED) < 2 && waitpid(pid_, nullptr, WNOHANG) == 0)
        sched_yield();
}

long velmtest::SwapLoop::Swaps()
{
    return shared_ ? __atomic_load_n(shared_, __ATOMIC_RELAXED) : 0;
}

velmtest::SwapLoop::~SwapLoop()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    struct stat st;
    // An odd count leaves the link at the entry's name: exchange them back.
    if (lstat(at_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        renameat2(AT_FDCWD, at_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
    unlink(link_.c_str());
    if (shared_)
        munmap(shared_, sizeof(long));
}
