// The mail server's configuration files of the old build are kept for its package, which
// takes its settings over from them.
#include <string>

#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/proc_run.hpp"

namespace {

const char kOldConfDir[] = "/usr/velm/etc/packages/LetterHub/OldConf";

const struct {
    const char *szPath;
    const char *szName;  // in the messages
} kMailFiles[] = {
    {"/usr/velm/letterdeck/etc/aliases", "aliases"},
    {"/usr/velm/letterdeck/etc/main.cf", "main.cf"},
    {"/usr/velm/letterdeck/etc/master.cf", "master.cf"},
    {"/usr/velm/letterdeck/etc/dovecot.conf", "dovecot.conf"},
};

}  // namespace

int UpdateMailConfBackup(void)
{
    std::string dir = vlib::rooted(kOldConfDir);
    int ret = 0;
    if (vlib::RunRooted("/bin/mkdir", "-p", dir.c_str()) != 0) {
        STEP_ERR("backup aliases failed.");
        ret = -1;
    }
    // A file the old build did not have is nothing to keep (only logged); one that is there
    // and could not be kept fails the step.
    std::string target = dir + "/";
    for (const auto &f : kMailFiles) {
        if (vlib::RunRooted("/bin/cp", vlib::rooted(f.szPath).c_str(), target.c_str()) != 0) {
            STEP_ERR("backup %s failed.", f.szName);
            if (steps::files::Exists(f.szPath))
                ret = -1;
        }
    }
    return ret;
}
