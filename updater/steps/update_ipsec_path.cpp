// The IPsec programs move from /usr/local to their places in the new build. Where the
// new place is taken already, the old copy goes.
#include <string>

#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/proc_run.hpp"

namespace {

using steps::files::CommandText;

void Run(const char *szProg, const char *szArg1, const char *szArg2)
{
    std::string arg1 = szArg1[0] == '/' ? vlib::rooted(szArg1) : szArg1;
    std::string arg2 = vlib::rooted(szArg2);
    if (vlib::RunRooted(szProg, arg1.c_str(), arg2.c_str()) != 0)
        STEP_ERR("%s failed", CommandText({szProg, szArg1, szArg2}).c_str());
}

/* When the new place holds a path of the kind, the old path goes; else an old path of
 * the kind moves there. */
void Settle(bool (*isKind)(const char *), const char *szNew, const char *szOld)
{
    if (isKind(szNew))
        Run("/bin/rm", "-rf", szOld);
    else if (isKind(szOld))
        Run("/bin/mv", szOld, szNew);
}

}  // namespace

int UpdateIpsecPath(void)
{
    Settle(steps::files::IsRegular, "/usr/sbin/ipsec", "/usr/local/sbin/ipsec");
    if (!steps::files::IsDirectory("/usr/velm/ipsec"))
        Run("/bin/mkdir", "-p", "/usr/velm/ipsec");
    Settle(steps::files::IsDirectory, "/usr/velm/ipsec/lib", "/usr/local/lib/ipsec");
    Settle(steps::files::IsDirectory, "/usr/velm/ipsec/libexec", "/usr/local/libexec/ipsec");
    return 0;
}
