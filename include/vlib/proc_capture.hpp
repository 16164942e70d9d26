// Internal C++ helper of the libraries: a program run for its output, without a shell.
#ifndef VLIB_PROC_CAPTURE_HPP
#define VLIB_PROC_CAPTURE_HPP

#include <string>
#include <vector>

namespace vlib {

/* Runs argv (argv[0] is the program path) without a shell, its standard input and error
 * on the rooted /dev/null, and collects its standard output. Returns the exit status
 * (0..255), or -1 when it could not be run or died by a signal. */
int RunCapture(const std::vector<std::string> &argv, std::string &output);

}  // namespace vlib

#endif
