// Runs the built updater program on a sandbox appliance, in new mount, host-name and
// process namespaces where the machine allows it (the program is the namespace's second
// process), and traces every progress record it writes.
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
// run) the progress records stay empty. env: NAME=value words added to the environment.
UpdaterRun RunUpdater(const std::string &root, const std::string &program,
                      const std::vector<std::string> &args, bool traced = true,
                      const std::vector<std::string> &env = {});
// The same with the file binary run under the program name program (its argv[0]): an updater
// started from a patch folder whose "updater" is a small stand-in file (the migration copy
// takes it). Without the trace only; an empty binary runs program itself.
UpdaterRun RunUpdaterAs(const std::string &root, const std::string &binary,
                        const std::string &program, const std::vector<std::string> &args,
                        bool traced = false, const std::vector<std::string> &env = {});

}  // namespace velmtest

#endif
