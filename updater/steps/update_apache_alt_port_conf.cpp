// Web sites on an alternate port inherit the main site's rewrite rules: after every
// "RewriteEngine on" of their files a line "RewriteOptions Inherit" follows.
#include <string>

#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/proc.h"

int UpdateApacheAltPortConf(void)
{
    const char *const szAvailable = "/usr/velm/etc/sites-available";
    const char *const szEnabled = "/usr/velm/etc/sites-enabled";
    if (!steps::files::Exists(szAvailable) && !steps::files::Exists(szEnabled))
        return 0;
    std::string busybox = vlib::rooted("/bin/busybox");
    std::string available = vlib::rooted(szAvailable), enabled = vlib::rooted(szEnabled);
    const char *argv[] = {"/bin/busybox", "find", available.c_str(), enabled.c_str(), "-type",
                          "f", "-name", "*.alt_port*", "-exec", "sed", "-i",
                          "s/RewriteEngine on/RewriteEngine on\\nRewriteOptions Inherit/g", "{}",
                          ";", nullptr};
    if (VLIBCExecv(busybox.c_str(), const_cast<char *const *>(argv), 1) != 0)
        STEP_ERR("Fail to UpdateApacheAltPortConf");
    return 0;
}
