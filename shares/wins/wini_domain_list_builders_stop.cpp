// Ends running builders of the domain user and group lists and removes what they make.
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
    } else if (pid > 0) {
        VLOG_ERR("%s names no builder group to end", path.c_str());
    }
    unlink(path.c_str());
}

void RemoveLists()
{
    const std::string dir = vlib::rooted(VELM_WIN_PRIVATE_DIR);
    unlink((dir + "/domain_list").c_str());
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, ".db.domain_user", 15) == 0 ||
            strncmp(e->d_name, ".db.domain_group", 16) == 0)
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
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
    RemoveLists();
}

}  // namespace velm
