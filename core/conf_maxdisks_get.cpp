// The model's number of disk slots from the factory defaults.
#include <stdlib.h>

#include <new>
#include <string>

#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

// Reads "maxdisks" from the defaults file and converts it with atoi. A result of 0 can therefore
// mean a failed lookup, a value without leading digits or a failed allocation; only the lookup is
// logged.
static int MaxDisks()
{
    char szValue[64];
    std::string defaults = vlib::rooted(VLIB_VELMINFO_DEFAULTS);
    if (VLIBCFileGetKeyValue(defaults.c_str(), "maxdisks", szValue, sizeof(szValue), 0) <= 0) {
        VLOG_ERR("Failed to VLIBCFileGetKeyValue(%s,%s)", defaults.c_str(), "maxdisks");
        return 0;
    }
    return atoi(szValue);
}

int VLIBCConfMaxDisksGet(void)
{
    try {
        return MaxDisks();
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
