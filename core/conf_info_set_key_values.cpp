// Writes several settings of /etc/velminfo.conf in one rewrite under its named lock.
#include <string.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/kvkeys.h"
#include "vlib/root.h"
#include "vlib/szlist.h"
#include "vlib/velminfo.h"

namespace {

/* No key or value of the map can add a line or a key of its own, and every key reads back. */
bool KeysWritable(const VLIB_SZHASH *pKeys)
{
    PVLIB_SZLIST keys = VLIBCSzListAlloc(1024);
    bool ok = keys && VLIBCSzHashEnumKey(pKeys, &keys) >= 0;
    for (int i = 0; ok && i < keys->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys, i);
        const char *value = VLIBCSzHashGetValue(pKeys, key);
        ok = key && vlib::KeyReadsBack(key) && value && !strpbrk(value, "\r\n");
    }
    VLIBCSzListFree(keys);
    return ok;
}

}  // namespace

int VLIBCINFOSetKeyValues(PVLIB_SZHASH pKeys)
{
    if (!pKeys || !KeysWritable(pKeys)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] {
        const std::string conf = vlib::rooted(VLIB_VELMINFO_CONF);
        if (VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5) != 0)
            return -1;
        int set = VLIBCFileSetKeys(conf.c_str(), pKeys, nullptr, "%s=\"%s\"\n");
        int released = VLIBCFileUnlock(VLIB_LOCK_VELMINFO);
        return set >= 0 && released == 0 ? 0 : -1;
    });
}
