// The IPsec programs move from /usr/local to their places in the new build. Where the
// new place is taken already, the old copy goes.
#include <string>

#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/proc_run.hpp"

namespace {

using steps::files::CommandText;

// False when the program failed (logged).
bool Run(const char *szProg, const char *szArg1, const char *szArg2)
{
    std::string arg1 = szArg1[0] == '/' ? vlib::rooted(szArg1) : szArg1;
    std::string arg2 = vlib::rooted(szArg2);
    if (vlib::RunRooted(szProg, arg1.c_str(), arg2.c_str()) == 0)
        return true;
    STEP_ERR("%s failed", CommandText({szProg, szArg1, szArg2}).c_str());
    return false;
}

/* When the new place holds a path of the kind, the old path goes; else an old path of
 * the kind moves there. False when that failed. */
bool Settle(bool (*isKind)(const char *), const char *szNew, const char *szOld)
{
    if (isKind(szNew))
        return Run("/bin/rm", "-rf", szOld);
    if (isKind(szOld))
        return Run("/bin/mv", szOld, szNew);
    return true;
}

}  // namespace

int UpdateIpsecPath(void)
{
    // Every move is tried; one that failed (the old copy stays) makes the result -1.
    bool ok = Settle(steps::files::IsRegular, "/usr/sbin/ipsec", "/usr/local/sbin/ipsec");
    if (!steps::files::IsDirectory("/usr/velm/ipsec"))
        ok = Run("/bin/mkdir", "-p", "/usr/velm/ipsec") && ok;
    ok = Settle(steps::files::IsDirectory, "/usr/velm/ipsec/lib", "/usr/local/lib/ipsec") && ok;
    ok = Settle(steps::files::IsDirectory, "/usr/velm/ipsec/libexec", "/usr/local/libexec/ipsec") &&
         ok;
    return ok ? 0 : -1;
}
