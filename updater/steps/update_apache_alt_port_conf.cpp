// Web sites on an alternate port inherit the main site's rewrite rules: after every
// "RewriteEngine on" of their files a line "RewriteOptions Inherit" follows. A find or sed
// that fails fails the step.
#include <string>
#include <vector>

#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/proc.h"

int UpdateApacheAltPortConf(void)
{
    // Only the folders there are searched: a missing one holds nothing to change, and
    // find's status then tells of real failures alone.
    std::vector<std::string> folders;
    for (const char *szFolder : {"/usr/velm/etc/sites-available", "/usr/velm/etc/sites-enabled"})
        if (steps::files::Exists(szFolder))
            folders.push_back(vlib::rooted(szFolder));
    if (folders.empty())
        return 0;
    std::string busybox = vlib::rooted("/bin/busybox");
    std::vector<const char *> argv = {"/bin/busybox", "find"};
    for (const std::string &folder : folders)
        argv.push_back(folder.c_str());
    for (const char *arg : {"-type", "f", "-name", "*.alt_port*", "-exec", "sed", "-i",
                            "s/RewriteEngine on/RewriteEngine on\\nRewriteOptions Inherit/g", "{}",
                            ";"})
        argv.push_back(arg);
    argv.push_back(nullptr);
    if (VLIBCExecv(busybox.c_str(), const_cast<char *const *>(argv.data()), 1) != 0) {
        STEP_ERR("Fail to UpdateApacheAltPortConf");
        return -1;
    }
    return 0;
}
