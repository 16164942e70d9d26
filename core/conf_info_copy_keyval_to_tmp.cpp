// Copies one setting into "/tmp/<key>" for programs that read it from there. The copy
// is complete before it is renamed into place from a name of its own, so no reader sees
// it empty or partial, whatever else copies the same key at once.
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
#include "vlib/walk.hpp"

/* The value in a new file of its own in the folder (a name no one could plant beforehand),
 * synced: its descriptor and name, or -1. */
static int WriteTempCopy(int dirFd, const std::string &key, const char *szValue, std::string &name)
{
    /* Closed to the writes of others whatever the umask: readers take only such a copy. */
    vlib::UniqueFd fd(vlib::MakeTempAt(dirFd, "." + key + ".", 0644, name));
    if (!fd.Ok()) {
        VLOG_ERR("failed to create/truncate file %s", key.c_str());
        return -1;
    }
    size_t len = strlen(szValue);
    if (write(fd.Get(), szValue, len) != (ssize_t)len || fsync(fd.Get()) != 0) {
        VLOG_ERR("failed to write %s to file %s", szValue, name.c_str());
        unlinkat(dirFd, name.c_str(), 0);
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
    // A fixed name beside the copy would be shared by two copies at once and could be held
    // by what another user put there first.
    vlib::UniqueFd dir(open(target.substr(0, target.rfind('/')).c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string name;
    if (!dir.Ok() || WriteTempCopy(dir.Get(), szKey, szValue, name) != 0)
        return -1;
    if (renameat(dir.Get(), name.c_str(), dir.Get(), szKey) != 0) {
        VLOG_ERR("failed to rename %s to %s", name.c_str(), target.c_str());
        unlinkat(dir.Get(), name.c_str(), 0);
        return -1;
    }
    return 0;
}

int VLIBCINFOCopyKeyValToTmp(const char *szKey)
{
    return vlib::NoThrow([&] { return CopyToTmp(szKey); });
}
