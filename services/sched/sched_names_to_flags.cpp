/*
 * Turns a comma list of names into a string of '0' and '1', one character per table name: with the
 * names a, b, c the list "C,a" gives "101".
 */
#include <string.h>
#include <strings.h>

#include "velm/sched.h"
#include "vlib/strutil.h"

namespace {
struct ListHolder {
    PVLIB_SZLIST p = nullptr;
    ~ListHolder() { VLIBCSzListFree(p); }
};
}  // namespace

/* "1" at position i when some piece of the comma list is names[i], ignoring case. */
const char *VELMSchedNamesToFlags(const char *szList, const char *const *rgszNames, int count)
{
    // One buffer for the whole process: the next call overwrites the text returned before.
    static char s_szFlags[4096];
    // One byte stays free for the closing NUL, so at most 4095 names fit.
    if (!szList || !rgszNames || count <= 0 || (size_t)count >= sizeof(s_szFlags))
        return nullptr;
    ListHolder pieces;
    pieces.p = VLIBCSzListAlloc(1024);
    if (!pieces.p || VLIBCStrSep(szList, ",", &pieces.p) <= 0)
        return nullptr;
    memset(s_szFlags, 0, sizeof(s_szFlags));
    for (int i = 0; i < count; ++i) {
        s_szFlags[i] = '0';
        for (int k = 0; rgszNames[i] && k < pieces.p->nItem; ++k) {
            if (strcasecmp(VLIBCSzListGet(pieces.p, k), rgszNames[i]) == 0)
                s_szFlags[i] = '1';
        }
    }
    return s_szFlags;
}
