// The updater names locations of the appliance ("/tmpRoot", "/dev/md0"); callers may pass
// them as the appliance sees them or already placed under the system root.
#ifndef UPDT_SYSTEM_PATHS_HPP
#define UPDT_SYSTEM_PATHS_HPP

#include <string>
#include <string_view>

namespace updt {

/* The path under the system root (unchanged when it already lies there). */
std::string HostPath(std::string_view path);
/* The path as the appliance sees it (the root stripped when it lies under it). */
std::string SysPath(std::string_view path);
/* The text in single quotes for a shell command line. */
std::string ShellQuote(std::string_view text);
/* The exit status of a system() result; -1 when the shell did not run or was killed. */
int ExitStatus(int systemResult);

}  // namespace updt

#endif
