// Copies one setting into "/tmp/<key>" for programs that read it from there. The copy
// is complete before it is renamed into place, so no reader sees it empty or partial.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "conf_tmp_key_path.hpp"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

static int WriteTempCopy(const std::string &tmp, const char *szValue)
{
    /* A file planted under the temporary name is removed, never written through. */
    if (unlink(tmp.c_str()) != 0 && errno != ENOENT) {
        VLOG_ERR("failed to create/truncate file %s", tmp.c_str());
        return -1;
    }
    /* Closed to the writes of others whatever the umask: readers take only such a copy. */
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *fp = fd < 0 ? nullptr : fdopen(fd, "w");
    if (!fp) {
        if (fd >= 0)
            close(fd);
        VLOG_ERR("failed to create/truncate file %s", tmp.c_str());
        return -1;
    }
    size_t len = strlen(szValue);
    bool ok = fwrite(szValue, 1, len, fp) == len && fflush(fp) == 0 && fsync(fd) == 0;
    if (fclose(fp) != 0)
        ok = false;
    if (!ok) {
        VLOG_ERR("failed to write %s to file %s", szValue, tmp.c_str());
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

static int CopyToTmp(const char *szKey)
{
    std::string target;
    if (!szKey || !vlib::ConfTmpKeyPath(szKey, target)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char szValue[64];
    std::string conf = vlib::rooted(VLIB_VELMINFO_CONF);
    if (VLIBCFileGetKeyValue(conf.c_str(), szKey, szValue, sizeof(szValue), 0) <= 0)
        return -1;
    std::string tmp = target + ".tmp";
    if (WriteTempCopy(tmp, szValue) != 0)
        return -1;
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        VLOG_ERR("failed to rename %s to %s", tmp.c_str(), target.c_str());
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int VLIBCINFOCopyKeyValToTmp(const char *szKey)
{
    return vlib::NoThrow([&] { return CopyToTmp(szKey); });
}
