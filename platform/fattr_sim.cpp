/*
 * Keeps a file's attribute word as decimal text in an extended attribute, and appends simulated
 * kernel calls to a journal under the root. A change reads the current word, adjusts it and writes
 * it back. Journalling is best effort: a journal that cannot be opened is passed over.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fattr_sim.hpp"
#include "fs_kind_sim.hpp"
#include "platform/fattr.h"
#include "vlib/root.h"

// A non-negative fd takes precedence over the path. A missing or unreadable attribute reads as 0,
// meaning no bits set.
uint32_t velmplat::FileAttrBits(int fd, const char *szPath, bool follow)
{
    char buf[32];
    ssize_t n = fd >= 0  ? fgetxattr(fd, VELM_FATTR_XATTR, buf, sizeof(buf) - 1)
                : follow ? getxattr(szPath, VELM_FATTR_XATTR, buf, sizeof(buf) - 1)
                         : lgetxattr(szPath, VELM_FATTR_XATTR, buf, sizeof(buf) - 1);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    return (uint32_t)strtoul(buf, nullptr, 10);
}

int velmplat::FileAttrChange(int fd, const char *szPath, uint32_t set, uint32_t clear)
{
    // Clearing comes after setting, so a bit named in both ends up cleared.
    uint32_t bits = (FileAttrBits(fd, szPath) | set) & ~clear;
    std::string text = std::to_string(bits);
    return fd >= 0 ? fsetxattr(fd, VELM_FATTR_XATTR, text.data(), text.size(), 0)
                   : setxattr(szPath, VELM_FATTR_XATTR, text.data(), text.size(), 0);
}

namespace {

int OpenJournal()
{
    return open(vlib::rooted("/simkernel/journal").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// Takes over the journal descriptor and closes it.
void AppendLine(int journal, const std::string &what, const std::string &path, int rc, int err)
{
    std::string line = what + "\t" + vlib::SysPath(path) + "\t" +
                       (rc == 0 ? std::string("0") : "-1 errno=" + std::to_string(err)) + "\n";
    ssize_t n = write(journal, line.data(), line.size());
    (void)n;
    close(journal);
}

}  // namespace

void velmplat::KernelJournal(const std::string &what, const std::string &path, int rc, int err)
{
    int journal = OpenJournal();
    if (journal >= 0)
        AppendLine(journal, what, SeenPath(path), rc, err);
}

void velmplat::KernelJournalFd(const std::string &what, int fd, int rc, int err)
{
    int journal = OpenJournal();
    if (journal < 0)
        return;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof(path) - 1);
    // readlink adds no terminator, and on failure this leaves an empty path.
    path[n > 0 ? n : 0] = '\0';
    AppendLine(journal, what, path, rc, err);
}
