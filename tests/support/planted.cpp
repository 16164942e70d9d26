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
#include <sys/file.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vlib/fileutil.h"

namespace {

bool BecomeOther()
{
    // Groups go first and the user last: once the user id is no longer root's, the process may not
    // change its groups. Setting the real, effective and saved ids together leaves no way back, so
    // this runs only in forked children.
    return setgroups(0, nullptr) == 0 && setresgid(velmtest::kOtherUser, velmtest::kOtherUser,
                                                   velmtest::kOtherUser) == 0 &&
           setresuid(velmtest::kOtherUser, velmtest::kOtherUser, velmtest::kOtherUser) == 0;
}

/* flock(how), or the record lock of the whole file that how names. */
int TakeLock(int fd, int how)
{
    if (!(how & (velmtest::kRecordReadLock | velmtest::kRecordWriteLock)))
        return flock(fd, how);
    // Zeroed, so start and length are 0, which covers the file to its end however far it grows.
    // Locks of an open file description also require l_pid to be 0.
    struct flock fl = {};
    fl.l_type = (how & velmtest::kRecordWriteLock) ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    // Does not wait: a conflicting lock makes this fail at once with errno set.
    return fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

// Makes a file that must not exist yet; O_EXCL refuses any entry already at the name, a dangling
// link included.
bool velmtest::WriteNew(const std::string &at, const std::string &content, unsigned mode)
{
    int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, (mode_t)mode);
    bool ok = fd >= 0 && write(fd, content.data(), content.size()) == (ssize_t)content.size();
    // The mode is set again because the umask may have cut it: 0666 under umask 022 would come out
    // as 0644. When the open failed, close(-1) fails too and ends the chain before the mode of an
    // existing entry is touched.
    return close(fd) == 0 && fchmodat(AT_FDCWD, at.c_str(), (mode_t)mode, 0) == 0 && ok;
}

// Writes the file under a first name in the same folder, as a hard link cannot cross file systems,
// then links it to at and drops the first name. The file ends with at as its name, though it was
// not created there.
void velmtest::PlantSecondNameOfRootsFile(const std::string &at, const std::string &content)
{
    const std::string first = at.substr(0, at.rfind('/')) + "/.first-name-of-roots-file";
    int fd = VLIBCFileRootOwnedOpen(first.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << first;
    bool written = write(fd, content.data(), content.size()) == (ssize_t)content.size();
    close(fd);
    ASSERT_TRUE(written);
    unlink(at.c_str());
    ASSERT_EQ(link(first.c_str(), at.c_str()), 0) << at;
    ASSERT_EQ(unlink(first.c_str()), 0);
}

const velmtest::HostilePlant velmtest::kSecondNameOfRootsFile = {
    "SecondNameOfRootsFile",
    [](const std::string &at, const std::string &, const std::string &content) { PlantSecondNameOfRootsFile(at, content); }};

// Each plant gets the entry's path, a file outside the folder and the content to write. The path
// must be free, as each of them creates the entry and fails on one that exists.
const velmtest::HostilePlant velmtest::kHostilePlants[5] = {
    {"LinkToRootsFile",
     [](const std::string &at, const std::string &outside, const std::string &) {
         PlantAsOther([&] { return symlink(outside.c_str(), at.c_str()) == 0; });
     }},
    {"Fifo",
     [](const std::string &at, const std::string &, const std::string &) {
         // Opening a FIFO for reading without O_NONBLOCK waits for a writer, so code that opens it
         // carelessly hangs.
         PlantAsOther([&] { return mkfifo(at.c_str(), 0666) == 0; });
     }},
    {"HardLinkToRootsFile",
     [](const std::string &at, const std::string &outside, const std::string &) {
         // Linked by root, since Linux with protected hard links refuses this to a user who
         // neither owns the file nor may write it.
         ASSERT_EQ(link(outside.c_str(), at.c_str()), 0);
     }},
    {"AnotherUsersFile",
     [](const std::string &at, const std::string &, const std::string &content) {
         PlantAsOther([&] { return WriteNew(at, content, 0644); });
     }},
    {"RootsFileOthersCanWrite",
     [](const std::string &at, const std::string &, const std::string &content) {
         ASSERT_TRUE(WriteNew(at, content, 0666));
     }},
};

const velmtest::HostilePlant velmtest::kSecondNameOfAnotherUsersFile = {
    "SecondNameOfAnotherUsersFile",
    [](const std::string &at, const std::string &outside, const std::string &content) {
        // Here outside must not exist yet, unlike for the plants that link to it. Both names lead
        // to one inode, so the change of owner shows at either.
        ASSERT_TRUE(WriteNew(outside, content, 0600));
        ASSERT_EQ(chown(outside.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(link(outside.c_str(), at.c_str()), 0);
    },
};

const velmtest::HostilePlant velmtest::kAnotherUsersFolder = {
    "AnotherUsersFolder",
    [](const std::string &at, const std::string &, const std::string &content) {
        // ExpectEveryPlantKept looks for this very name, "theirs", and for its owner and content.
        PlantAsOther([&] { return mkdir(at.c_str(), 0755) == 0 && WriteNew(at + "/theirs", content, 0600); });
    },
};

std::vector<velmtest::HostilePlant> velmtest::EveryPlantedKind()
{
    std::vector<HostilePlant> out(std::begin(kHostilePlants), std::end(kHostilePlants));
    out.push_back(kAnotherUsersFolder);
    return out;
}

namespace {

void RemoveAll(const std::string &path)
{
    // Errors are dropped, so a path that does not exist is fine. A link is removed itself, not
    // what it points to.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

/* The folder set aside from at (a name beside it), or at itself. */
std::string FolderOf(const std::string &at)
{
    // For /x/conf this looks in /x for a name that starts with "conf.aside.". A folder that cannot
    // be read gives no entries, and at is returned.
    const std::string dir = at.substr(0, at.rfind('/')), leaf = at.substr(at.rfind('/') + 1);
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(leaf + ".aside.", 0) == 0)
            return e.path().string();
    return at;
}

}  // namespace

// Plants one kind at all the paths, runs the call once, then compares. The entries are compared
// through descriptors opened beforehand, so a call may rename or unlink an entry but not change
// its content, mode or owner.
void velmtest::ExpectEveryPlantKept(const std::vector<std::string> &at, const std::string &outside,
                                    const std::function<void()> &call)
{
    const HostFileState outsideBefore = StateOf(outside);
    for (const HostilePlant &p : EveryPlantedKind()) {
        SCOPED_TRACE(p.name);
        std::vector<int> held;
        std::vector<HostFileState> before;
        for (const std::string &path : at) {
            RemoveAll(path);
            p.plant(path, outside, "planted\n");
            // O_NONBLOCK keeps a FIFO from blocking the open. A link is refused by O_NOFOLLOW, so
            // its states before and after are both the default one, and the check of outside
            // covers that kind.
            held.push_back(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            before.push_back(StateOfFd(held.back()));
        }
        call();
        EXPECT_EQ(StateOf(outside), outsideBefore);
        for (size_t i = 0; i < at.size(); ++i) {
            SCOPED_TRACE(at[i]);
            EXPECT_EQ(StateOfFd(held[i]), before[i]);
            if (held[i] >= 0)
                close(held[i]);
            // A folder's descriptor yields no bytes, so the file in it is checked by path,
            // wherever the call left the folder. Removing it keeps FolderOf from finding it again
            // for the next kind.
            if (std::string(p.name) == kAnotherUsersFolder.name) {
                const std::string folder = FolderOf(at[i]);
                EXPECT_EQ(StateOf(folder + "/theirs").bytes, "planted\n");
                EXPECT_EQ(StateOf(folder + "/theirs").uid, kOtherUser);
                RemoveAll(folder);
            }
            RemoveAll(at[i]);
        }
    }
}

// A negative descriptor gives the default state. Reading with pread leaves the file offset alone,
// so the same descriptor can be read from the start a second time.
velmtest::HostFileState velmtest::StateOfFd(int fd)
{
    HostFileState s;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return s;
    s.mode = (unsigned)st.st_mode;
    s.uid = (unsigned)st.st_uid;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, buf, sizeof(buf), at)) > 0; at += n)
        s.bytes.append(buf, (size_t)n);
    return s;
}

// Describes the entry itself: a link gives its own mode and owner and no bytes, since lstat and
// O_NOFOLLOW do not follow it. A missing path gives the default state.
velmtest::HostFileState velmtest::StateOf(const std::string &path)
{
    HostFileState s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return s;
    s.mode = (unsigned)st.st_mode;
    s.uid = (unsigned)st.st_uid;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof(buf))) > 0)
        s.bytes.append(buf, (size_t)n);
    if (fd >= 0)
        close(fd);
    return s;
}

