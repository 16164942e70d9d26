// Array creation (levels, spares, missing slots, the size limit) and the system arrays'
// members: adding a disk to them and a disk's health in them, which hang on the swap list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disk/disk_int.hpp"
#include "planted.hpp"
#include "raid_fixture.hpp"
#include "velm/raid.h"
#include "vlib/error.h"

namespace {

using raidtest::RaidTest;
using Calls = std::vector<std::string>;

// One row for Create. The field call holds the whole argument string the fake mdadm must have
// recorded; null means VELMRaidCreate must return -1 and run nothing. Rows that leave out size and
// version get 0 and null, for which no -z is passed and the metadata is 1.2.
struct CreateCase {
    const char *what;
    RAID_LEVEL_BIT level;
    int raidDevices, spares, resync;
    std::vector<std::string> members;
    const char *call;  // null: refused
    uint64_t size = 0;
    RAID_METADATA_VERSION *version = nullptr;
};

// Each test starts with three member files of equal size, so a test that needs a smaller, larger
// or absent member changes just that and then creates again.
class RaidCreate : public RaidTest {
protected:
    void SetUp() override
    {
        RaidTest::SetUp();
        // 250000000000 bytes are 244140625 KiB, more than the 100 and 200 GiB limits tried below,
        // so those limits take effect.
        for (const char *d : {"/dev/sda3", "/dev/sdb3", "/dev/sdc3"})
            Disk(d, 250000000000ULL);
    }
    void Disk(const std::string &dev, unsigned long long bytes) const
    {
        sb.Write(dev, "");
        // Extending an empty file gives it the wanted length without writing the data, so members
        // of terabytes cost next to nothing. A failed assertion here leaves only this helper, not
        // the test that called it.
        ASSERT_EQ(truncate(sb.Path(dev).c_str(), (off_t)bytes), 0);
    }
    // Clears the recorded calls first, so that MdadmCalls afterwards shows this creation alone.
    int Create(RAID_LEVEL_BIT level, int raidDevices, int spares, const std::vector<std::string> &members,
               int resync = 1, uint64_t size = 0, RAID_METADATA_VERSION *version = nullptr)
    {
        // The parameter block keeps only the raw pointer, so the list has to live until
        // VELMRaidCreate has returned.
        auto list = raidtest::SzList(members);
        // The initializer is positional and takes spares before raidDevices, the reverse of this
        // helper's own parameters; swapping them would still compile.
        RAID_CREATE_PARAM p = {"/dev/md2", version, level, spares, raidDevices, size, list.get(), resync};
        fakes.ClearCalls(raidtest::kMdadm);
        return VELMRaidCreate(&p);
    }
    /* The size option of a three-member RAID 5, or "" for none. */
    std::string SizeOption()
    {
        EXPECT_EQ(Create(RAID_LEVEL_5, 3, 0, {"/dev/sda3", "/dev/sdb3", "/dev/sdc3"}), 0);
        Calls calls = MdadmCalls();
        // "?" can match no expected size, so a creation that ran no command or several is not
        // mistaken for one without a limit.
        if (calls.size() != 1)
            return "?";
        // Skips the four characters of " -z " and takes what stands before the next blank: "-x0 -z
        // 104857600 /dev/sda3" gives "104857600".
        size_t z = calls[0].find(" -z ");
        return z == std::string::npos ? "" : calls[0].substr(z + 4, calls[0].find(' ', z + 4) - z - 4);
    }
};

TEST_F(RaidCreate, OptionsByLevelSparesAndMissingSlots)
{
    RAID_METADATA_VERSION v090 = {0, 90};
    const std::vector<std::string> three = {"/dev/sda3", "/dev/sdb3", "/dev/sdc3"};
    // Slots without a member are filled with "missing" up to devices plus spares: RAID 5 with 4 +
    // 0 slots and three members gets one, RAID 6 with 4 + 1 gets two. Without resync,
    // --assume-clean is added for RAID 1 and 6 but not for RAID 0 or linear. The size goes in as
    // bytes and comes out in KiB: 1000000000000 / 1024 = 976562500.
    const CreateCase cases[] = {
        {"raid5 of three on four devices", RAID_LEVEL_5, 4, 0, 1, three,
         "-C /dev/md2 -e 1.2 -amd -R -l5 -n4 -x0 /dev/sda3 /dev/sdb3 /dev/sdc3 missing"},
        {"raid6 of three with a spare", RAID_LEVEL_6, 4, 1, 0, three,
         "-C /dev/md2 -e 1.2 -amd --assume-clean -R -l6 -n4 -x1 /dev/sda3 /dev/sdb3 /dev/sdc3 missing missing"},
        {"raid1 of one device", RAID_LEVEL_1, 1, 0, 0, {"/dev/sda3"},
         "-C /dev/md2 -e 1.2 -amd --assume-clean -R -l1 -f -n1 -x0 /dev/sda3"},
        {"raid0 is never declared clean", RAID_LEVEL_0, 2, 0, 0, {"/dev/sda3", "/dev/sdb3"},
         "-C /dev/md2 -e 1.2 -amd -R -l0 -n2 /dev/sda3 /dev/sdb3"},
        {"linear", RAID_LEVEL_LINEAR, 2, 0, 0, {"/dev/sda3", "/dev/sdb3"},
         "-C /dev/md2 -e 1.2 -amd -R -llinear -n2 /dev/sda3 /dev/sdb3"},
        {"raid10 near copies", RAID_LEVEL_10, 4, 0, 1, three,
         "-C /dev/md2 -e 1.2 -amd -R -l10 -n4 -pn2 /dev/sda3 /dev/sdb3 /dev/sdc3 missing"},
        {"metadata and size given", RAID_LEVEL_1, 2, 0, 1, {"/dev/sda3", "/dev/sdb3"},
         "-C /dev/md2 -e 0.90 -amd -R -l1 -n2 -x0 -z 976562500 /dev/sda3 /dev/sdb3", 1000000000000ULL, &v090},
        {"as many spares as members", RAID_LEVEL_5, 3, 3, 1, three, nullptr},
        {"more members than devices and spares", RAID_LEVEL_1, 1, 1, 1, three, nullptr},
        {"negative spares", RAID_LEVEL_5, 3, -1, 1, three, nullptr},
        {"no device", RAID_LEVEL_5, 0, 0, 1, three, nullptr},
        {"no member", RAID_LEVEL_1, 2, 0, 1, {}, nullptr},
        {"unknown level", 64, 3, 0, 1, three, nullptr},
    };
    for (const auto &c : cases) {
        int rc = Create(c.level, c.raidDevices, c.spares, c.members, c.resync, c.size, c.version);
        EXPECT_EQ(rc, c.call ? 0 : -1) << c.what;
        // A refused row must leave no call at all, so the check has to come before mdadm is run,
        // not from its failure.
        EXPECT_EQ(MdadmCalls(), c.call ? Calls{c.call} : Calls{}) << c.what;
    }
    // A zeroed block has neither array name nor member list, and must be turned down like a null
    // pointer.
    RAID_CREATE_PARAM none = {};
    EXPECT_EQ(VELMRaidCreate(&none), -1);
    EXPECT_EQ(VELMRaidCreate(nullptr), -1);
}

TEST_F(RaidCreate, FailureNamesTheCommand)
{
    // Makes the creation command fail, so the -1 below comes from mdadm's result and not from
    // refused arguments.
    fakes.Install(raidtest::kMdadm, {{"-C*", "", 1, ""}});
    velmtest::LogCapture log;
    EXPECT_EQ(Create(RAID_LEVEL_1, 2, 0, {"/dev/sda3", "/dev/sdb3"}), -1);
    EXPECT_TRUE(log.Contains("Failed to do '/sbin/mdadm -C /dev/md2 -e 1.2 -amd -R -l1 -n2 -x0 /dev/sda3 /dev/sdb3'"))
        << log.All();
}

TEST_F(RaidCreate, VolumeSizeLimitOfTheSuperuser)
{
    EXPECT_EQ(SizeOption(), "");
    sb.Write("/tmp/volume.100", "");
    EXPECT_EQ(SizeOption(), "104857600");  // 100 GiB in KiB
    // 50000000000 bytes are 48828125 KiB, below the limit of 104857600, so the limit is dropped
    // for the whole array.
    Disk("/dev/sdb3", 50000000000ULL);
    EXPECT_EQ(SizeOption(), "");  // a member smaller than the limit
    // The member stays absent for the rest of this test; the later limits are measured against the
    // other two.
    unlink(sb.Path("/dev/sdb3").c_str());
    EXPECT_EQ(SizeOption(), "104857600");  // a member of unknown size does not count

    // Only a regular file of the superuser named by a whole positive number counts.
    ASSERT_EQ(chown(sb.Path("/tmp/volume.100").c_str(), 1000, 1000), 0);
    // Name and type are unchanged; the new owner alone makes the file stop counting.
    EXPECT_EQ(SizeOption(), "");
    unlink(sb.Path("/tmp/volume.100").c_str());
    sb.Write("/tmp/elsewhere", "");
    // The target is a regular file, so the refusal must come from looking at the link itself
    // rather than through it.
    symlink(sb.Path("/tmp/elsewhere").c_str(), sb.Path("/tmp/volume.100").c_str());
    EXPECT_EQ(SizeOption(), "");
    sb.Write("/tmp/volume.0", "");
    // A parser that stops at the first odd character would read this as 1 and set a limit of 1
    // GiB.
    sb.Write("/tmp/volume.1e3", "");
    sb.Write("/tmp/volume.-5", "");
    sb.Mkdir("/tmp/volume.7");
    EXPECT_EQ(SizeOption(), "");
    // The refused names are still there, so they must neither end the search nor hide a good one:
    // 200 * 1048576 = 209715200.
    sb.Write("/tmp/volume.200", "");
    EXPECT_EQ(SizeOption(), "209715200");
}

TEST_F(RaidCreate, NoSecondNameOfRootsFileSetsALimit)
{
    // Root's own file of /tmp that another user named "volume.1" where hard links are not
    // protected: root's regular file of one name, but no maker's record names it there.
    sb.Mkdir("/tmp");
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    velmtest::PlantSecondNameOfRootsFile(sb.Path("/tmp/volume.1"), "");
    EXPECT_EQ(SizeOption(), "");
    // The same name written by the sandbox itself does count, which shows that the refusal above
    // hung on how the file was planted, not on its name or number.
    sb.Write("/tmp/volume.1", "");
    EXPECT_EQ(SizeOption(), "1048576");
}

TEST_F(RaidCreate, LargeLimitDoesNotWrapAround)
{
    // The members must exceed the limit for it to be used: 5000000000000 bytes are 4882812500 KiB,
    // against 4294967296.
    for (const char *d : {"/dev/sda3", "/dev/sdb3", "/dev/sdc3"})
        Disk(d, 5000000000000ULL);
    // 4096 GiB are 2^32 KiB, the first value that 32 bits cannot hold; cut to that width it would
    // become 0.
    sb.Write("/tmp/volume.4096", "");
    EXPECT_EQ(SizeOption(), "4294967296");
}

// Two arrays with different members: md0 has sda1, sdb1 and sdc1, md1 has sda2, sdb2 and sdd2,
// with sdb1 and sdd2 faulty. So sdc lacks a swap partition in md1, and sdd is in md1 alone.
class RaidSystemMembers : public RaidTest {
protected:
    void SetUp() override
    {
        RaidTest::SetUp();
        // The state behind this call outlives a single test, so it is reset both here and in
        // TearDown.
        velm::DiskSwapFirstCallReset();
        sb.Write("/etc/velminfo.conf", "hostname=\"box\"\n");
        Healthy(0, 1, {"sda1", "sdb1", "sdc1"});
        Healthy(1, 1, {"sda2", "sdb2", "sdd2"});
        sb.Write(MemberDir(0, "sdb1") + "/state", "faulty\n");
        sb.Write(MemberDir(1, "sdd2") + "/state", "faulty\n");
    }
    void TearDown() override
    {
        velm::DiskSwapFirstCallReset();
        RaidTest::TearDown();
    }
    /* The swap list of the settings' cache copy: disk numbers (sda 1, sdb 2 ...), or none. */
    void SwapList(const char *numbers) const
    {
        if (numbers) {
            sb.Write("/tmp/swap_disks", numbers);
        } else {
            unlink(sb.Path("/tmp/swap_disks").c_str());
            // Without the reset, a row that wants no list could still depend on what an earlier
            // row left behind.
            velm::DiskSwapFirstCallReset();
        }
    }
};

TEST_F(RaidSystemMembers, AddPutsThePartitionsIntoTheSystemArrays)
{
    // sdc is disk 3, so "1 3" sends it into both arrays and "1 2" into md0 only. The disk may be
    // given with or without /dev/.
    const struct {
        const char *disk, *swap;
        Calls calls;
    } cases[] = {
        {"sdc", "1 3", {"/dev/md0 -a /dev/sdc1", "/dev/md1 -a /dev/sdc2"}},
        {"/dev/sdc", "1 2", {"/dev/md0 -a /dev/sdc1"}},
        {"sdc", nullptr, {"/dev/md0 -a /dev/sdc1", "/dev/md1 -a /dev/sdc2"}},  // no list known
    };
    for (const auto &c : cases) {
        SwapList(c.swap);
        fakes.ClearCalls(raidtest::kMdadm);
        EXPECT_EQ(VELMRaidSystemAdd(c.disk), 0) << c.disk;
        EXPECT_EQ(MdadmCalls(), c.calls) << c.disk << " " << (c.swap ? c.swap : "none");
    }
    // The list names disk 3 again, so md1 would be next; that it gets no call shows that a failure
    // on md0 ends the work.
    SwapList("1 3");
    fakes.Install(raidtest::kMdadm, {{"/dev/md0 -a*", "", 1, ""}});
    fakes.ClearCalls(raidtest::kMdadm);
    velmtest::LogCapture log;
    EXPECT_EQ(VELMRaidSystemAdd("sdc"), -1);
    EXPECT_EQ(MdadmCalls(), Calls{"/dev/md0 -a /dev/sdc1"});
    EXPECT_TRUE(log.Contains("Failed to add sdc into /dev/md0"));
    // This replaces the rule for md0, which now succeeds, so the add gets as far as md1 and fails
    // there.
    fakes.Install(raidtest::kMdadm, {{"/dev/md1 -a*", "", 1, ""}});
    EXPECT_EQ(VELMRaidSystemAdd("sdc"), -1);
    EXPECT_TRUE(log.Contains("Failed to add sdc into /dev/md1"));
}

TEST_F(RaidSystemMembers, DiskHealthWeighsSwapOnlyForDisksMeantToCarryIt)
{
    RAID_SYSTEM_INFO sys = {};
    // The arrays are read once for all rows; from here on only the swap list changes.
    ASSERT_EQ(VELMRaidSystemGet(&sys), 0);
    // The result is 1 for a disk with a partition in either array and 0 for one in neither. With
    // "2", sda (disk 1) is degraded although both its members are healthy, because sda2 sits in
    // md1 unasked.
    const struct {
        const char *disk, *swap;
        int result, status;
    } cases[] = {
        {"/dev/sda", "1 2 4", 1, RAID_STATUS_NORMAL},
        {"/dev/sdb", "1 2 4", 1, RAID_STATUS_DEGRADED},   // its root member is faulty
        {"/dev/sdc", "1 2 4", 1, RAID_STATUS_NORMAL},     // no swap meant, none there
        {"/dev/sdc", "1 3", 1, RAID_STATUS_DEGRADED},     // swap meant, none there
        {"/dev/sdc", nullptr, 1, RAID_STATUS_DEGRADED},   // no list known: swap expected
        {"/dev/sda", "2", 1, RAID_STATUS_DEGRADED},       // swap there though not meant
        {"/dev/sdd", "1 2 4", 1, RAID_STATUS_DEGRADED},   // only a faulty swap member
        {"/dev/sde", "1 2 4", 0, RAID_DISK_NOT_MEMBER},
    };
    for (const auto &c : cases) {
        SwapList(c.swap);
        // Set anew for each row, so that a status left from the row before cannot pass for an
        // answer.
        int status = 0;
        EXPECT_EQ(VELMRaidSystemDiskStatusGet(&sys, c.disk, &status), c.result) << c.disk;
        EXPECT_EQ(status, c.status) << c.disk << " " << (c.swap ? c.swap : "none");
    }
    // The status pointer may be null when the caller only wants to know whether the disk is a
    // member.
    EXPECT_EQ(VELMRaidSystemDiskStatusGet(&sys, "/dev/sda", nullptr), 1);
    velmtest::LogCapture log;
    EXPECT_EQ(VELMRaidSystemDiskStatusGet(&sys, nullptr, nullptr), -1);
    EXPECT_TRUE(log.Contains("Fail to get system disk detail status"));
    VELMRaidSystemFree(&sys);
}

}  // namespace
