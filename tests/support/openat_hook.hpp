// A hook before each openat of the program, to act as another process racing the code would
// (make a file first) or to make one open fail as a failing disk would. Included by one
// source file of a test program: it defines the program's openat.
#ifndef VELM_TEST_OPENAT_HOOK_HPP
#define VELM_TEST_OPENAT_HOOK_HPP

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

#include <functional>

namespace velmtest {

/* Called with the real openat, the folder, name and flags; a non-zero result fails the open
 * with that errno. */
using OpenatFn = int (*)(int, const char *, int, ...);
inline std::function<int(OpenatFn real, int dirFd, const char *szName, int flags)> gBeforeOpenat;

}  // namespace velmtest

extern "C" int openat(int dirFd, const char *szName, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    // Where off_t is wider than long, the library's openat is the C library's openat64.
    static velmtest::OpenatFn real =
        (velmtest::OpenatFn)dlsym(RTLD_NEXT, sizeof(off_t) > sizeof(long) ? "openat64" : "openat");
    if (velmtest::gBeforeOpenat) {
        if (int err = velmtest::gBeforeOpenat(real, dirFd, szName, flags)) {
            errno = err;
            return -1;
        }
    }
    return real(dirFd, szName, flags, mode);
}

#endif
