#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "kvfile_internal.hpp"
#include "plugin_internal.hpp"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/plugin.h"
#include "vlib/root.h"
#include "vlib/strtrim.h"

namespace {

struct SzListHolder {
    PVLIB_SZLIST p = nullptr;
    ~SzListHolder() { VLIBCSzListFree(p); }
};

bool VersionFits(const std::string &path, int major, int minor)
{
    std::string line;
    if (!vlib::PluginVersionQuery(path, line))
        return false;
    if (line.empty()) {
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    char szLine[1024];
    snprintf(szLine, sizeof(szLine), "%s", line.c_str());
    VLIBCStrTrimSpace(szLine, nullptr);
    int gotMajor, gotMinor;
    return sscanf(szLine, "%d.%d", &gotMajor, &gotMinor) == 2 && gotMajor == major &&
           gotMinor <= minor;
}

/* Adds the fitting plugins of one folder; a missing folder adds none. */
int CollectPlugins(const std::string &dir, int major, int minor, PVLIB_SZLIST *ppPlugins)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    SzListHolder names;
    names.p = VLIBCSzListAlloc(0);
    if (!names.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    if (VLIBCFileEnumDir(dir.c_str(), nullptr, &names.p, VELM_ENUM_FILE) < 0) {
        VLOG_ERR("Plugin file enum fail!:%s[0x%04X %s:%d]", dir.c_str(), VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    for (int i = 0; i < names.p->nItem; i++) {
        std::string path = dir + "/" + VLIBCSzListGet(names.p, i);
        if (vlib::PluginTrusted(path) && VersionFits(path, major, minor) &&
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
