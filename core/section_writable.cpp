// The check every sectioned-file writer makes before it writes a section.
#include <string.h>

#include "section_int.hpp"
#include "szhash_internal.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

bool KeyWritable(const char *szKey)
{
    return szKey[0] && !strpbrk(szKey, "=\r\n") && !strchr("#;[", szKey[0]);
}

}  // namespace

bool vlib::SectionWritable(const char *szName, const VLIB_SZHASH *pHash)
{
    // An empty name would stand as "[]", which no reader takes for a header.
    bool ok = !szName || (szName[0] && !strpbrk(szName, "\r\n"));
    for (int b = 0; ok && pHash && b < pHash->nBuckets; ++b) {
        if (!detail::HashIsLive(pHash, b))
            continue;
        ok = KeyWritable(detail::HashKey(pHash, b)) && !strpbrk(detail::HashValue(pHash, b), "\r\n");
    }
    if (!ok) {
        VLOG_ERR("a section name, key or value that cannot stand on its line, refused");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
    }
    return ok;
}
