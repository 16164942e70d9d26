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

/* Named by its symbol: the C library's fortified headers may define openat itself. With
 * 64-bit file offsets the library's calls go to openat64. */
#if defined(__USE_FILE_OFFSET64)
#define VELM_TEST_OPENAT_SYMBOL "openat64"
#else
#define VELM_TEST_OPENAT_SYMBOL "openat"
#endif
extern "C" int VelmTestOpenat(int dirFd, const char *szName, int flags, ...) __asm__(VELM_TEST_OPENAT_SYMBOL);
extern "C" int VelmTestOpenat(int dirFd, const char *szName, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    static velmtest::OpenatFn real = (velmtest::OpenatFn)dlsym(RTLD_NEXT, VELM_TEST_OPENAT_SYMBOL);
    if (velmtest::gBeforeOpenat) {
        if (int err = velmtest::gBeforeOpenat(real, dirFd, szName, flags)) {
            errno = err;
            return -1;
        }
    }
    return real(dirFd, szName, flags, mode);
}

#endif
