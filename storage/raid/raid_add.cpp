#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "raid_int.hpp"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

// The add log is a file of this system made afresh each time: whatever else stood at its
// name (a link, a FIFO, another user's file or folder) is set aside, never written through.
int OpenAddLog()
{
    return vlib::TmpOpen("/tmp/raid_add.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

}  // namespace

int VELMRaidAdd(const char *szPath, const char *szMember)
{
    if (!szPath || !szMember) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    RAID_INFO *info = velm::RaidReadForChange(szPath);
    if (!info)
        return -1;
    RAID_LEVEL_BIT level = info->level;
    VELMRaidInfoFree(info);

    std::vector<std::string> args;
    bool logged = false;
    switch (level) {
    case RAID_LEVEL_1:
    case RAID_LEVEL_5:
    case RAID_LEVEL_6:
    case RAID_LEVEL_10:
        args = {szPath, "-a", szMember};
        logged = true;
        break;
    case RAID_LEVEL_LINEAR:
        args = {"--grow", szPath, "-a", szMember};
        break;
    default:
        VLOG_ERR("Bad raid level to add disk: %d", (int)level);
        return -1;
    }
    velm::RaidFd log(logged ? OpenAddLog() : -1);
    if (logged && log.fd < 0) {
        VLOG_ERR("Failed to create /tmp/raid_add.log, errno=%m");
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    velm::RaidRunResult r = velm::RaidMdadm(args, log.fd);
    if (!r.Ok()) {
        VLOG_ERR("Failed to '%s', WEXITSTATUS(err) = %d, ret = %d", velm::RaidMdadmText(args).c_str(),
                 r.exitCode, r.raw);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}
