// Whether a yes/no setting of a key-value file is "yes", telling a file that cannot be
// read from one that says no.
#include <strings.h>

#include "step_log.hpp"
#include "vlib/kvfile.h"

namespace steps {

int KeyYes(const char *szAbs, const char *szKey)
{
    char szValue[64] = "";
    int got = VLIBCFileGetKeyValue(vlib::rooted(szAbs).c_str(), szKey, szValue, sizeof(szValue), 0);
    if (ReadFailed(got)) {
        STEP_ERR("Failed to read %s from %s[0x%04X %s:%d]", szKey, szAbs, STEP_ERR_ARGS);
        return -1;
    }
    return got > 0 && strcasecmp(szValue, "yes") == 0 ? 1 : 0;
}

int DefaultsYes(const char *szKey)
{
    return KeyYes(kInfoDefaults, szKey);
}

}  // namespace steps
