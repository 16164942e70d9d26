// Is a yes/no capability of the factory defaults "yes"?
#include <strings.h>

#include <new>
#include <string>

#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

// Answers 1 only when the defaults file gives the key as "yes" and nothing more, in any letter
// case. A null key, a failed lookup and a failed allocation all answer 0.
static int SupportCheck(const char *szKey)
{
    if (!szKey)
        return 0;
    char szValue[5] = "";
    std::string defaults = vlib::rooted(VLIB_VELMINFO_DEFAULTS);
    if (VLIBCFileGetKeyValue(defaults.c_str(), szKey, szValue, sizeof(szValue), 0) <= 0)
        return 0;
    return strcasecmp(szValue, "yes") == 0 ? 1 : 0;
}

int VLIBCConfSupportCheck(const char *szKey)
{
    try {
        return SupportCheck(szKey);
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
