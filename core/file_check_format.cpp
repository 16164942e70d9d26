// Check of a line format for writing key-value pairs.
#include <cstring>

#include "vlib/error.h"
#include "vlib/szhash.h"

int VLIBCFileCheckFormat(const char *szFormat)
{
    if (!szFormat)
        return 1;
    const char *key = std::strstr(szFormat, "%s");
    const char *eq = key ? std::strchr(key + 2, '=') : nullptr;
    const char *value = eq ? std::strstr(eq, "%s") : nullptr;
    if (value && std::strstr(value + 2, "\n"))
        return 1;
    VLIB_ERR(VLIB_ERR_MALFORMED);
    return 0;
}
