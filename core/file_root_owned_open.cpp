// Opens a file of a folder others can write only when this system wrote it; a writer
// creating it sets aside whatever else was planted at its name.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_root_owned.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

int VLIBCFileRootOwnedOpen(const char *szPath, int flags, unsigned int mode)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    std::string folder, name;
    if (!vlib::FolderAndName(szPath, folder, name)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    /* The folder is the one the system names; the file in it is opened by the one walk. */
    vlib::UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Ok()) {
        if (errno == ENOENT && !(flags & O_CREAT)) {
            VLIB_ERR(VLIB_ERR_NO_FILE);
            return -1;
        }
        VLOG_ERR("errno=%d/%m, cannot open [%s].", errno, szPath);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    return vlib::OursOpenAt(dir.Get(), name, flags & ~O_DIRECTORY, (mode_t)mode & 0755);
}
