// A sandbox with simulated md arrays: each array is a regular file /dev/mdN with its
// settings in /simmd/mdN (platform/SIMULATED_MD.md), its members under
// /sys/block/mdN/md/dev-*, a fake /sbin/mdadm, the model's port masks and a virtual
// clock. Everything process-wide it changes is put back afterwards.
#ifndef VELM_TEST_RAID_FIXTURE_HPP
#define VELM_TEST_RAID_FIXTURE_HPP

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "extdisk/extdisk_int.hpp"
#include "fakes.hpp"
#include "platform/clock.h"
#include "raid/raid_int.hpp"
#include "sandbox.hpp"
#include "velm/raid.h"
#include "vlib/error.h"

namespace raidtest {

struct InfoFree {
    void operator()(RAID_INFO *p) const { VELMRaidInfoFree(p); }
};
using InfoPtr = std::unique_ptr<RAID_INFO, InfoFree>;

struct ListFree {
    void operator()(RAID_LIST *p) const
    {
        // Drops every reference a case left.
        while (p && p->refCount >= 2)
            VELMRaidListFree(p);
        VELMRaidListFree(p);
    }
};
using ListPtr = std::unique_ptr<RAID_LIST, ListFree>;

struct SzListFree {
    void operator()(VLIB_SZLIST *p) const { VLIBCSzListFree(p); }
};
using SzListPtr = std::unique_ptr<VLIB_SZLIST, SzListFree>;

inline SzListPtr SzList(const std::vector<std::string> &items)
{
    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    for (const std::string &s : items)
        VLIBCSzListPush(&list, s.c_str());
    return SzListPtr(list);
}

constexpr const char *kMdadm = "/sbin/mdadm";

class RaidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velm::RaidMdpMajorReset();
        velm::ExtDiskPortMasksReset();
        PLATClockVirtual(1765823400);  // 2025-12-15 18:30:00 UTC
        VLIBCErrSet(0);
        sb.Mkdir("/dev");
        sb.Mkdir("/tmp");
        symlink("/dev/null", sb.Path("/dev/null").c_str());
        // sda..sdd internal bays, sde eSATA, sdf USB.
        sb.Write("/etc.defaults/velminfo.conf",
                 "internalportcfg=\"0xf\"\nesataportcfg=\"0x10\"\nusbportcfg=\"0x20\"\n");
        sb.Write("/proc/devices", "Character devices:\n  1 mem\n  4 tty\n\nBlock devices:\n  9 md\n254 mdp\n259 blkext\n");
        fakes.Install(kMdadm);
    }
    void TearDown() override
    {
        PLATClockReal();
        velm::RaidMdpMajorReset();
        velm::ExtDiskPortMasksReset();
        VLIBCErrSet(0);
    }

    /* Array N: its device file and its settings lines (level, raid_disks ...). */
    void Array(int n, const std::string &settings) const
    {
        sb.Write("/dev/md" + std::to_string(n), "");
        sb.Write("/simmd/md" + std::to_string(n), settings);
    }

    /* A healthy array of the md level with these members in sync, slots in order. */
    void Healthy(int n, int mdLevel, const std::vector<std::string> &members, const std::string &more = "") const
    {
        int count = (int)members.size();
        Array(n, "major_version=1\nminor_version=2\nlevel=" + std::to_string(mdLevel) +
                     "\nsize=1048576\nbytes=2147483648\nraid_disks=" + std::to_string(count) +
                     "\nactive_disks=" + std::to_string(count) + "\nspare_disks=0\nstatus=0\nsync=0 0 0\n" + more);
        for (int i = 0; i < count; ++i)
            Member(n, members[i], "in_sync", std::to_string(i));
    }

    static std::string MemberDir(int n, const std::string &name)
    {
        return "/sys/block/md" + std::to_string(n) + "/md/dev-" + name;
    }

    void Member(int n, const std::string &name, const std::string &state, const std::string &slot) const
    {
        sb.Write(MemberDir(n, name) + "/state", state + "\n");
        sb.Write(MemberDir(n, name) + "/slot", slot + "\n");
    }

    long Readings(int n) const
    {
        std::string text = sb.Read("/simmd/md" + std::to_string(n) + ".reads");
        return text.empty() ? 0 : std::stol(text);
    }

    InfoPtr Info(const std::string &path) const
    {
        RAID_INFO *p = nullptr;
        EXPECT_EQ(VELMRaidInfoGet(path.c_str(), &p), 1) << path << " error 0x" << std::hex << VLIBCErrGet();
        return InfoPtr(p);
    }

    /* The examine text the fake prints for one device. */
    void Examine(const std::string &dev, const std::string &text) const
    {
        fakes.Prepend(kMdadm, {"-E " + dev, text, 0, ""});
    }

    std::vector<std::string> MdadmCalls() const { return fakes.CallLines(kMdadm); }

    velmtest::Sandbox sb;
    velmtest::FakePrograms fakes{sb};
};

