#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "raid_int.hpp"
#include "velm/disk.h"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

constexpr uint64_t kKiBPerGiB = 1048576;
constexpr uint64_t kSectorsPerGiB = 2097152;
constexpr uint64_t kMaxLimitGiB = 1ULL << 40;  // keeps N x sectors within 64 bits

// N of a flag file "/tmp/volume.N": a file of this system (the superuser's, regular, of one
// name, closed to others: never a link or a hard link, so no other user can set the limit)
// whose name ends in a whole positive number of GiB.
bool LimitOf(const std::string &dir, const std::string &name, uint64_t &gib)
{
    std::string digits = name.substr(name.rfind('.') + 1);
    if (digits.empty() || digits.size() > 13 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    uint64_t n = std::stoull(digits);
    if (n == 0 || n > kMaxLimitGiB || VLIBCFileIsRootOwned((dir + "/" + name).c_str()) != 1)
        return false;
    gib = n;
    return true;
}

// The per-member limit of new arrays in GiB from the first flag file that counts.
bool RaidVolumeSizeLimitGet(uint64_t &gib)
{
    const std::string dir = vlib::rooted("/tmp");
    std::vector<std::string> names;
    velm::RaidListNames(dir, "volume.", names);
    for (const std::string &name : names)
        if (LimitOf(dir, name, gib))
            return true;
    return false;
}

// "-z" and the size per member in KiB, when one is asked or the limit applies.
std::vector<std::string> SizeOption(const RAID_CREATE_PARAM &p)
{
    if (p.ullSize)
        return {"-z", std::to_string(p.ullSize / 1024)};
    uint64_t gib = 0;
    if (!RaidVolumeSizeLimitGet(gib))
        return {};
    bool any = false;
    uint64_t smallest = 0;
    for (int i = 0; i < p.pMembers->nItem; ++i) {
        uint64_t sectors = 0;
        if (VELMDiskSizeGet(VLIBCSzListGet(p.pMembers, i), &sectors) != 1)
            continue;
        smallest = any ? std::min(smallest, sectors) : sectors;
        any = true;
    }
    if (!any || smallest < gib * kSectorsPerGiB)
        return {};
    return {"-z", std::to_string(gib * kKiBPerGiB)};
}

struct LevelArgs {
    const char *text;
    bool spares;   // takes "-x"
    bool layout;   // takes "-pn2"
    bool parity;   // has redundancy that a resync builds ("--assume-clean" skips it)
};

bool LevelArgsOf(RAID_LEVEL_BIT level, LevelArgs &out)
{
    switch (level) {
    case RAID_LEVEL_0:
        out = {"0", false, false, false};
        return true;
    case RAID_LEVEL_1:
        out = {"1", true, false, true};
        return true;
    case RAID_LEVEL_5:
        out = {"5", true, false, true};
        return true;
    case RAID_LEVEL_6:
        out = {"6", true, false, true};
        return true;
    case RAID_LEVEL_10:
        out = {"10", false, true, true};
        return true;
    case RAID_LEVEL_LINEAR:
        out = {"linear", false, false, false};
        return true;
    default:
        return false;
    }
}

bool Acceptable(const RAID_CREATE_PARAM *p)
{
    if (!p || !p->szPath || !p->pMembers || p->spares < 0 || p->raidDevices < 1)
        return false;
    int listed = p->pMembers->nItem;
    return p->spares < listed && p->raidDevices + p->spares >= listed;
}

}  // namespace

int VELMRaidCreate(const RAID_CREATE_PARAM *pParam)
{
    LevelArgs level;
    if (!Acceptable(pParam) || !LevelArgsOf(pParam->level, level)) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const RAID_CREATE_PARAM &p = *pParam;
    char meta[32] = "1.2";
    if (p.pVersion)
        snprintf(meta, sizeof(meta), "%d.%d", (int)p.pVersion->major, (int)p.pVersion->minor);
    std::vector<std::string> args = {"-C", p.szPath, "-e", meta, "-amd"};
    if (p.resync == 0 && level.parity)
        args.push_back("--assume-clean");
    args.push_back("-R");
    args.push_back(std::string("-l") + level.text);
    if (p.raidDevices == 1)
        args.push_back("-f");
    args.push_back("-n" + std::to_string(p.raidDevices));
    if (level.layout)
        args.push_back("-pn2");
    if (level.spares)
        args.push_back("-x" + std::to_string(p.spares));
    for (const std::string &opt : SizeOption(p))
        args.push_back(opt);
    for (int i = 0; i < p.pMembers->nItem; ++i)
        args.push_back(VLIBCSzListGet(p.pMembers, i));
    for (int slot = p.pMembers->nItem; slot < p.raidDevices + p.spares; ++slot)
        args.push_back("missing");
    if (!velm::RaidMdadm(args).Ok()) {
        VLOG_ERR("Failed to do '%s'", velm::RaidMdadmText(args).c_str());
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}
