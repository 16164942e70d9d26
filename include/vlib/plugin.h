/* Outside plugin programs run before and after the system's changes. Plugin
 * problems are logged only: they never change the caller's error record. */
#ifndef VLIB_PLUGIN_H
#define VLIB_PLUGIN_H

#include "vlib/szhash.h"
#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _tag_VLIB_PLUGIN {
    int initialised;
    PVLIB_SZLIST plugins;
    PVLIB_SZHASH args;
} VLIB_PLUGIN;

typedef struct _tag_VLIB_PLUGIN_MODULE {
    const char *szModule;
    int major;
    int minor;
} VLIB_PLUGIN_MODULE;

/* Rows of {module, major, minor}, ended by a row with a NULL name. */
extern const VLIB_PLUGIN_MODULE gVLIBPluginModuleTable[];

#define VLIB_PLUGIN_STAGE_PRE 4
#define VLIB_PLUGIN_STAGE_POST 5
/* Seconds a plugin may run, for the version query and for each stage. */
#define VLIB_PLUGIN_TIMEOUT 2
#define VLIB_PLUGIN_PATH \
    "/sbin:/bin:/usr/sbin:/usr/bin:/usr/velm/sbin:/usr/velm/bin:/usr/local/sbin:/usr/local/bin"

int VLIBPluginInit(const char *szModule, const char *szEvent, VLIB_PLUGIN *pPlugin);
int VLIBPluginSetArg(VLIB_PLUGIN *pPlugin, const char *szName, const char *szValue);
int VLIBPluginSetArgInt(VLIB_PLUGIN *pPlugin, const char *szName, int value);
int VLIBPluginAction(int stage, VLIB_PLUGIN *pPlugin);
int VLIBPluginExit(VLIB_PLUGIN *pPlugin);

#ifdef __cplusplus
}
#endif

#endif
