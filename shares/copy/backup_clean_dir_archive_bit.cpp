/*
 * Clears the archive bit of the folder itself, not of its entries, through a descriptor; a result
 * of 0 says only that the folder was opened.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "ea/ea_int.hpp"
#include "platform/fattr.h"
#include "velm/copy.h"
#include "vlib/log.h"

int VELMBackupCleanDirArchiveBit(const char *szDir)
{
    VLIB_CHECK_ARG(((void *)0) != szDir, -1);
    // No link at any component of the path is followed.
    int fd = velm::ea::WalkPath(szDir, O_RDONLY | O_DIRECTORY);
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        VLOG_ERR("opendir() failed!! szDir=[%s], errno=[%d/%m]", szDir, errno);
        // fdopendir leaves the descriptor to the caller when it fails.
        if (fd >= 0)
            close(fd);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    PLATFileAttrCtl(dirfd(dir), F_CLRSMB_ARCHIVE);
    closedir(dir);
    return 0;
}
