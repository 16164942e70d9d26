// The updater names locations of the appliance ("/tmpRoot", "/dev/md0"); callers may pass
// them as the appliance sees them or already placed under the system root.
#ifndef UPDT_SYSTEM_PATHS_HPP
#define UPDT_SYSTEM_PATHS_HPP

#include <string>
#include <string_view>

#include "vlib/root.h"

namespace updt {

using vlib::HostPath;
using vlib::ShellQuote;
using vlib::SysPath;
/* The exit status of a system() result; -1 when the shell did not run or was killed. */
int ExitStatus(int systemResult);

}  // namespace updt

#endif
