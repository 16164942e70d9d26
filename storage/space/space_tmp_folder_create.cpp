#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velm/space_meta.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

int VELMSpaceTmpFolderCreate(void)
{
    /* Others put nothing here: the map, status and build files are read from it, so it
     * must be ours and closed to them. Whatever else stands at its name (a link, a file,
     * another user's folder) is set aside and the folder made anew; its mode must not
     * depend on the caller's umask, which stays as it was. */
    vlib::UniqueFd fd(vlib::TmpOpen(SPACE_TMP_FOLDER, O_RDONLY | O_DIRECTORY | O_CREAT, 0755));
    if (!fd.Ok() || fchmod(fd.Get(), 0755) != 0) {
        VLOG_ERR("Failed to mkdir : /tmp/space , errno=%m");
        return -1;
    }
    return 0;
}
