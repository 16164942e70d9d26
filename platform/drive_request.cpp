// Disk command requests: the kernel's answer on a block device, the simulated drive's on
// the regular file that stands for a disk.
#include <errno.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <new>

#include "drive_sim.hpp"
#include "platform/drive.h"

int PlatDriveRequest(int fd, unsigned long request, void *pArg)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
        return ioctl(fd, request, pArg);
    if (!S_ISREG(st.st_mode)) {
        errno = ENOTTY;
        return -1;
    }
    try {
        return platsim::DriveSimulate(fd, request, pArg);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
