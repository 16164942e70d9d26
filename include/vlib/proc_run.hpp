// Internal C++ helper of the libraries: an outside program of the system run at its
// rooted path as an argument vector, without a shell.
#ifndef VLIB_PROC_RUN_HPP
#define VLIB_PROC_RUN_HPP

namespace vlib {

/* Runs the program at the rooted szAbs with up to four arguments through VLIBCExec.
 * Returns its exit status, or -1 with 0x2A00 when it is missing, may not be run, or
 * did not end normally. */
int RunRooted(const char *szAbs, const char *szArg1 = nullptr, const char *szArg2 = nullptr,
              const char *szArg3 = nullptr, const char *szArg4 = nullptr);

}  // namespace vlib

#endif