// GoogleTest prints a state through this when a comparison fails. The mode includes the file type,
// so a regular 0644 file shows as 100644.
void velmtest::PrintTo(const HostFileState &s, std::ostream *os)
{
    *os << "mode " << std::oct << s.mode << std::dec << " uid " << s.uid << " bytes \"" << s.bytes << "\"";
}

// Runs plant in a child, because the change of user cannot be undone. The result comes back as the
// exit status, so whatever plant stores in variables is lost to the caller.
void velmtest::PlantAsOther(const std::function<bool()> &plant)
{
    // Empties the stdio buffers so that the child holds no copy of pending output to write a
    // second time.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit skips the test program's exit handlers, which belong to the parent.
    if (pid == 0)
        _exit(BecomeOther() && plant() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's planting failed";
}

velmtest::SwapLoop::SwapLoop(const std::string &at, const std::string &linkTo)
    : at_(at), link_(at + ".swap")
{
    // A shared mapping is needed for the parent to see the child's count; ordinary memory is
    // copied at the fork.
    void *shared = mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(shared, MAP_FAILED);
    auto *count = static_cast<long *>(shared);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        if (!BecomeOther() || symlink(linkTo.c_str(), link_.c_str()) != 0)
            _exit(1);
        for (;;) {
            // The exchange is atomic, so the name at_ is never absent: it is either the entry or
            // the link. Only exchanges that succeed are counted, so an even count means the entry
            // is back in its place.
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
    // The child must be dead and reaped before the names are looked at, or it could exchange them
    // again after the check.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    struct stat st;
    // An odd count leaves the link at the entry's name: exchange them back.
    if (lstat(at_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        renameat2(AT_FDCWD, at_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
    // Safe for the entry only after the exchange above, as link_ may have been the entry's name
    // until then.
    unlink(link_.c_str());
    if (shared_)
        munmap(shared_, sizeof(long));
}

// The child sends its errno through the pipe once it has tried the lock, and the read waits for
// that. When the constructor returns, the lock is therefore either held or err_ says why not.
velmtest::OtherHoldsLock::OtherHoldsLock(const std::string &at, int how)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int err = 0;
        int fd = -1;
        if (!BecomeOther())
            err = EPERM;
        else if ((fd = open(at.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK)) < 0 || TakeLock(fd, how) != 0)
            err = errno;
        if (write(fds[1], &err, sizeof(err)) != (ssize_t)sizeof(err))
            _exit(1);
        close(fds[1]);
        // Keeps the descriptor open, and with it the lock, until the destructor kills the child.
        for (;;)
            pause();
    }
    // With the parent's copy closed, a child that dies without an answer ends the read with
    // nothing, which becomes EIO.
    close(fds[1]);
    if (pid_ < 0 || read(fds[0], &err_, sizeof(err_)) != (ssize_t)sizeof(err_))
        err_ = EIO;
    held_ = err_ == 0;
    close(fds[0]);
}

velmtest::OtherHoldsLock::~OtherHoldsLock()
{
    // The test matters: kill with -1 would signal every process it may reach, and with 0 the
    // caller's own group. The child's death closes its descriptor and so releases the lock.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Builds a shell script whose background child ignores SIGTERM, records its pid, and writes the
// marker only if it lives through lingerSec. With ownGroup the child leaves the process group, so
// a signal to the group misses it. Otherwise a nested sh prints $PPID, because $$ in a subshell
// still names the outer shell. The paths go in unquoted and must hold no spaces.
std::string velmtest::OutlivingProgramBody(const std::string &pidFile, const std::string &marker,
                                           int lingerSec, bool ownGroup)
{
    std::string n = std::to_string(lingerSec);
    std::string child =
        ownGroup ? "perl -e 'setpgrp(0, 0); $SIG{TERM} = \"IGNORE\"; open(F, \">\", $ARGV[0]); "
                   "print F \"$$\\n\"; close F; sleep $ARGV[2]; open(F, \">\", $ARGV[1]); "
                   "print F \"alive\\n\"' " + pidFile + " " + marker + " " + n + " &\n"
                 : "( trap '' TERM; sh -c 'echo $PPID' > " + pidFile + "; sleep " + n +
                       "; echo alive > " + marker + " ) &\n";
    return "trap '' TERM\n" + child + "sleep " + n + "\n";
}

namespace {

/* 'Z' for a zombie, 0 when the process is gone, another state letter otherwise. */
char StateLetter(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    // The program's name stands in parentheses and may hold some itself, so the last one counts:
    // in "42 (a) b) S 1" the letter S is two places after it.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

}  // namespace

// Waits up to 2 seconds for a pid to appear in the file, then up to waitSec for that process to
// end. False means either that no pid came or that the process still runs.
bool velmtest::ProcessEndedBy(const std::string &pidFile, double waitSec)
{
    pid_t pid = 0;
    double until = MonotonicSeconds() + 2;
    while (pid <= 0 && MonotonicSeconds() < until) {
        std::istringstream(ReadHostFile(pidFile)) >> pid;
        if (pid <= 0)
            usleep(10000);
    }
    if (pid <= 0)
        return false;
    until = MonotonicSeconds() + waitSec;
    for (;;) {
        char state = StateLetter(pid);
        // A zombie has ended and only awaits its parent. The state is read before the time is
        // checked, so a waitSec of 0 still gets one look.
        if (state == 0 || state == 'Z')
            return true;
        if (MonotonicSeconds() >= until)
            return false;
        usleep(10000);
    }
}
