// Internal C++ helper of the libraries: a started program waited for within a time limit.
#ifndef VLIB_PROC_WAIT_HPP
#define VLIB_PROC_WAIT_HPP

#include <stddef.h>
#include <sys/types.h>

#include <string>

namespace vlib {

/* Waits for pid, a child that leads a session of its own, for up to timeoutSec seconds,
 * meanwhile reading the pipe outFd (-1: none; made non-blocking here) into *pOut, up to
 * maxOutput bytes. The output ends when the child ends: a background child of it that keeps
 * the pipe open is not waited for. Returns the exit status (0..255), or -1 when it died by a
 * signal or cannot be waited for (errno ECHILD: a handler of the caller's reaped it, its status
 * is unknown), and -1 with errno ETIMEDOUT when it did not end in time or
 * EFBIG when it wrote more than maxOutput bytes: it and what it started in its session are
 * then ended and reaped, logged under name. */
int WaitLimited(pid_t pid, const std::string &name, int outFd, std::string *pOut, int timeoutSec,
                size_t maxOutput);

}  // namespace vlib

#endif
