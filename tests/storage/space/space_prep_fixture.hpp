// A sandbox for the disk preparation of spaces: disks as sparse image files at /dev/sdX
// (sda to sdh in the internal bays, sdi on USB), the stateful fakes of sfdisk and mdadm,
// simulated system arrays, and the high-availability stand-in library (off unless a case
// turns the service on). Everything process-wide it changes is put back afterwards.
#ifndef VELM_TEST_SPACE_PREP_FIXTURE_HPP
#define VELM_TEST_SPACE_PREP_FIXTURE_HPP

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../../storage/disk/disk_int.hpp"
#include "../raid/raid_fixture.hpp"
#include "md_fake.hpp"
#include "sfdisk_fake.hpp"
#include "velm/partition.h"
#include "velm/space_prep.h"
#include "vlib/ha.h"
#include "vlib/velminfo.h"

namespace preptest {

constexpr uint64_t kSystemArea = 0x900000;        // sectors before the data of layout 7
constexpr uint64_t kTB = 1000000000000ULL / 512 / 32 * 32;  // sectors of 1 TB, whole 32-sector units

/* The data partition a disk's room gives: whole cylinders, then whole 32-sector units, less
 * the gap before a logical partition. */
inline uint64_t Aligned(uint64_t room)
{
    return room / 16065 * 16065 / 32 * 32 - 16096;
}

struct PlanFree {
    void operator()(SPACE_PARTITION *p) const { VELMSpacePartitionListFree(p); }
};
using PlanPtr = std::unique_ptr<SPACE_PARTITION, PlanFree>;

class SpacePrep : public raidtest::RaidTest {
protected:
    void SetUp() override
    {
        raidtest::RaidTest::SetUp();
        unsetenv("FAKE_HA_PARTITION_SIZE");
        velm::DiskSwapFirstCallReset();
        Model(false);
        sb.Mkdir("/var/log");
        velmtest::InstallSfdiskFake(sb);
        velmtest::InstallMdadmState(fakes);
        // The physical volumes the disk preparation asks about: none unless a case makes one.
        fakes.Install("/sbin/pvs");
    }
    void TearDown() override
    {
        unsetenv("FAKE_HA_PARTITION_SIZE");
        VELMHADlClose();
        velm::DiskSwapFirstCallReset();
        raidtest::RaidTest::TearDown();
    }
    /* The model: system on RAID or not, four slots. */
    void Model(bool raid, const std::string &more = "")
    {
        sb.Write("/etc.defaults/velminfo.conf", std::string("supportraid=\"") + (raid ? "yes" : "no") +
                                                    "\"\nmaxdisks=\"4\"\ninternalportcfg=\"0xff\"\n"
                                                    "usbportcfg=\"0x100\"\n" + more);
        VLIBCConfSupportReset();
        velm::ExtDiskPortMasksReset();
    }
    /* A disk image of that many sectors. */
    void Disk(const std::string &name, uint64_t sectors) const
    {
        const std::string abs = "/dev/" + name;
        sb.Write(abs, "");
        ASSERT_EQ(truncate(sb.Path(abs).c_str(), (off_t)(sectors * 512)), 0);
    }
    /* A disk with that much room behind the system area of layout 7. */
    void DiskWithRoom(const std::string &name, uint64_t room) const { Disk(name, kSystemArea + room); }
    /* The high-availability service running, with the stand-in library in place. */
    void HaRunning(const std::string &sizes) const
    {
        sb.Mkdir("/usr/velm/velmha/lib");
        std::filesystem::copy_file(VELM_HA_STANDIN, sb.Path(VELM_HA_LIB_PATH),
                                   std::filesystem::copy_options::overwrite_existing);
        sb.Write("/tmp/.ha.running", "");
        setenv("FAKE_HA_PARTITION_SIZE", sizes.c_str(), 1);
    }
    /* The partition table of a disk as the fake keeps it. */
    std::string Table(const std::string &name) const { return sb.Read("/.fake/sfdisk/" + name); }
    void ClearSfdisk() const { sb.Write("/.fake/sfdisk.calls", ""); }
    /* sfdisk calls that change a table (every call but the listings). */
    std::vector<std::string> SfdiskWrites() const
    {
        std::vector<std::string> out;
        for (const std::string &c : velmtest::SfdiskCalls(sb))
            if (c.rfind("-l ", 0) != 0)
                out.push_back(c);
        return out;
    }
    /* Partition n of a disk: its start and sectors (-1 when missing). */
    int64_t Sectors(const std::string &disk, int n, uint64_t *pStart = nullptr) const
    {
        uint64_t start = 0;
        int64_t sectors = RCPartitionConfigs(n, disk.c_str(), &start, nullptr);
        if (pStart)
            *pStart = start;
        return sectors;
    }
};

inline raidtest::SzListPtr Disks(const std::vector<std::string> &names)
{
    return raidtest::SzList(names);
}

inline std::vector<std::string> Items(const VLIB_SZLIST *pList)
{
    std::vector<std::string> out;
    for (int i = 0; pList && i < pList->nItem; ++i)
        out.push_back(VLIBCSzListGet(pList, i));
    return out;
}

}  // namespace preptest

#endif
