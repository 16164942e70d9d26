// Runs the built updater program on a sandbox appliance, in new mount, host-name and
// process namespaces where the machine allows it, and traces every progress record it writes.
#ifndef VELM_TEST_MAIN_E2E_RUN_HPP
#define VELM_TEST_MAIN_E2E_RUN_HPP

#include <string>
#include <vector>

namespace velmtest {

struct UpdaterRun {
    int status = -1;                       // exit status 0..255, or -1 when it did not exit
    std::string output;                    // standard output and error
    std::string syslog;                    // the lines the library logged, as VELM_LOG_FILE has them
    std::vector<std::string> progress;     // every record written, in order ("A:0", "P:60" ...)
    bool isolated = false;                 // ran in its own namespaces
};

// The updater binary of this build.
std::string UpdaterBinary();

// Runs szProgram (as argv[0]) with args, VELM_ROOT=root and the library's log lines in a file
// of the root (VELM_LOG_FILE). The machine outside the root is
// mounted read-only for the run when namespaces can be had. Without the trace (a cheaper
// run) the progress records stay empty.
UpdaterRun RunUpdater(const std::string &root, const std::string &program,
                      const std::vector<std::string> &args, bool traced = true);

}  // namespace velmtest

#endif
