/*
 * Reduces the configuration's answer for a key to a strict 1 or 0; a null key counts as
 * unsupported.
 */
#include "index_int.hpp"
#include "vlib/velminfo.h"

int IndexSupportFlagGet(const char *szKey)
{
    if (!szKey)
        return 0;
    return VLIBCConfSupportCheck(szKey) == 1 ? 1 : 0;
}
