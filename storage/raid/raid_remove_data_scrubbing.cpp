/*
 * Deletes the data scrubbing file that belongs to a device path; having none is success.
 */
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMRaidRemoveDataScrubbing(const char *szDevPath)
{
    char name[4095];
    if (VELMRaidGenDataScrubbingFilePath(szDevPath, name, sizeof(name)) != 0)
        return -1;
    const std::string path = vlib::rooted(name);
    struct stat st;
    // lstat does not follow links, so a symlink, like anything else but a regular file, is left in
    // place with 0 returned.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        VLOG_ERR("Failed to remove %s, errno=%m", name);
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 0;
}
