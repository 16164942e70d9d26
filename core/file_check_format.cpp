// Check of a line format for writing key-value pairs: printf is handed the key and the value
// and nothing else, so the format may convert exactly those two, as text.
#include <cstring>

#include "vlib/error.h"
#include "vlib/szhash.h"

namespace {

/* The places of the format's two "%s" conversions; false when it has another number of
 * conversions or one of another kind ("%%" is a plain '%'). */
bool TwoTextConversions(const char *szFormat, const char *&key, const char *&value)
{
    int count = 0;
    for (const char *p = std::strchr(szFormat, '%'); p; p = std::strchr(p, '%')) {
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        if (p[1] != 's' || ++count > 2)
            return false;
        (count == 1 ? key : value) = p;
        p += 2;
    }
    return count == 2;
}

}  // namespace

int VLIBCFileCheckFormat(const char *szFormat)
{
    if (!szFormat)
        return 1;
    const char *key = nullptr, *value = nullptr;
    if (TwoTextConversions(szFormat, key, value)) {
        const char *eq = std::strchr(key + 2, '=');
        if (eq && eq < value && std::strchr(value + 2, '\n'))
            return 1;
    }
    VLIB_ERR(VLIB_ERR_MALFORMED);
    return 0;
}
