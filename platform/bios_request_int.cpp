// Int-reading requests of the board device: the kernel's answer on the real device, the
// settings file's on the regular file that stands in for it.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <new>

#include "bios_sim.hpp"
#include "platform/bios.h"
#include "vlib/root.h"

namespace {

// The answer of the line for request: 0 with *pValue, or an errno value.
int SimAnswer(unsigned long request, int *pValue)
{
    int value = 0;
    int found = platsim::BiosSetting(request, &value);
    if (found == 0)
        return ENOTTY;
    if (found < 0)
        return value;
    *pValue = value;
    return 0;
}

}  // namespace

int PlatBiosRequestInt(int fd, unsigned long request, int *pValue)
{
    if (!pValue) {
        errno = EFAULT;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (S_ISCHR(st.st_mode))
        return ioctl(fd, request, pValue) < 0 ? -1 : 0;
    if (!S_ISREG(st.st_mode)) {
        errno = ENOTTY;
        return -1;
    }
    try {
        int err = SimAnswer(request, pValue);
        if (err) {
            errno = err;
            return -1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
