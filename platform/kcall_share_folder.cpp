/*
 * Issues call 413 in an appliance build; otherwise answers from the rooted "/simkernel/413" and
 * journals the call, whether it succeeds or fails.
 */
#include <errno.h>
#include <stdio.h>

#include "fattr_sim.hpp"
#include "platform/kcall.h"
#include "vlib/root.h"

#ifdef VELM_APPLIANCE_KERNEL
#include <sys/syscall.h>
#include <unistd.h>

int PlatKcallShareFolder(const char *szPath, int a, int b)
{
    return (int)syscall(413, szPath, a, b);
}

#else

int PlatKcallShareFolder(const char *szPath, int a, int b)
{
    int rc = -1, err = ENOSYS;
    FILE *fp = fopen(vlib::rooted("/simkernel/413").c_str(), "re");
    if (fp) {
        // A file holding "7" returns 7; a negative number or no number at all fails with EINVAL.
        err = fscanf(fp, "%d", &rc) == 1 && rc >= 0 ? 0 : EINVAL;
        fclose(fp);
    }
    char what[48];
    snprintf(what, sizeof(what), "413 %d %d", a, b);
    velmplat::KernelJournal(what, szPath ? szPath : "", err ? -1 : 0, err);
    if (err) {
        errno = err;
        return -1;
    }
    return rc;
}

#endif
