/*
 * Opens a device path and returns a heap handle that PlatMtdClose frees. A regular file named
 * "/dev/mtdN" under the system root becomes a simulated device; anything else keeps number -1, and
 * later calls hand it to the kernel.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "mtd_sim.hpp"
#include "vlib/root.h"

// The name the system gives a host path: the path without the system root in front.
static std::string SystemName(const std::string &path)
{
    std::string root = VLIBCRootGet();
    // The slash test keeps root "/r" from matching "/r2/dev/mtd1".
    if (!root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/')
        return path.substr(root.size());
    return path;
}

// N of "/dev/mtdN", or -1.
static int MtdNumber(const std::string &name)
{
    static const char kPrefix[] = "/dev/mtd";
    const size_t n = sizeof(kPrefix) - 1;
    // One to three digits are allowed, so N is at most 999, the same bound WindowNumbers sets for
    // windows.
    if (name.size() <= n || name.compare(0, n, kPrefix) != 0 || name.size() > n + 3)
        return -1;
    int number = 0;
    for (size_t i = n; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

PLAT_MTD *PlatMtdOpen(const char *szPath, int flags)
{
    if (!szPath) {
        errno = EFAULT;
        return nullptr;
    }
    std::string name = SystemName(szPath);
    int number = MtdNumber(name);
    // A simulated device is written as flash is programmed, which reads the old bytes.
    int simFlags = flags;
    if (number >= 0 && (flags & O_ACCMODE) == O_WRONLY)
        simFlags = (flags & ~O_ACCMODE) | O_RDWR;
    int fd = open(szPath, simFlags | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Read-write access is meant for simulated files, so a device that is not a regular file is
    // opened again with the caller's own mode.
    if (!regular && simFlags != flags) {
        close(fd);
        fd = open(szPath, flags | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
    }
    PLAT_MTD *mtd = new (std::nothrow) PLAT_MTD;
    if (!mtd) {
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    mtd->fd = fd;
    mtd->path = szPath;
    mtd->name = name;
    if (regular) {
        // Set for regular files alone: a real "/dev/mtd1" keeps its name but not its number.
        mtd->number = number;
        mtd->simulated = number >= 0;
    }
    return mtd;
}
