// Reads chosen keys (or all) of a key-value file into a string map.
#include <sys/stat.h>

#include <string>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "vlib/error.h"
#include "vlib/kvkeys.h"
#include "vlib/log.h"
#include "vlib/strtrim.h"

static int GetKeys(const char *szFile, const VLIB_SZLIST *pKeyList, PVLIB_SZHASH *ppHash,
                   const char *szSeparators)
{
    vlib::ListHolder wanted(512);
    if (!wanted.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    // Never a FIFO or a folder (read as a file of no keys) at the name.
    vlib::FilePtr in;
    struct stat st;
    if (vlib::OpenKvFile(szFile, in, st, false) < 0)
        return -1;
    if (pKeyList && !VLIBCSzListOr(&wanted.p, pKeyList, VLIB_SZLIST_SET_INPLACE)) {
        VLOG_ERR("VLIBCSzListOr() failed!! velmerr=[0x%04X]", VLIBCErrGet());
        return -1;
    }
    const bool all = wanted.p->nItem == 0;
    std::string line;
    while (vlib::ReadLine(in.get(), line)) {
        if (line[0] == '#' || line[0] == ';')
            continue;
        char *cursor = line.data();
        char *key = VLIBCStrTokNext(&cursor, szSeparators);
        if (!key || !*key || !cursor)
            continue;
        VLIBCStrTrimSpace(key, nullptr);
        VLIBCStrTrimSpace(cursor, nullptr);
        // A key the map could not take must not pass for one the file lacks.
        if (all) {
            if (VLIBCSzHashSetValue(ppHash, key, cursor) < 0)
                return -1;
            continue;
        }
        int idx = VLIBCSzListFind(wanted.p, key);
        if (idx < 0)
            continue;
        if (VLIBCSzHashSetValue(ppHash, key, cursor) < 0)
            return -1;
        VLIBCSzListRemove(wanted.p, idx);
        if (wanted.p->nItem == 0)
            break;
    }
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return (*ppHash)->nItems;
}

int VLIBCFileGetKeys(const char *szFile, const VLIB_SZLIST *pKeyList, PVLIB_SZHASH *ppHash,
                     const char *szSeparators)
{
    if (!szFile || !ppHash || !*ppHash || !szSeparators) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] { return GetKeys(szFile, pKeyList, ppHash, szSeparators); });
}
