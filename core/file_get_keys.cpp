// Reads chosen keys (or all) of a key-value file into a string map.
#include <sys/stat.h>

#include <string>
#include <unordered_set>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "szlist_internal.hpp"
#include "vlib/error.h"
#include "vlib/kvkeys.h"
#include "vlib/strtrim.h"

static int GetKeys(const char *szFile, const VLIB_SZLIST *pKeyList, PVLIB_SZHASH *ppHash,
                   const char *szSeparators)
{
    // Never a FIFO or a folder (read as a file of no keys) at the name.
    vlib::FilePtr in;
    struct stat st;
    if (vlib::OpenKvFile(szFile, in, st, false) < 0)
        return -1;
    // The keys still wanted, each once (a gap of the list names none; a list of gaps
    // only reads every key, as no list does): a look-up per line costs the same for a
    // list of ten keys as for one of a hundred thousand.
    std::unordered_set<std::string> wanted;
    if (pKeyList) {
        for (int i = 0; i < pKeyList->nItem; i++)
            if (!vlib::detail::ListIsEmptyItem(pKeyList, i))
                wanted.insert(vlib::detail::ListItem(pKeyList, i));
    }
    const bool all = wanted.empty();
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
        auto it = wanted.find(key);
        if (it == wanted.end())
            continue;
        if (VLIBCSzHashSetValue(ppHash, key, cursor) < 0)
            return -1;
        wanted.erase(it);
        if (wanted.empty())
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
