/*
 * Lists the known modules with their versions; FindModule stops at the null name.
 */
#include "vlib/plugin.h"

const VLIB_PLUGIN_MODULE gVLIBPluginModuleTable[] = {
    {"share", 2, 0}, {"user", 1, 0},           {"service", 1, 0}, {"net", 1, 0},
    {"group", 1, 0}, {"task_scheduler", 1, 0}, {"dirsvs", 1, 0},  {nullptr, -1, -1},
};
