/*
 * Formats an int as decimal text and stores it through VLIBPluginSetArg.
 */
#include <stdio.h>

#include "vlib/plugin.h"

int VLIBPluginSetArgInt(VLIB_PLUGIN *pPlugin, const char *szName, int value)
{
    char szValue[16];
    snprintf(szValue, sizeof(szValue), "%d", value);
    return VLIBPluginSetArg(pPlugin, szName, szValue);
}
