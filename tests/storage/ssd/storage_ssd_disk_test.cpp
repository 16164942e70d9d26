// Preparing SSD disks for a cache space: out of the system arrays (never their last
// active member) and the swap list, then one RAID-member partition over the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ssd_fixture.hpp"
#include "velm/space_ops.h"

namespace {

constexpr const char *kSfdisk = "/sbin/sfdisk";

// SetUp() writes the port and swap settings and prepares the fake mdadm and sfdisk; a test lays
// out md0 (root) and md1 (swap) with Healthy() and calls Init(). The outcome is read from the
// partition list, the recorded calls and the swap list left in the settings. The mdadm rules
// change the simulated arrays, so a later disk in the same call meets what an earlier one left.
class SsdDisk : public ssdtest::SsdTest {
protected:
    void SetUp() override
    {
        SsdTest::SetUp();
        sb.Write("/etc.defaults/velminfo.conf", "internalportcfg=\"0xf\"\nesataportcfg=\"0x10\"\n"
                                                "usbportcfg=\"0x20\"\nsupport_config_swap=\"yes\"\n");
        // Disks count from 1: sdb is 2 and sdc is 3, so taking both out leaves "1". sdd is not in
        // the list.
        sb.Write("/etc/velminfo.conf", "swap_disks=\"1 2 3\"\n");
        // The fake mdadm marks a failed member faulty and drops a removed one, as md does.
        std::string sys = sb.Path("/sys/block");
        // The shell strips "/dev/" from the first and third arguments: "/dev/md0 -f /dev/sdb1"
        // writes to md0/md/dev-sdb1/state. Without these two rules, members would stay in place
        // and a second disk could not run into the last-member check.
        fakes.Prepend(raidtest::kMdadm, {"/dev/md* -f /dev/*", "", 0,
                                         "echo faulty > '" + sys + "'/${1#/dev/}/md/dev-${3#/dev/}/state"});
        fakes.Prepend(raidtest::kMdadm,
                      {"/dev/md* -r /dev/*", "", 0, "rm -r '" + sys + "'/${1#/dev/}/md/dev-${3#/dev/}"});
        fakes.Install(kSfdisk);
    }
    void TearDown() override
    {
        VLIBCSzListFree(parts);
        SsdTest::TearDown();
    }
    int Init(const std::vector<std::string> &disks)
    {
        raidtest::SzListPtr list = raidtest::SzList(disks);
        // Frees the list of an earlier Init(); starting again from null lets a test see that a
        // failed call handed out no list.
        VLIBCSzListFree(parts);
        parts = nullptr;
        return VELMSpaceSSDCacheDiskInit(list.get(), &parts);
    }
    std::vector<std::string> Parts() const
    {
        std::vector<std::string> out;
        for (int i = 0; parts && i < parts->nItem; ++i)
            out.push_back(VLIBCSzListGet(parts, i));
        return out;
    }
    /* What the partitioning of one disk runs. */
    std::vector<std::vector<std::string>> Partitioned(const std::string &disk) const
    {
        // The old partitions go first and the new one is made last; -tfd gives it type fd, Linux
        // RAID autodetect.
        std::string dev = sb.Path("/dev/" + disk);
        return {{"--fast-delete", "-1", dev}, {"-M1", dev}, {"-M1", dev},
                {"-N1", "-uS", "-q", "-f", "-j256", "-z-1", "-tfd", "-F", dev}};
    }
    static std::vector<std::vector<std::string>> Removed(const std::string &md, const std::string &member)
    {
        // md does not remove a member that is still active, so it is marked failed first.
        return {{md, "-f", member}, {md, "-r", member}};
    }
    PVLIB_SZLIST parts = nullptr;
};

// Joins the expected calls of several steps in order, since a fake records one list across all
// disks.
template <typename T>
std::vector<T> Cat(std::initializer_list<std::vector<T>> parts)
{
    std::vector<T> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(SsdDisk, TwoMembersOfBothSystemArraysBecomeCachePartitions)
{
    Healthy(0, 1, {"sda1", "sdb1", "sdc1"});
    Healthy(1, 1, {"sda2", "sdb2", "sdc2"});
    // A disk may be given by name or by device path; both come out as the path of partition 1.
    ASSERT_EQ(Init({"sdb", "/dev/sdc"}), 0) << std::hex << VLIBCErrGet();
    EXPECT_EQ(Parts(), (std::vector<std::string>{"/dev/sdb1", "/dev/sdc1"}));
    // Each disk leaves the root array and then the swap array before the next disk's turn.
    EXPECT_EQ(fakes.Calls(raidtest::kMdadm),
              Cat({Removed("/dev/md0", "/dev/sdb1"), Removed("/dev/md1", "/dev/sdb2"),
                   Removed("/dev/md0", "/dev/sdc1"), Removed("/dev/md1", "/dev/sdc2")}));
    EXPECT_EQ(fakes.Calls(kSfdisk), Cat({Partitioned("sdb"), Partitioned("sdc")}));
    EXPECT_EQ(sb.Read("/etc/velminfo.conf"), "swap_disks=\"1\"\n");
}

TEST_F(SsdDisk, TheLastActiveMemberIsRefused)
{
    // md1 has a third member, so only md0 can cause the refusal: without sdb1 it is down to sda1.
    Healthy(0, 1, {"sda1", "sdb1"});
    Healthy(1, 1, {"sda2", "sdb2", "sdc2"});
    velmtest::LogCapture log;
    // sdb leaves md0 with one active member, which sda may not take away.
    EXPECT_EQ(Init({"sdb", "sda"}), -1);
    EXPECT_EQ(parts, nullptr);
    EXPECT_TRUE(log.Contains("Not enough root device. Can't remove [sda] from md0")) << log.All();
    EXPECT_EQ(fakes.Calls(raidtest::kMdadm), Cat({Removed("/dev/md0", "/dev/sdb1"), Removed("/dev/md1", "/dev/sdb2")}));
    // The disk prepared before the refusal stays as it was made.
    EXPECT_EQ(fakes.Calls(kSfdisk), Partitioned("sdb"));

    fakes.ClearCalls(raidtest::kMdadm);
    // The roles are swapped: md0 can spare sdc1, but sdc2 is md1's only member. md0 comes first,
    // so sdc1 has already left it when md1 refuses.
    Healthy(0, 1, {"sda1", "sdc1"});
    Healthy(1, 1, {"sdc2"});
    log.Clear();
    EXPECT_EQ(Init({"sdc"}), -1);
    EXPECT_TRUE(log.Contains("Not enough swap device. Can't remove [sdc] from md1")) << log.All();
    EXPECT_EQ(fakes.Calls(raidtest::kMdadm), Removed("/dev/md0", "/dev/sdc1"));
}

TEST_F(SsdDisk, ADiskOutsideTheSystemArraysIsOnlyPartitioned)
{
    sb.Write("/etc.defaults/velminfo.conf", "internalportcfg=\"0xf\"\n");
    Healthy(0, 1, {"sda1"});
    Healthy(1, 1, {"sda2"});
    ASSERT_EQ(Init({"sdd"}), 0);
    EXPECT_EQ(Parts(), std::vector<std::string>{"/dev/sdd1"});
    EXPECT_TRUE(fakes.Calls(raidtest::kMdadm).empty());
    EXPECT_EQ(fakes.Calls(kSfdisk), Partitioned("sdd"));
    EXPECT_EQ(sb.Read("/etc/velminfo.conf"), "swap_disks=\"1 2 3\"\n");
}

// Every partition of a cache disk goes: a disk whose data partition, or the whole disk,
// serves a running array is refused before anything is touched, whatever the map says.
TEST_F(SsdDisk, ADiskOfARunningArrayIsRefused)
{
    Healthy(0, 1, {"sda1", "sdb1", "sdc1"});
    Healthy(1, 1, {"sda2", "sdb2", "sdc2"});
    // sdc serves md2 with its third partition and sdd serves md101 as a whole disk, so the loop
    // covers both ways of being in use.
    Healthy(2, 1, {"sda3", "sdc3"});
    Healthy(101, 1, {"sdd", "sde"});
    for (const char *disk : {"sdc", "/dev/sdd"}) {
        velmtest::LogCapture log;
        VLIBCErrSet(0);
        // sdb comes first and could be prepared by itself, yet no tool may run: the disks are
        // checked before work starts on the first.
        EXPECT_EQ(Init({"sdb", disk}), -1) << disk;
        EXPECT_EQ(VLIBCErrGet(), VELM_ERR_DISK_IN_USE) << disk;
        EXPECT_EQ(parts, nullptr);
        EXPECT_TRUE(log.Contains("is in use by /dev/md")) << log.All();
        EXPECT_TRUE(fakes.Calls(raidtest::kMdadm).empty()) << disk;
        EXPECT_TRUE(fakes.Calls(kSfdisk).empty()) << disk;
    }
    // The system arrays are left by the preparation itself.
    ASSERT_EQ(Init({"sdb"}), 0);
    EXPECT_EQ(Parts(), std::vector<std::string>{"/dev/sdb1"});
}

// A disk sfdisk could not clean gets no cache partition.
TEST_F(SsdDisk, AFailedCleanStopsThePreparation)
{
    Healthy(0, 1, {"sda1"});
    Healthy(1, 1, {"sda2"});
    fakes.Prepend(kSfdisk, {"--fast-delete *", "", 1, ""});
    velmtest::LogCapture log;
    EXPECT_EQ(Init({"sdd"}), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    EXPECT_TRUE(log.Contains("Fail to clean all partitions of [sdd]")) << log.All();
    EXPECT_EQ(fakes.CallLines(kSfdisk), std::vector<std::string>{"--fast-delete -1 " + sb.Path("/dev/sdd")});
}

TEST_F(SsdDisk, Failures)
{
    velmtest::LogCapture log;
    PVLIB_SZLIST out = nullptr;
    raidtest::SzListPtr disks = raidtest::SzList({"sdb"});
    EXPECT_EQ(VELMSpaceSSDCacheDiskInit(nullptr, &out), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSpaceSSDCacheDiskInit(disks.get(), nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);

    // md1 does not exist yet, and without the swap array sdb1 must not be taken out of md0 either.
    Healthy(0, 1, {"sda1", "sdb1"});
    EXPECT_EQ(Init({"sdb"}), -1);  // no swap array
    EXPECT_TRUE(log.Contains("Can not render volume status since System RAID can NOT be open.")) << log.All();
    EXPECT_TRUE(fakes.Calls(raidtest::kMdadm).empty());
    EXPECT_TRUE(fakes.Calls(kSfdisk).empty());

    Healthy(1, 1, {"sda2", "sdb2"});
    // Marking sdb1 failed still works; only its removal exits with 1, and the partitioning must
    // not be reached.
    fakes.Prepend(raidtest::kMdadm, {"/dev/md0 -r /dev/sdb1", "", 1, ""});
    EXPECT_EQ(Init({"sdb"}), -1);
    EXPECT_TRUE(log.Contains("Fail to remove [sdb] from root device. [0x2A00")) << log.All();
    EXPECT_TRUE(fakes.Calls(kSfdisk).empty());

    // Neither array holds sdd or sdc now, so the call gets as far as sfdisk and fails at creating
    // the new partition.
    Healthy(0, 1, {"sda1"});
    Healthy(1, 1, {"sda2"});
    fakes.Prepend(kSfdisk, {"-N1 *", "", 1, ""});
    EXPECT_EQ(Init({"sdd", "sdc"}), -1);
    EXPECT_EQ(parts, nullptr);
    EXPECT_TRUE(log.Contains("failed to create ssd cache on disk [sdd].")) << log.All();

    fakes.Install(kSfdisk);
    fakes.ClearCalls(kSfdisk);
    // A directory in place of the settings file makes the swap list update fail. That update comes
    // before the partitioning, hence no sfdisk call.
    std::filesystem::remove(sb.Path("/etc/velminfo.conf"));
    sb.Mkdir("/etc/velminfo.conf");
    EXPECT_EQ(Init({"sdd"}), -1);
    EXPECT_TRUE(log.Contains("Fail to remove [sdd] from swap list. [0x")) << log.All();
    EXPECT_TRUE(fakes.Calls(kSfdisk).empty());
}

}  // namespace
