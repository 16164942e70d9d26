// New files and folders made under random names in a folder others can write.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "vlib/log.h"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

/* Six characters of the name alphabet, from a generator seeded once per process. */
std::string vlib::walk::RandomPart()
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t state = 0;
    static pid_t owner = 0;
    if (state == 0 || owner != getpid()) {
        owner = getpid();
        if (getrandom(&state, sizeof(state), GRND_NONBLOCK) != (ssize_t)sizeof(state))
            state = (uint64_t)time(nullptr) * 6364136223846793005ULL ^ (uint64_t)owner;
        state |= 1;
    }
    std::string out(6, 'X');
    for (char &c : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = kAlphabet[state % (sizeof(kAlphabet) - 1)];
    }
    return out;
}

namespace {

/* The folder just made, as opened: still this user's and no more open than it was made.
 * In a folder others can write, another user may rename it away and put a folder of
 * their own at its name before the open. */
bool MadeByUs(int fd, mode_t mode)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 07777 & ~mode) == 0;
}

}  // namespace

int vlib::MakeTempAt(int dirFd, std::string_view prefix, mode_t mode, std::string &name, bool folder)
{
    for (int tries = 0; tries < 100; tries++) {
        std::string candidate = std::string(prefix) + walk::RandomPart();
        int fd;
        if (folder) {
            if (mkdirat(dirFd, candidate.c_str(), mode) != 0) {
                if (errno == EEXIST)
                    continue;
                return -1;
            }
            fd = openat(dirFd, candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && !MadeByUs(fd, mode)) {
                VLOG_ERR("[%s] was replaced before it was opened: left as it stands.", candidate.c_str());
                close(fd);
                continue;
            }
        } else {
            fd = openat(dirFd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0 && errno == EEXIST)
                continue;
        }
        if (fd >= 0)
            name = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}
