// Writes a map as one section of a key-value file, in bucket order.
#include "szhash_internal.hpp"
#include "vlib/error.h"

// A null szSection leaves out the header line, and a null map counts as empty: the header alone is
// written and 0 returned. After a failed write, earlier lines are already in the stream.
int VLIBCSzHash2File(FILE *fp, const char *szSection, const VLIB_SZHASH *pHash,
                     const char *szFormat)
{
    if (!szFormat)
        szFormat = "%s=%s\n";
    // The format reaches fprintf as it is, so it must pass the check before anything is written.
    if (!VLIBCFileCheckFormat(szFormat) || !fp) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (szSection && fprintf(fp, "[%s]\n", szSection) < 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    if (!pHash)
        return 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    for (int b = 0; b < pHash->nBuckets; ++b) {
        if (!vlib::detail::HashIsLive(pHash, b))
            continue;
        if (fprintf(fp, szFormat, vlib::detail::HashKey(pHash, b),
                    vlib::detail::HashValue(pHash, b)) < 0) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
#pragma GCC diagnostic pop
    return 0;
}
