#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/md.h"
#include "raid_int.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

struct InfoFree {
    void operator()(RAID_INFO *p) const { VELMRaidInfoFree(p); }
};
using InfoPtr = std::unique_ptr<RAID_INFO, InfoFree>;

constexpr uint64_t kSizeFromSysfs = 4294967295ULL;

// KiB in a component_size entry; 0 when it cannot be read or is too long.
uint64_t SysfsKiB(const std::string &path)
{
    FILE *fp = fopen(path.c_str(), "re");
    if (!fp)
        return 0;
    char text[64];
    size_t n = fread(text, 1, sizeof(text) - 1, fp);
    fclose(fp);
    if (n == 0 || n >= 50)
        return 0;
    text[n] = '\0';
    return strtoull(text, nullptr, 10);
}

// The per-member size in bytes: from sysfs for newer super blocks whose kernel record
// cannot hold it, else the kernel's own.
uint64_t ComponentBytes(int fd, int mdNum, const mdu_array_info_t &a, uint64_t arrayBytes)
{
    uint64_t kib = (uint32_t)a.size;
    if (a.major_version != 0 && (arrayBytes >= kSizeFromSysfs || a.size == 0)) {
        unsigned major = MD_MAJOR, minor = (unsigned)mdNum;
        PlatMdDevNumber(fd, &major, &minor);
        int mdp = velm::RaidMdpMajor();
        std::string path;
        if (mdp > 0 && major == (unsigned)mdp)
            path = vlib::rooted("/sys/block/md_d" + std::to_string(minor / 64) + "/md/component_size");
        else
            path = velm::RaidSysfsPath((int)minor, "component_size");
        kib = SysfsKiB(path);
    }
    return kib * 1024;
}

// Fills the record from the open array; 1, 0 (not active) or -1.
int Read(int fd, RAID_INFO *p)
{
    mdu_array_info_t a;
    if (VELMRaidIoctlInfo(fd, &a) != 0) {
        if (VLIBCErrGet() == VELM_ERR_MD_INACTIVE)
            return 0;
        VLOG(LOG_DEBUG, "Failed to ioctl for raid status, errno=0X%X", VLIBCErrGet());
        return -1;
    }
    p->metaMajor = a.major_version;
    p->metaMinor = a.minor_version;
    if (!velm::RaidLevelBit(a.level, p->level))
        VLOG(LOG_DEBUG, "Not supported RAID level: %d", a.level);
    p->raidDisks = a.raid_disks;
    p->activeDisks = a.active_disks;
    p->spareDisks = a.spare_disks;
    if (VELMRaidIoctlSize(fd, &p->ullSize) != 0) {
        VLOG(LOG_DEBUG, "Failed to ioctl for raid size, errno=0X%X", VLIBCErrGet());
        return -1;
    }
    p->ullComponentSize = ComponentBytes(fd, p->mdNum, a, p->ullSize);
    if (p->level == RAID_LEVEL_0 || p->level == RAID_LEVEL_LINEAR)
        p->ullComponentSize = 0;
    if (VELMRaidDiskListGet(p->szPath, &p->pDisks) != 0) {
        VLOG(LOG_DEBUG, "Failed to get disk list for /dev/md%d, errno=0X%X", p->mdNum, VLIBCErrGet());
        return -1;
    }
    if (VELMRaidRebuildStatusGet(fd, &p->rebuild) != 0) {
        VLOG(LOG_DEBUG, "Failed to get rebuild status for /dev/md%d, errno=0X%X", p->mdNum, VLIBCErrGet());
        return -1;
    }
    // A RAID 10 array's health depends on which mirrors lost a member: only the kernel knows.
    if (p->level == RAID_LEVEL_10) {
        if (VELMRaidIoctlStatus(fd, &p->status) != 0) {
            VLOG(LOG_DEBUG, "Failed to get raid status for /dev/md%d, errno=0X%X", p->mdNum, VLIBCErrGet());
            return -1;
        }
    } else if (VELMRaidDecideStatus(&a, p->pDisks, &p->status) != 0) {
        VLOG(LOG_DEBUG, "Failed to decide raid status for /dev/md%d, errno=0X%X", p->mdNum, VLIBCErrGet());
        return -1;
    }
    return 1;
}

}  // namespace

int VELMRaidInfoGet(const char *szPath, RAID_INFO **ppInfo)
{
    if (!ppInfo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int num;
    if (!velm::RaidPathArg(szPath, num))
        return -1;
    InfoPtr info(VELMRaidInfoAlloc());
    if (!info)
        return -1;
    info->mdNum = num;
    snprintf(info->szPath, sizeof(info->szPath), "/dev/md%d", num);
    velm::RaidFd fd(open(vlib::HostPath(info->szPath).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
        // Only a node that is not there says the array is gone; a busy or failing open does not.
        int err = errno;
        VLOG(LOG_DEBUG, "Failed to open %s, errno=%m", szPath);
        VLIB_ERR(err == ENOENT ? VLIB_ERR_NO_FILE : VLIB_ERR_OPEN);
        return -1;
    }
    int rc = Read(fd.fd, info.get());
    if (rc == 1)
        *ppInfo = info.release();
    return rc;
}
