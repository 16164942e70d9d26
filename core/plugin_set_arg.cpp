/*
 * Stores one argument in the handle's hash and restores the caller's error record; an empty value
 * is accepted, an empty name is not.
 */
#include "plugin_internal.hpp"
#include "vlib/plugin.h"

int VLIBPluginSetArg(VLIB_PLUGIN *pPlugin, const char *szName, const char *szValue)
{
    vlib::ErrorRecordKeeper keep;
    if (!pPlugin || !pPlugin->args || !szName || !*szName || !szValue)
        return -1;
    return VLIBCSzHashSetValue(&pPlugin->args, szName, szValue) < 0 ? -1 : 0;
}
