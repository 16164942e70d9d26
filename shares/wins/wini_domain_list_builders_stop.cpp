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
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"

namespace {

/* A pid file that may name a process group to end: a regular file of the superuser. */
bool TrustedPidFile(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}

/* Ends the builder's process group and waits (bounded) for its leader to go. */
void EndBuilder(const std::string &path)
{
    int pid = TrustedPidFile(path) ? VLIBCProcReadPidFile(path.c_str()) : -1;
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
