// Splitting "key=value" into its trimmed key and value.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vlib/error.h"
#include "vlib/strtrim.h"
#include "vlib/strutil.h"

// The line is cut at its first '=', so " k = a=b " pushes "k" and then "a=b". A key that trims to
// nothing is refused, while an empty value is accepted.
int VLIBCStrSepPair(const char *szText, PVLIB_SZLIST *ppList)
{
    if (!szText || !ppList || !*ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::unique_ptr<char, decltype(&std::free)> copy(strdup(szText), &std::free);
    if (!copy) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    char *eq = std::strchr(copy.get(), '=');
    if (!eq) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    *eq = '\0';
    char *szKey = copy.get(), *szValue = eq + 1;
    // Both trims run in place inside the private copy, so szText itself is never changed.
    if (VLIBCStrTrimSpace(szKey, nullptr) <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    VLIBCStrTrimSpace(szValue, nullptr);
    // If pushing the value fails, the key just pushed stays in the list.
    if (VLIBCSzListPush(ppList, szKey) < 0 || VLIBCSzListPush(ppList, szValue) < 0)
        return -1;
    return 0;
}
