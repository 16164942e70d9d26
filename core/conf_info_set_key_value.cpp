// Writes one setting of /etc/velminfo.conf under its named lock.
#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

// Takes the exclusive lock, rewrites the key as key="value" and releases the lock, giving 0 only
// when both the write and the release succeed. Null arguments and keys that KeyReadsBack rejects
// are refused before the lock is tried.
static int SetUnderLock(const char *szConf, const char *szKey, const char *szValue)
{
    if (VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5) != 0)
        return -1;
    int set = VLIBCFileSetKeyValue(szConf, szKey, szValue, "%s=\"%s\"\n");
    // Released whatever the write returned, so a failed write does not keep the lock.
    int released = VLIBCFileUnlock(VLIB_LOCK_VELMINFO);
    return set == 1 && released == 0 ? 0 : -1;
}

int VLIBCINFOSetKeyValue(const char *szKey, const char *szValue)
{
    if (!szKey || !szValue || !vlib::KeyReadsBack(szKey)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] {
        std::string conf = vlib::rooted(VLIB_VELMINFO_CONF);
        return SetUnderLock(conf.c_str(), szKey, szValue);
    });
}
