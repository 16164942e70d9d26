/*
 * Passes the request to fcntl when VELM_APPLIANCE_KERNEL is defined; otherwise sets or clears one
 * bit in the simulated attribute word and journals the request, even an unknown one.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include "fattr_sim.hpp"
#include "platform/fattr.h"

#ifdef VELM_APPLIANCE_KERNEL

int PLATFileAttrCtl(int fd, int request)
{
    return fcntl(fd, request, 0);
}

#else

int PLATFileAttrCtl(int fd, int request)
{
    int rc;
    switch (request) {
    case F_CLRSMB_ARCHIVE:
        rc = velmplat::FileAttrChange(fd, nullptr, 0, VELM_FATTR_ARCHIVE);
        break;
    case F_SETSMB_ARCHIVE:
        rc = velmplat::FileAttrChange(fd, nullptr, VELM_FATTR_ARCHIVE, 0);
        break;
    case F_SETSMB_HIDDEN:
        rc = velmplat::FileAttrChange(fd, nullptr, VELM_FATTR_HIDDEN, 0);
        break;
    case F_SETSMB_SYSTEM:
        rc = velmplat::FileAttrChange(fd, nullptr, VELM_FATTR_SYSTEM, 0);
        break;
    default:
        errno = EINVAL;
        rc = -1;
    }
    // Journalling makes system calls that can change errno, so the request's own value is saved
    // and restored for the caller.
    int err = errno;
    char what[16];
    snprintf(what, sizeof(what), "0x%x", (unsigned)request);
    velmplat::KernelJournalFd(what, fd, rc, err);
    errno = err;
    return rc;
}

#endif
