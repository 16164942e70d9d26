/*
 * Grows an md array by a number of member slots through "mdadm --grow". The array's record is read
 * first, because the command takes the new total and because the level decides whether a backup
 * file is needed.
 */
#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "raid_int.hpp"
#include "velm/fs.h"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

constexpr const char *kBackupDir = "/etc/raid/bkp_reshape";

// "/etc/raid/bkp_reshape/md2_20261215_183000" (rooted), the folder made when missing.
std::string BackupFile(int mdNum)
{
    std::string dir = vlib::rooted(kBackupDir);
    VELMFSMkdirP(dir.data(), nullptr, 0, (uid_t)-1, (gid_t)-1, (mode_t)-1);
    time_t now = PLATTimeNow();
    struct tm tm;
    char stamp[32] = "";
    if (localtime_r(&now, &tm))
        strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &tm);
    // The time stamp keeps a later reshape of the same array from reusing an earlier name. If the
    // local time cannot be worked out, the stamp is empty and the name ends in "_".
    return dir + "/md" + std::to_string(mdNum) + "_" + stamp;
}

}  // namespace

int VELMRaidDevCountChange(const char *szPath, int added)
{
    if (!szPath) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // At least one slot must be added, so this call cannot shrink an array.
    if (added < 1) {
        VLOG_ERR("Bad parameters: diskCount=%d ", added);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    RAID_INFO *info = velm::RaidReadForChange(szPath);
    if (!info)
        return -1;
    // "-n" takes the total: 4 disks with 1 added give "-n 5".
    std::vector<std::string> args = {"--grow", szPath, "-n", std::to_string(info->raidDisks + added)};
    // A reshape of a parity level rewrites stripes in place: its backup keeps them safe.
    if (info->level == RAID_LEVEL_5 || info->level == RAID_LEVEL_6)
        args.push_back("--backup-file=" + BackupFile(info->mdNum));
    // The arguments hold their own copies, so the record can go before mdadm runs.
    VELMRaidInfoFree(info);
    velm::RaidRunResult r = velm::RaidMdadm(args);
    if (!r.Ok()) {
        VLOG_ERR("mdadm failed to [%s], errno=%d", velm::RaidMdadmText(args).c_str(), r.exitCode);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    PLATPause(2);
    return 0;
}
