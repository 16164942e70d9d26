#include <errno.h>
#include <sys/stat.h>

#include "platform/xattr.h"

#include "ea_int.hpp"
#include "vlib/log.h"

velm::ea::ForkAccess::ForkAccess(const char *szPath, mode_t mode) : path_(szPath), mode_(mode)
{
    if (mode & S_IXUSR)
        return;
    root_.emplace();
    if (chmod(szPath, (mode | S_IXUSR) & 07777) != 0)
        VLOG_ERR("Fail to chmod. %m");
    else
        changed_ = true;
}

velm::ea::ForkAccess::~ForkAccess()
{
    if (changed_ && chmod(path_, mode_ & 07777) != 0)
        VLOG_ERR("Fail to chmod. %m");
}

int velm::ea::ForkTargetGet(const char *szPath, bool writing, ForkTarget &t)
{
    struct stat st;
    if (stat(szPath, &st) != 0) {
        if (writing)
            VLOG_ERR("Fail to stat(%s). %m", szPath);
        else
            VLIB_ERR(errno == ENOENT ? VLIB_ERR_NO_FILE : VLIB_ERR_STAT);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        VLIB_ERR(VLIB_ERR_NO_FILE);
        return -1;
    }
    t.access.emplace(szPath, st.st_mode);
    char fork[4200];
    if (PLATForkPath(szPath, fork, sizeof(fork)) != 0 || stat(fork, &t.st) != 0) {
        if (writing || errno != ENOENT)
            VLOG_ERR("Fail to stat(%s). %m", fork);
        return -1;
    }
    t.path = fork;
    return 0;
}
