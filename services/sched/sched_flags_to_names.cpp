/*
 * Turns a flag string into text in one static buffer, so the next successful call overwrites the
 * earlier result.
 */
#include <string.h>

#include "velm/sched.h"

/* The names of the flags set among the first count characters, joined by ",". */
const char *VELMSchedFlagsToNames(const char *szFlags, const char *const *rgszNames, int count)
{
    static char s_szNames[4096];
    if (!szFlags || !rgszNames || count < 0 || strlen(szFlags) < (size_t)count)
        return nullptr;
    memset(s_szNames, 0, sizeof(s_szNames));
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        // Anything but '0' counts as set: "101" with names a, b, c gives "a,c".
        if (szFlags[i] == '0' || !rgszNames[i])
            continue;
        size_t cb = strlen(rgszNames[i]) + (used ? 1 : 0);
        // Keeps one byte for the terminator left by the memset.
        if (used + cb >= sizeof(s_szNames))
            break;
        if (used)
            s_szNames[used++] = ',';
        memcpy(s_szNames + used, rgszNames[i], strlen(rgszNames[i]));
        used += strlen(rgszNames[i]);
    }
    return s_szNames;
}
