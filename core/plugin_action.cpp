// Runs every plugin of a handle for one stage, one after the other, in one child
// whose environment holds only the fixed PATH and the handle's variables.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "plugin_internal.hpp"
#include "proc_child.hpp"
#include "vlib/log.h"
#include "vlib/plugin.h"
#include "vlib/proc.h"
#include "vlib/walk.hpp"

namespace {

// Runs in the forked child, so clearing the environment leaves the caller's own untouched. A
// failure at any variable makes the child exit with 1 before a plugin has run.
bool BuildEnvironment(const VLIB_PLUGIN *pPlugin)
{
    clearenv();
    if (setenv("PATH", VLIB_PLUGIN_PATH, 1) != 0 || !pPlugin->args)
        return false;
    PVLIB_SZLIST keys = VLIBCSzListAlloc(1024);
    // The list is passed by address because adding keys may move its block.
    bool ok = keys && VLIBCSzHashEnumKey(pPlugin->args, &keys) >= 0;
    for (int i = 0; ok && i < keys->nItem; i++) {
        const char *szKey = VLIBCSzListGet(keys, i);
        const char *szValue = VLIBCSzHashGetValue(pPlugin->args, szKey);
        ok = szKey && szValue && setenv(szKey, szValue, 1) == 0;
    }
    VLIBCSzListFree(keys);
    return ok;
}

// Body of the child, which must not return into the caller's code. A plugin that cannot be opened
// or run is logged and the next one still gets its turn, so such a failure does not change the
// exit status of 0.
[[noreturn]] void RunPlugins(int stage, const VLIB_PLUGIN *pPlugin)
{
    if (!BuildEnvironment(pPlugin))
        _exit(1);
    const char *szArg = stage == VLIB_PLUGIN_STAGE_PRE ? "--pre" : "--post";
    for (int i = 0; pPlugin->plugins && i < pPlugin->plugins->nItem; i++) {
        const char *szPath = VLIBCSzListGet(pPlugin->plugins, i);
        /* Checked again, and run as the very file checked: its descriptor, not its path. */
        vlib::UniqueFd fd(vlib::PluginOpen(szPath));
        // The plugin's path is passed as its argv[0], although the file executed is named by
        // kPluginExe and reached through the passed descriptor.
        char *argv[] = {const_cast<char *>(szPath), const_cast<char *>(szArg), nullptr};
        if (!fd.Ok() || vlib::TimedExec(VLIB_PLUGIN_TIMEOUT, vlib::kPluginExe, argv,
                                        {{fd.Get(), vlib::kPluginFdInChild}}) == -1)
            VLOG_ERR("Fail to execute service plugin script (%s %d) [0x%04X %s:%d]", szPath, stage,
                     VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
    }
    // _exit skips the exit handlers and the stdio buffers inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(0);
}

int RunStage(int stage, VLIB_PLUGIN *pPlugin)
{
    if (!pPlugin || (stage != VLIB_PLUGIN_STAGE_PRE && stage != VLIB_PLUGIN_STAGE_POST)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // A handle that was not initialised has nothing to run and counts as success.
    if (!pPlugin->initialised)
        return 0;
    // Must stay in scope until the wait below: while SIGCHLD is ignored, the kernel reaps a child
    // itself and its exit status is lost.
    vlib::SigchldWaitable waitable;
    pid_t pid = VLIBCProcFork();
    if (pid < 0) {
        VLIB_ERR(VLIB_ERR_FORK);
        return -1;
    }
    if (pid == 0)
        RunPlugins(stage, pPlugin);
    int status = 0;
    // A child ended by a signal fails the stage just as a non-zero exit does.
    if (vlib::WaitRetry(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        VLIB_ERR(VLIB_ERR_UNICODE); /* 0x8000 also stands for a failed plugin run */
        return -1;
    }
    return 0;
}

}  // namespace

int VLIBPluginAction(int stage, VLIB_PLUGIN *pPlugin)
{
    vlib::ErrorRecordKeeper keep;
    if (RunStage(stage, pPlugin) == 0)
        return 0;
    // The failure is logged with the error record that RunStage has just set.
    VLOG_ERR("Plugin action Failed [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
             VLIBCErrLineGet());
    return -1;
}
