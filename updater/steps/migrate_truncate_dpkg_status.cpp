// The package status file is emptied (and made when missing): the new system's package
// manager starts from no installed package.
#include <fcntl.h>
#include <unistd.h>

#include "step_log.hpp"
#include "updt/steps.h"

int MigrateTruncateDpkgStatus(void)
{
    const char *const szStatus = "/var/lib/dpkg/status";
    int fd = open(vlib::rooted(szStatus).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        STEP_ERR("Failed to truncate the file [%s] [%m]", szStatus);
        return -1;
    }
    close(fd);
    return 0;
}
