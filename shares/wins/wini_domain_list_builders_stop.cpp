// Ends running builders of the domain user and group lists and removes what they leave
// half made.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "join_int.hpp"
#include "platform/clock.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

/* The pid of a pid file that may name a process group to end: only one of this system's
 * files (the superuser's, of one name, closed to others) is read; -1 otherwise. */
int TrustedPid(const std::string &path)
{
    vlib::UniqueFd fd(VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0));
    return fd.Ok() ? VLIBCProcReadPidFile(vlib::FdPath(fd.Get()).c_str()) : -1;
}

/* What an ended builder leaves: its temporary lists ("domain_user.tmp.<domain>.<pid>")
 * and its temporary database (".db.domain_user.<pid>" and its journal). The lists and
 * databases in place stay: a join whose refresh fails keeps them. */
bool LeftByBuilder(const std::string &name, int pid)
{
    const std::string suffix = "." + std::to_string(pid);
    for (const char *prefix : {"domain_user.tmp.", "domain_group.tmp."})
        if (name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    for (const char *db : {".db.domain_user", ".db.domain_group"})
        if (name == db + suffix || name == db + suffix + "-journal")
            return true;
    return false;
}

void RemoveLeftovers(int pid)
{
    DIR *d = opendir(vlib::rooted(VELM_WIN_PRIVATE_DIR).c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d))
        if (LeftByBuilder(e->d_name, pid))
            unlinkat(dirfd(d), e->d_name, 0);
    closedir(d);
}

/* Ends the builder's process group and waits (bounded) for its leader to go. */
void EndBuilder(const std::string &path)
{
    int pid = TrustedPid(path);
    /* Only a group leader above init: never a group that another process leads. */
    if (pid > 1 && getpgid(pid) == pid && kill(-pid, SIGTERM) == 0) {
        for (int i = 0; i < 100 && (kill(pid, 0) == 0 || errno == EPERM); i++) {
            waitpid(pid, nullptr, WNOHANG);
            PLATPauseMs(50);
        }
        RemoveLeftovers(pid);
    } else if (pid > 0) {
        VLOG_ERR("%s names no builder group to end", path.c_str());
    }
    unlink(path.c_str());
}

}  // namespace

namespace velm {

void WINIDomainListBuildersStop()
{
    for (int type : {VELM_DOMAIN_UG_USER, VELM_DOMAIN_UG_GROUP}) {
        const std::string path = BuilderPidFile(type);
        struct stat st;
        /* A link counts as there even when it points nowhere: it is removed. */
        if (lstat(path.c_str(), &st) == 0)
            EndBuilder(path);
    }
}

}  // namespace velm
