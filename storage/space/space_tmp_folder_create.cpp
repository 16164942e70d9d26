#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "velm/space_meta.h"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMSpaceTmpFolderCreate(void)
{
    std::string path = vlib::rooted(SPACE_TMP_FOLDER);
    if (mkdir(path.c_str(), 0755) == 0) {
        // The mode must not depend on the caller's umask, which stays as it was.
        chmod(path.c_str(), 0755);
    } else if (errno != EEXIST) {
        VLOG_ERR("Failed to mkdir : /tmp/space , errno=%m");
        return -1;
    }
    // Others put the map, status and build files here: it must be ours and closed to them.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        VLOG_ERR("Failed to mkdir : /tmp/space , not a folder of this user closed to others");
        return -1;
    }
    return 0;
}
