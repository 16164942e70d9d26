// Start scripts that installed packages left in the local rc.d folder go: a script
// "name.sh" is removed when the package folder "name" exists. The packages start
// themselves in the new build.
#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"

namespace {

const char kRcDir[] = "/usr/local/etc/rc.d";
const char kPackagesDir[] = "/var/packages";

/* The names "*.sh" of the folder (not starting with a dot); false on a listing error. */
bool ListScripts(std::vector<std::string> &names)
{
    steps::files::DirPtr dir(opendir(vlib::rooted(kRcDir).c_str()));
    if (!dir)
        return false;
    struct dirent *ent;
    errno = 0;
    while ((ent = readdir(dir.get())) != nullptr) {
        if (fnmatch("*.sh", ent->d_name, FNM_PERIOD) == 0)
            names.emplace_back(ent->d_name);
        errno = 0;
    }
    return errno == 0;
}

int RemoveScripts()
{
    std::vector<std::string> names;
    if (!ListScripts(names) || names.empty()) {
        STEP_ERR("No script matches %s/*.sh", kRcDir);
        return -1;
    }
    int ret = 0;
    for (const std::string &name : names) {
        std::string package = std::string(kPackagesDir) + "/" + name.substr(0, name.size() - 3);
        if (!steps::files::Exists(package.c_str()))
            continue;
        std::string script = std::string(kRcDir) + "/" + name;
        if (unlink(vlib::rooted(script).c_str()) != 0) {
            STEP_ERR("Failed to remove %s, %m", script.c_str());
            ret = -1;
        }
    }
    return ret;
}

}  // namespace

int UpdateRemovePkgRcScripts(void)
{
    return steps::files::Guarded(RemoveScripts);
}
