// Internal C++ helper of the libraries: a program run for its output, without a shell.
#ifndef VLIB_PROC_CAPTURE_HPP
#define VLIB_PROC_CAPTURE_HPP

#include <stddef.h>

#include <string>
#include <vector>

namespace vlib {

/* What a program run for its output may take at the most unless its caller says otherwise:
 * the storage and network tools answer within seconds, one that hangs on a failing disk or
 * a lost peer is ended. */
constexpr int kCaptureTimeoutSec = 120;
constexpr size_t kCaptureMaxOutput = 8u << 20;

/* Runs argv (argv[0] is the program path) without a shell, its standard input and error
 * on the rooted /dev/null, in a session of its own, and collects its standard
 * output. The output ends when the program itself ends: a background child of it that
 * keeps the output open is not waited for. Returns the exit status (0..255), or -1 when it
 * could not be run or died by a signal, and -1 with errno ETIMEDOUT when it did not end
 * within timeoutSec seconds or EFBIG when it wrote more than maxOutput bytes: the program
 * and what it started in its session are then ended (logged), and output holds what came.
 * A caller that ignores SIGCHLD still gets the status; one whose SIGCHLD handler reaps the
 * program leaves none: -1 with errno ECHILD and the error record 0x2A00. */
int RunCapture(const std::vector<std::string> &argv, std::string &output,
               int timeoutSec = kCaptureTimeoutSec, size_t maxOutput = kCaptureMaxOutput);

}  // namespace vlib

#endif
