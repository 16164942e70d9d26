/*
 * Reads how far a format has come from a one-line progress file under /tmp, named after the device
 * by FSProgressDevNameGet. The line holds "done/total", and both outputs are written only once
 * both numbers are read, so a failed call leaves them as they were.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"

int VELMFSMkfsStatusGet(const char *szDevPath, uint64_t *pullDone, uint64_t *pullTotal)
{
    if (!szDevPath || !pullDone || !pullTotal) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char name[128];
    if (FSProgressDevNameGet(szDevPath, name, sizeof(name)) != 0)
        return -1;
    std::string file = vlib::rooted(std::string("/tmp/mkfs.progress.") + name);
    vlib::FilePtr fp(vlib::TmpFopen(file));
    if (!fp) {
        // A file that cannot be opened is noted at debug level only, and no error code is set
        // here.
        VLIBCLog(LOG_DEBUG, "%s:%d Failed to open file: %s , errno : %m", VLIB_SRC_FILE, __LINE__,
                 file.c_str());
        return -1;
    }
    char line[64] = "";
    unsigned long long done = 0, total = 0;
    if (!fgets(line, sizeof(line), fp.get()) || sscanf(line, "%llu/%llu", &done, &total) != 2) {
        VLIB_ERR(VELM_ERR_PARSE);
        // Drops the line's own newline so that the log message stays on one line.
        line[strcspn(line, "\n")] = '\0';
        VLOG_ERR("Failed to sscanf '%s' from file: %s , errno : %m", line, file.c_str());
        return -1;
    }
    *pullDone = done;
    *pullTotal = total;
    return 0;
}
