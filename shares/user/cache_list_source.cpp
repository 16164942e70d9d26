// Whether a directory list a cache file was built from (or found absent, or not read while
// the directory was not bound) has changed since.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "cache_set.hpp"
#include "vlib/error.h"

namespace velm {

int CacheListSourceChanged(VLIB_BDB *pDb, const std::string &path)
{
    std::string key;
    if (!ListTimeKey(path.c_str(), key))
        return -1;
    void *pBuf = nullptr;
    size_t cb = 0;
    int got = VLIBCBdbGet(pDb, key.c_str(), key.size() + 1, &pBuf, &cb);
    int32_t kept = 0;
    const bool whole = got == 0 && cb == sizeof(kept);
    if (whole)
        memcpy(&kept, pBuf, sizeof(kept));
    VLIBCBdbFree(pBuf);
    if (got != 0)
        return VLIBCErrGet() == VLIB_ERR_NOT_FOUND ? 0 : -1;
    if (!whole)
        return 1;
    const bool bound = LdapBinded();
    if (kept == kListUnbound)
        return bound ? 1 : 0;
    if (!bound)
        return 1;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return kept != kListAbsent;
        VLIB_ERR(CacheStatErrCode(errno));
        return -1;
    }
    return (int32_t)st.st_mtime != kept;
}

}  // namespace velm
