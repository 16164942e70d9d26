/*
 * Fills a plugin handle with the paths of the programs that fit a module. The module's version
 * comes from the built-in table, and the event names a folder under two base directories. Each
 * entry there is opened, checked and asked for its version before its path joins the list. A
 * failed call may leave allocated lists in the handle, which VLIBPluginExit releases.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kvfile_internal.hpp"
#include "plugin_internal.hpp"
#include "vlib/log.h"
#include "vlib/plugin.h"
#include "vlib/root.h"
#include "vlib/strtrim.h"
#include "vlib/walk.hpp"

namespace {

struct SzListHolder {
    PVLIB_SZLIST p = nullptr;
    ~SzListHolder() { VLIBCSzListFree(p); }
};

bool VersionFits(int fd, const std::string &path, int major, int minor)
{
    std::string line;
    if (!vlib::PluginVersionQuery(fd, path, line))
        return false;
    // PluginVersionQuery reports success with an empty line when the program could not be run,
    // printed nothing or ran out of time.
    if (line.empty()) {
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    char szLine[1024];
    snprintf(szLine, sizeof(szLine), "%s", line.c_str());
    VLIBCStrTrimSpace(szLine, nullptr);
    int gotMajor, gotMinor;
    // The major number must be equal and the minor no higher than the module's: for 2.0, "2.0"
    // fits, while "2.1" and "1.0" do not. Text after the second number is ignored.
    return sscanf(szLine, "%d.%d", &gotMajor, &gotMinor) == 2 && gotMajor == major &&
           gotMinor <= minor;
}

/* The names of the checked folder, in the order it lists them; false when it cannot be
 * listed. */
bool ListNames(int dirFd, std::vector<std::string> &names)
{
    // closedir also closes the descriptor under it, so a duplicate is handed over and dirFd stays
    // open for the caller's later openat calls.
    int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            close(fd);
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must start at 0.
    errno = 0;
    while (struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    bool ok = errno == 0;
    closedir(dir);
    if (!ok)
        VLIB_ERR(VLIB_ERR_READ);
    return ok;
}

/* Adds the fitting plugins of one folder; a missing folder, or one that others could
 * change (logged), adds none. */
int CollectPlugins(const std::string &dir, int major, int minor, PVLIB_SZLIST *ppPlugins)
{
    vlib::UniqueFd dirFd(vlib::PluginDirOpen(dir));
    if (!dirFd.Ok())
        return 0;
    std::vector<std::string> names;
    if (!ListNames(dirFd.Get(), names)) {
        VLOG_ERR("Plugin file enum fail!:%s[0x%04X %s:%d]", dir.c_str(), VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    for (const std::string &name : names) {
        std::string path = dir + "/" + name;
        vlib::UniqueFd fd(vlib::PluginOpenAt(dirFd.Get(), name, path));
        // An entry that fails the checks or the version test is passed over; only a failed push
        // stops the loop. The query runs the descriptor just checked, not the path again.
        if (fd.Ok() && VersionFits(fd.Get(), path, major, minor) &&
            VLIBCSzListPush(ppPlugins, path.c_str()) < 0)
            return -1;
    }
    return 0;
}

const VLIB_PLUGIN_MODULE *FindModule(const char *szModule)
{
    for (const VLIB_PLUGIN_MODULE *m = gVLIBPluginModuleTable; m->szModule; m++) {
        if (strcmp(m->szModule, szModule) == 0)
            return m;
    }
    return nullptr;
}

int InitHandle(const char *szModule, const char *szEvent, VLIB_PLUGIN *pPlugin)
{
    if (!pPlugin) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Zeroed before the remaining checks, so that after any later failure the handle holds no
    // leftover pointers.
    memset(pPlugin, 0, sizeof(*pPlugin));
    if (!szModule || !szEvent) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    pPlugin->plugins = VLIBCSzListAlloc(1024);
    pPlugin->args = VLIBCSzHashAlloc(1024);
    if (!pPlugin->plugins || !pPlugin->args) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    const VLIB_PLUGIN_MODULE *m = FindModule(szModule);
    if (!m) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Both folders add to the same list, the /usr/libexec one first. A folder that is missing or
    // refused counts as success with no plugins.
    for (const char *szBase : {"/usr/libexec/", "/usr/local/libexec/"}) {
        std::string dir = vlib::rooted(std::string(szBase) + szEvent);
        if (CollectPlugins(dir, m->major, m->minor, &pPlugin->plugins) != 0)
            return -1;
    }
    pPlugin->initialised = 1;
    return 0;
}

}  // namespace

static int VLIBPluginInitBody(const char *szModule, const char *szEvent, VLIB_PLUGIN *pPlugin)
{
    // The log call below reads the new error record before this object puts the caller's back, so
    // the caller learns of a failure from the result alone.
    vlib::ErrorRecordKeeper keep;
    if (InitHandle(szModule, szEvent, pPlugin) == 0)
        return 0;
    VLOG_ERR("Plugin init Failed (module %s envent %s) [0x%04X %s:%d]",
             szModule ? szModule : "(null)", szEvent ? szEvent : "(null)", VLIBCErrGet(),
             VLIBCErrFileGet(), VLIBCErrLineGet());
    return -1;
}

int VLIBPluginInit(const char *szModule, const char *szEvent, VLIB_PLUGIN *pPlugin)
{
    return vlib::NoThrow([&] { return VLIBPluginInitBody(szModule, szEvent, pPlugin); });
}
