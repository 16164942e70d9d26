/*
 * Frees the handle's list and hash, then zeroes it so that no stale pointer remains.
 */
#include <string.h>

#include "vlib/plugin.h"

int VLIBPluginExit(VLIB_PLUGIN *pPlugin)
{
    if (!pPlugin)
        return -1;
    VLIBCSzListFree(pPlugin->plugins);
    VLIBCSzHashFree(pPlugin->args);
    memset(pPlugin, 0, sizeof(*pPlugin));
    return 0;
}
