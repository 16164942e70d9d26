// The package status file is emptied (and made when missing): the new system's package
// manager starts from no installed package. The empty file replaces the old one, as every
// rewrite does: a link there is replaced, and the file it named keeps its bytes.
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/rewrite.hpp"

int MigrateTruncateDpkgStatus(void)
{
    const char *const szStatus = "/var/lib/dpkg/status";
    if (vlib::ReplaceFile(vlib::rooted(szStatus).c_str(), "") != 0) {
        STEP_ERR("Failed to truncate the file [%s] [%m]", szStatus);
        return -1;
    }
    return 0;
}
