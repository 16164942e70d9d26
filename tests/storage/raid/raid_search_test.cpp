// Searches over members and arrays, and a disk's health in the system arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raid_fixture.hpp"
#include "velm/raid.h"
#include "vlib/error.h"

namespace {

using raidtest::InfoPtr;
using raidtest::ListPtr;
using raidtest::RaidTest;

// Checks the lookups made on arrays that were already read: a member search within one array, a
// filtered search over a list of arrays, and the status of one disk in the two system arrays. The
// fixtures write simulated arrays first, then read them into records, and the searches run on
// those records. The searches compare whole disks, so a partition path stands for the disk it lies
// on. Results follow one pattern: 1 for found, 0 for not found, -1 for a call that cannot be
// answered.
class RaidSearch : public RaidTest {
protected:
    /* md2: RAID 5 on partition 3 rebuilding; md3: RAID 1 on partition 4 idle; md4: RAID 0
     * on partition 3 resynchronising; md5: RAID 5 on partition 5 idle. The list holds them
     * in the order md2, md5, md4, md3. */
    ListPtr Arrays()
    {
        Healthy(2, 5, {"sda3", "sdb3", "sdc3"}, "sync=1 10 100\n");
        Healthy(3, 1, {"sdc4", "sdd4"});
        Healthy(4, 0, {"sda6", "sdd3"}, "sync=1 10 100\n");
        Healthy(5, 5, {"sdc5", "sdd5", "sdb5"});
        RAID_LIST *list = nullptr;
        // md2 stays the head and each later array goes right behind it, so md5 is met before md3.
        // Cases with several matches depend on this: asking for member sdd4 finds md5, which holds
        // sdd5, although sdd4 itself is in md3.
        for (int n : {2, 3, 4, 5})
            VELMRaidListPush(&list, Info("/dev/md" + std::to_string(n)).release());
        return ListPtr(list);
    }
};

TEST_F(RaidSearch, MemberSearchComparesDisks)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    InfoPtr info = Info("/dev/md2");
    RAID_DISK *found = nullptr;
    // The partition number is dropped before comparing: sdb5 is asked for and sdb3 is found, since
    // both lie on sdb. The result pointer may be null when only the answer matters.
    EXPECT_EQ(VELMRaidDiskListSearch(info->pDisks, "/dev/sdb5", &found), 1);
    ASSERT_TRUE(found);
    EXPECT_STREQ(found->szDevPath, "/dev/sdb3");
    EXPECT_EQ(VELMRaidDiskListSearch(info->pDisks, "/dev/sda", nullptr), 1);
    EXPECT_EQ(VELMRaidDiskListSearch(info->pDisks, "sda", nullptr), 1);
    // sdab is a different disk from sda, so a match on the leading letters would be wrong.
    EXPECT_EQ(VELMRaidDiskListSearch(info->pDisks, "/dev/sdab3", nullptr), 0);
    EXPECT_EQ(VELMRaidDiskListSearch(info->pDisks, "/dev/sdc3", nullptr), 0);
    EXPECT_EQ(VELMRaidDiskListSearch(nullptr, "/dev/sdc3", nullptr), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidDiskListSearch(info->pDisks, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(RaidSearch, ArrayMustMeetEveryFilterMemberGiven)
{
    ListPtr list = Arrays();
    // The filter holds these by address, so that null can mean "not asked". Idle is 0 and could
    // not be told from an unset value otherwise.
    const int idle = 0, resync = 1, part3 = 3, part4 = 4, part5 = 5, part9 = 9;
    // All conditions must hold for the same array. With sdd, idle and partition 3, the array md4
    // has sdd3 but is resynchronising, and md5 is idle but lies on partition 5, so nothing is
    // found. A filter that asks nothing finds nothing, not the first array.
    const struct {
        const char *what;
        RAID_LIST_FILTER filter;
        int found;  // md number, -1 for none
    } cases[] = {
        {"path", {"/dev/md3", nullptr, nullptr, RAID_FILTER_KEY_PATH}, 3},
        {"path naming no array, though another is rebuilding", {"/dev/md9", &resync, nullptr, RAID_FILTER_KEY_PATH}, -1},
        {"path of an idle array with the rebuild wanted", {"/dev/md3", &resync, nullptr, RAID_FILTER_KEY_PATH}, -1},
        {"member compares the disk only", {"/dev/sdd4", nullptr, nullptr, RAID_FILTER_KEY_MEMBER}, 5},
        {"member of no array", {"/dev/sdf", nullptr, nullptr, RAID_FILTER_KEY_MEMBER}, -1},
        {"member and partition", {"/dev/sdd", nullptr, &part4, RAID_FILTER_KEY_MEMBER}, 3},
        {"member missing from the array of the partition", {"/dev/sda", nullptr, &part5, RAID_FILTER_KEY_MEMBER}, -1},
        {"member, partition and idle", {"/dev/sdd", &idle, &part3, RAID_FILTER_KEY_MEMBER}, -1},
        {"partition", {nullptr, nullptr, &part4, 0}, 3},
        {"partition of no array", {nullptr, nullptr, &part9, 0}, -1},
        {"rebuilding parity array", {nullptr, &resync, nullptr, 0}, 2},
        {"resynchronising raid0 does not count", {"/dev/md4", &resync, nullptr, RAID_FILTER_KEY_PATH}, -1},
        {"idle", {nullptr, &idle, nullptr, 0}, 5},
        {"idle on partition 4", {nullptr, &idle, &part4, 0}, 3},
        {"key of an unknown kind", {"/dev/md3", nullptr, nullptr, 7}, -1},
        {"nothing asked", {nullptr, nullptr, nullptr, 0}, -1},
    };
    for (const auto &c : cases) {
        RAID_INFO *found = nullptr;
        int rc = VELMRaidListSearch(list.get(), &c.filter, &found);
        EXPECT_EQ(rc, c.found >= 0 ? 1 : 0) << c.what;
        // A wrong result is already reported above; testing found keeps the loop from reading a
        // null pointer, so the remaining cases still run.
        if (c.found >= 0 && found) {
            EXPECT_EQ(found->mdNum, c.found) << c.what;
        }
    }
    // A missing filter is an error, which differs from a filter that matches no array.
    EXPECT_EQ(VELMRaidListSearch(list.get(), nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(RaidSearch, NodeWithoutRecordIsPassedOver)
{
    ListPtr list = Arrays();
    RAID_INFO *first = list->pInfo;
    // The record is taken off its node and kept in first, then put back below, so that the list
    // owns it again when it is freed.
    list->pInfo = nullptr;
    const RAID_LIST_FILTER filter = {"/dev/md2", nullptr, nullptr, RAID_FILTER_KEY_PATH};
    velmtest::LogCapture log;
    EXPECT_EQ(VELMRaidListSearch(list.get(), &filter, nullptr), 0);
    EXPECT_TRUE(log.Contains("RAID_INFO is NULL"));
    list->pInfo = first;
    EXPECT_EQ(VELMRaidListSearch(list.get(), &filter, nullptr), 1);
}

// md0 serves as the root array and md1 as the swap array. sdb is faulty in md0 only and sdc is a
// member of md0 only, so the two answers for one disk can differ.
class RaidSystem : public RaidTest {
protected:
    void SetUp() override
    {
        RaidTest::SetUp();
        Healthy(0, 1, {"sda1", "sdb1", "sdc1"});
        Healthy(1, 1, {"sda2", "sdb2"});
        sb.Write(MemberDir(0, "sdb1") + "/state", "faulty\n");
    }
};

TEST_F(RaidSystem, ReadsBothSystemArrays)
{
    RAID_SYSTEM_INFO sys = {};
    ASSERT_EQ(VELMRaidSystemGet(&sys), 0);
    ASSERT_TRUE(sys.pRoot && sys.pSwap);
    EXPECT_EQ(sys.pRoot->mdNum, 0);
    EXPECT_EQ(sys.pSwap->mdNum, 1);
    VELMRaidSystemFree(&sys);
    EXPECT_EQ(sys.pRoot, nullptr);
    EXPECT_EQ(sys.pSwap, nullptr);

    // md0 can still be read here, but the call fails as a whole and leaves no root record behind,
    // so a caller never gets half a result.
    Array(1, "active=0\n");
    velmtest::LogCapture log;
    EXPECT_EQ(VELMRaidSystemGet(&sys), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x8100);
    EXPECT_TRUE(log.Contains("Failed to get information of /dev/md1"));
    EXPECT_EQ(sys.pRoot, nullptr);
}

TEST_F(RaidSystem, DiskStatusInEachSystemArray)
{
    RAID_SYSTEM_INFO sys = {};
    ASSERT_EQ(VELMRaidSystemGet(&sys), 0);
    // The result is 1 when the disk is in at least one of the arrays: sdc is missing from md1 and
    // still gives 1. The path /dev/sdb3 is looked up as the disk sdb, which finds sdb1 and sdb2.
    const struct {
        const char *disk;
        int result, root, swap;
    } cases[] = {
        {"/dev/sda", 1, RAID_DISK_IN_SYNC, RAID_DISK_IN_SYNC},
        {"/dev/sdb3", 1, RAID_DISK_FAULTY, RAID_DISK_IN_SYNC},
        {"sdc", 1, RAID_DISK_IN_SYNC, RAID_DISK_NOT_MEMBER},
        {"/dev/sdd", 0, RAID_DISK_NOT_MEMBER, RAID_DISK_NOT_MEMBER},
    };
    for (const auto &c : cases) {
        int root = 0, swap = 0;
        EXPECT_EQ(VELMRaidSystemDiskStatusDetailGet(&sys, c.disk, &root, &swap), c.result) << c.disk;
        EXPECT_EQ(root, c.root) << c.disk;
        EXPECT_EQ(swap, c.swap) << c.disk;
    }
    int root, swap;
    EXPECT_EQ(VELMRaidSystemDiskStatusDetailGet(&sys, nullptr, &root, &swap), -1);
    VELMRaidSystemFree(&sys);
    // Freeing has set both records to null. The query then fails with -1 instead of reporting that
    // the disk is no member.
    EXPECT_EQ(VELMRaidSystemDiskStatusDetailGet(&sys, "/dev/sda", &root, &swap), -1);
}

// A spare is not in sync and still healthy, so health must not be tested as "equal to in sync".
TEST(RaidDiskHealth, OnlyFaultyErrorAndAbsentAreUnhealthy)
{
    for (int status : {RAID_DISK_IN_SYNC, RAID_DISK_SPARE_SLOT, RAID_DISK_SPARE})
        EXPECT_TRUE(velm::RaidDiskStatusIsHealthy(status)) << status;
    for (int status : {RAID_DISK_FAULTY, RAID_DISK_ERROR, RAID_DISK_NOT_MEMBER})
        EXPECT_FALSE(velm::RaidDiskStatusIsHealthy(status)) << status;
}

}  // namespace
