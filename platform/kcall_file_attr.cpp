/*
 * Sets or clears a path's hidden bit. An appliance build issues call 403; other builds change the
 * kept bits through FileAttrChange and journal the request, even one refused with EINVAL.
 */
#include <errno.h>
#include <stdio.h>

#include "fattr_sim.hpp"
#include "platform/fattr.h"

#ifdef VELM_APPLIANCE_KERNEL
#include <sys/syscall.h>
#include <unistd.h>

int PLATKcallFileAttr(const char *szPath, int request)
{
    return syscall(VELM_NR_FILE_ATTR, szPath, request) < 0 ? -1 : 0;
}

#else

int PLATKcallFileAttr(const char *szPath, int request)
{
    if (!szPath) {
        errno = EFAULT;
        return -1;
    }
    int rc;
    if (request == VELM_KCALL_HIDDEN)
        rc = velmplat::FileAttrChange(-1, szPath, VELM_FATTR_HIDDEN, 0);
    else if (request == VELM_KCALL_NOT_HIDDEN)
        rc = velmplat::FileAttrChange(-1, szPath, 0, VELM_FATTR_HIDDEN);
    else {
        errno = EINVAL;
        rc = -1;
    }
    // The journal's own file work may change errno, so it is saved here and restored afterwards.
    int err = errno;
    char what[24];
    snprintf(what, sizeof(what), "403 0x%x", (unsigned)request);
    velmplat::KernelJournal(what, szPath, rc, err);
    errno = err;
    return rc;
}

#endif
