// New files and folders made under random names in a folder others can write.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vlib/log.h"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned kSymbols = sizeof(kAlphabet) - 1;
/* Bytes at or above the largest multiple of the alphabet's size are drawn again, so that
 * every character is as likely as every other. */
constexpr unsigned kUsable = 256 / kSymbols * kSymbols;

/* Fills buf from the kernel: its generator, or on a kernel without it (or before its pool
 * is ready) its device. The device is the kernel's own, never one under the system root. */
bool KernelBytes(unsigned char *buf, size_t cb)
{
    ssize_t got = getrandom(buf, cb, GRND_NONBLOCK);
    if (got == (ssize_t)cb)
        return true;
    vlib::UniqueFd dev(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    size_t done = 0;
    while (dev.Ok() && done < cb) {
        ssize_t n = read(dev.Get(), buf + done, cb - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    return done == cb;
}

}  // namespace

/* Every character from bytes the kernel draws for it: no state a process keeps, so no run of
 * names tells another user the next one. */
std::string vlib::walk::RandomPart()
{
    std::string out;
    unsigned char bytes[16];
    while (out.size() < 6) {
        if (!KernelBytes(bytes, sizeof(bytes))) {
            VLOG_ERR("errno=%d/%m, the kernel gives no random bytes: no new name.", errno);
            errno = EIO;
            return "";
        }
        for (unsigned char b : bytes) {
            if (b < kUsable && out.size() < 6)
                out += kAlphabet[b % kSymbols];
        }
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
        std::string part = walk::RandomPart();
        if (part.empty())
            return -1;
        std::string candidate = std::string(prefix) + part;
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
