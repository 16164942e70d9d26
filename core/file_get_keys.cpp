// Reads chosen keys (or all) of a key-value file into a string map.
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
    vlib::FilePtr in(fopen(szFile, "re"));
    if (!in) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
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
        if (all) {
            VLIBCSzHashSetValue(ppHash, key, cursor);
            continue;
        }
        int idx = VLIBCSzListFind(wanted.p, key);
        if (idx < 0)
            continue;
        VLIBCSzHashSetValue(ppHash, key, cursor);
        VLIBCSzListRemove(wanted.p, idx);
        if (wanted.p->nItem == 0)
            break;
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