/* Whole examine texts as mdadm prints them. */
inline std::string Examine12(const std::string &dev, const std::string &uuid, const std::string &name,
                             const std::string &role, const std::string &level = "raid5")
{
    return dev + ":\n"
                 "          Magic : a92b4efc\n"
                 "        Version : 1.2\n"
                 "    Feature Map : 0x0\n"
                 "     Array UUID : " + uuid + "\n"
                 "           Name : " + name + "\n"
                 "  Creation Time : Mon Dec 14 10:12:01 2026\n"
                 "     Raid Level : " + level + "\n"
                 "   Raid Devices : 4\n"
                 "\n"
                 " Avail Dev Size : 1953257472 (931.39 GiB 1000.07 GB)\n"
                 "     Array Size : 2929886208 (2794.16 GiB 3000.20 GB)\n"
                 "    Data Offset : 262144 sectors\n"
                 "          State : clean\n"
                 "    Device UUID : 0f1e2d3c:4b5a6978:8796a5b4:c3d2e1f0\n"
                 "\n"
                 "    Update Time : Tue Dec 15 09:00:00 2026\n"
                 "       Checksum : 5c1f2a3b - correct\n"
                 "         Events : 1234\n"
                 "\n"
                 "         Layout : left-symmetric\n"
                 "     Chunk Size : 64K\n"
                 "\n"
                 "   Device Role : " + role + "\n"
                 "   Array State : AAA. ('A' == active, '.' == missing, 'R' == replacing)\n";
}

inline std::string Examine090(const std::string &dev, const std::string &uuid, const std::string &minor,
                              const std::string &thisLine)
{
    return dev + ":\n"
                 "          Magic : a92b4efc\n"
                 "        Version : 0.90.00\n"
                 "           UUID : " + uuid + " (local to host velm)\n"
                 "  Creation Time : Mon Dec 14 10:12:01 2026\n"
                 "     Raid Level : raid1\n"
                 "  Used Dev Size : 2490176 (2.37 GiB 2.55 GB)\n"
                 "     Array Size : 2490176 (2.37 GiB 2.55 GB)\n"
                 "   Raid Devices : 2\n"
                 "  Total Devices : 3\n"
                 "Preferred Minor : " + minor + "\n"
                 "\n"
                 "    Update Time : Tue Dec 15 09:00:00 2026\n"
                 "          State : clean\n"
                 " Active Devices : 2\n"
                 "Working Devices : 3\n"
                 " Failed Devices : 0\n"
                 "  Spare Devices : 1\n"
                 "       Checksum : 2f3e4d5c - correct\n"
                 "         Events : 77\n"
                 "\n"
                 "\n"
                 "      Number   Major   Minor   RaidDevice State\n" +
           thisLine + "\n"
                      "\n"
                      "   0     0       8        1        0      active sync   /dev/sda1\n"
                      "   1     1       8       17        1      active sync   /dev/sdb1\n"
                      "   2     2       8       33        2      spare   /dev/sdc1\n";
}

}  // namespace raidtest

#endif
