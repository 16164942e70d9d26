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

/* The value in the file "value" of the private folder, synced. 0 / -1. */
static int WriteCopy(const vlib::Scratch &scratch, const char *szValue)
{
    /* Closed to the writes of others whatever the umask: readers take only such a copy. */
    vlib::UniqueFd fd(openat(scratch.Fd(), "value", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    size_t len = strlen(szValue);
    if (!fd.Ok() || fchmod(fd.Get(), 0644) != 0 || write(fd.Get(), szValue, len) != (ssize_t)len ||
        fsync(fd.Get()) != 0) {
        VLOG_ERR("failed to write %s to file %s", szValue, scratch.PathOf("value").c_str());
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
    /* Made in a private folder and moved over the key's name: a fixed name beside the copy
     * would be shared by two copies at once and could be held by what another user put
     * there first, and whatever stands at the key's name is set aside or replaced. */
    vlib::Scratch scratch("/tmp");
    if (scratch.Make("." + std::string(szKey) + ".") != 0 || WriteCopy(scratch, szValue) != 0 ||
        scratch.Place("value", szKey) != 0) {
        VLOG_ERR("failed to copy %s to %s", szKey, target.c_str());
        return -1;
    }
    return 0;
}

int VLIBCINFOCopyKeyValToTmp(const char *szKey)
{
    return vlib::NoThrow([&] { return CopyToTmp(szKey); });
}
