#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/openat2.h"

#ifndef SYS_openat2
#define SYS_openat2 437
#endif

namespace {

bool gLacking = false;
/* Set once the kernel has answered that it lacks the call, which it then keeps lacking. */
bool gKernelLacks = false;

/* The kernel's open_how record. */
struct OpenHow {
    uint64_t flags;
    uint64_t mode;
    uint64_t resolve;
};

}  // namespace

int VELMPlatOpenat2(int dirFd, const char *szPath, uint64_t flags, uint64_t mode, uint64_t resolve)
{
    if (gLacking || gKernelLacks) {
        errno = ENOSYS;
        return -1;
    }
    OpenHow how = {flags, mode, resolve};
    int fd = (int)syscall(SYS_openat2, dirFd, szPath, &how, sizeof(how));
    if (fd < 0 && errno == ENOSYS)
        gKernelLacks = true;
    return fd;
}

void VELMPlatOpenat2Lacking(int lacking)
{
    gLacking = lacking != 0;
}
