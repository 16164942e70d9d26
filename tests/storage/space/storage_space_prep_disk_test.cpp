// Disk preparation for spaces on disk images: reserved areas and disk sizes, the data
// partition type and plan (new spaces, expansions), the partitions made through the fake
// sfdisk, the system partitions joined to the system arrays through the fake mdadm.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../../storage/space/space_prep_int.hpp"
#include "space_prep_fixture.hpp"

using preptest::Aligned;
using preptest::Disks;
using preptest::Items;
using preptest::kSystemArea;
using preptest::kTB;
using preptest::PlanPtr;

namespace {

class SpacePrepSizes : public preptest::SpacePrep {};

TEST_F(SpacePrepSizes, ReservedSizeByFlagsAndLayout)
{
    // The request takes the version by pointer, so that null can mean "ask the system"; each case
    // therefore needs a variable to point at.
    int v1 = 1, v2 = 2, v6 = 6, v7 = 7, v0 = 0, v3 = 3;
    struct Case {
        int flags;
        uint64_t size;
        int *version;
        uint64_t want;
    } cases[] = {
        {SPACE_RESERVED_SYSTEM, 0, &v1, 2634660},
        {SPACE_RESERVED_SYSTEM, 0, &v2, 6281415},
        {SPACE_RESERVED_SYSTEM, 0, &v6, 9430155},
        {SPACE_RESERVED_SYSTEM, 0, &v7, 9437184},
        {SPACE_RESERVED_SYSTEM, 0, &v0, 9437184},
        {SPACE_RESERVED_SYSTEM, 0, &v3, 9437184},
        {SPACE_RESERVED_SYSTEM, 0, nullptr, 9437184},  // no disk tells otherwise: layout 7
        {SPACE_RESERVED_TIER, 0, nullptr, 16096},
        {SPACE_RESERVED_ALIGN, 100, nullptr, 4},
        {SPACE_RESERVED_ALIGN, 96, nullptr, 0},
        {SPACE_RESERVED_SYSTEM | SPACE_RESERVED_TIER | SPACE_RESERVED_ALIGN, 33, &v1, 2634660 + 16096 + 1},
        {0, 0, nullptr, 0},
    };
    // The flags add up. The align part is what the size leaves over a multiple of 32 sectors: 100
    // gives 4, 96 gives 0 and 33 gives 1, so the combined case expects 2634660 + 16096 + 1.
    for (const Case &c : cases) {
        SPACE_RESERVED_REQ req = {c.flags, c.size, c.version};
        EXPECT_EQ(VELMSpaceDiskReservedSizeGet(&req), c.want) << c.flags << " " << c.size;
    }
    velmtest::LogCapture log;
    // An align request needs a size to take the remainder of. Size 0 is refused with the result 0,
    // which is also the valid answer for no flags, so only the log tells the two apart.
    SPACE_RESERVED_REQ noSize = {SPACE_RESERVED_ALIGN, 0, nullptr};
    EXPECT_EQ(VELMSpaceDiskReservedSizeGet(&noSize), 0u);
    EXPECT_EQ(VELMSpaceDiskReservedSizeGet(nullptr), 0u);
    EXPECT_TRUE(log.Contains("Bad parameters"));
}

TEST_F(SpacePrepSizes, UnreadableLayoutFailsReservedSizeAndDiskSizes)
{
    DiskWithRoom("sdb", kTB);
    // md0's member folder cannot be listed: the system's layout cannot be told.
    sb.Mkdir("/sys/block/md0");
    // The link names itself, so opening it fails with a loop error whatever rights the test runs
    // with; taking away permissions would not stop root.
    ASSERT_EQ(symlink("md", sb.Path("/sys/block/md0/md").c_str()), 0);
    velmtest::LogCapture log;
    // The align part alone would be 1000 % 32 = 8. The expected 0 shows that a failed layout
    // lookup drops the whole sum instead of returning the parts already known.
    SPACE_RESERVED_REQ req = {SPACE_RESERVED_SYSTEM | SPACE_RESERVED_ALIGN, 1000, nullptr};
    EXPECT_EQ(VELMSpaceDiskReservedSizeGet(&req), 0u);
    EXPECT_TRUE(log.Contains("Failed to get layout partition"));

    // The fields in order: redundancy, device type, disks, whether to take the layout from the
    // disks, the space to expand, the array, the RAID level. With the fourth at 0 the plan has to
    // ask the system for its layout, which is what fails here.
    SPACE_DISK_INIT_REQ init = {1, SPACE_DEV_VG_PART5, nullptr, 0, nullptr, nullptr, nullptr};
    auto disks = Disks({"sdb"});
    init.pDisks = disks.get();
    SPACE_PARTITION *pPlan = nullptr;
    int type = 0;
    EXPECT_EQ(VELMSpaceDiskDataPartitionPlan(&init, &pPlan, &type), -1);
    EXPECT_EQ(pPlan, nullptr);
}

TEST_F(SpacePrepSizes, MinimalMemberSizeCountsTheSystemArea)
{
    RAID_INFO md2{}, md101{};
    md2.mdNum = 2;
    strcpy(md2.szPath, "/dev/md2");
    md2.ullComponentSize = 4000ULL << 30;
    md101.mdNum = 101;
    strcpy(md101.szPath, "/dev/md101");
    // The component size is 4 GiB larger than md2's on purpose: the layout 7 system area is
    // 9437184 * 512 bytes = 4.5 GiB, so md2 still needs the larger disk once that area is counted.
    md101.ullComponentSize = 4004ULL << 30;
    // The list is built from its tail, because each node needs the address of the next one.
    RAID_LIST second = {&md101, nullptr, 0};
    RAID_LIST first = {&md2, &second, 1};
    SPACE_INFO space{};
    space.devType = SPACE_DEV_MD_MIXED;
    space.spaceType = SPACE_TYPE_VOLUME;
    space.pRaidList = &first;
    int v1 = 1;
    SPACE_MINIMAL_SIZE_REQ req = {&space, "/dev/md2", &v1};
    uint64_t bytes = 0;
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), 0);
    EXPECT_EQ(bytes, (4000ULL << 30) + 65536 + 2634660ULL * 512);
    req.pLayoutVersion = nullptr;  // the system's layout: 7 when no disk tells otherwise
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), 0);
    EXPECT_EQ(bytes, (4000ULL << 30) + 65536 + 9437184ULL * 512);
    // md2 needs 4000 + 4.5 GiB and md101 needs 4004 GiB, each plus 65536 bytes, so md101 wins by
    // half a GiB. Comparing bare component sizes would pick md2 instead.
    req.szRaidPath = nullptr;  // the smallest need over all arrays: md101 has no system area
    ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), 0);
    EXPECT_EQ(bytes, (4004ULL << 30) + 65536);
    // The system's layout cannot be read: no size, never one without the system area.
    sb.Mkdir("/sys/block/md0");
    ASSERT_EQ(symlink("md", sb.Path("/sys/block/md0/md").c_str()), 0);
    velmtest::LogCapture log;
    bytes = 1;
    // The path is still null, so both arrays are looked at. md101 could be answered without a
    // layout, but md2 could not, and that one failure fails the call.
    EXPECT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), -1);
    EXPECT_TRUE(log.Contains("Failed to get reserved size of layout"));
}

TEST_F(SpacePrepSizes, DiskSizesUsableAndUnallocated)
{
    // The 7 odd sectors show the rounding: the usable size goes down to a multiple of 32, while
    // the full size keeps them.
    Disk("sdb", kSystemArea + 1000 * 32 + 7);
    Disk("sdc", kSystemArea - 64);  // smaller than the system area: no room, never a wrapped one
    auto disks = Disks({"sdb", "/dev/sdc"});
    SPACE_DISK_SIZE *pSizes = nullptr;
    ASSERT_EQ(VELMSpaceDiskSizeEnum(disks.get(), 7, &pSizes), 2);
    EXPECT_STREQ(pSizes[0].szPath, "sdb");
    EXPECT_EQ(pSizes[0].ullSize, kSystemArea + 32007);
    EXPECT_EQ(pSizes[0].ullUsable, kSystemArea + 32000);
    EXPECT_EQ(pSizes[0].ullUnalloc, 32000u);
    EXPECT_STREQ(pSizes[1].szPath, "/dev/sdc");
    EXPECT_EQ(pSizes[1].ullUnalloc, 0u);
    free(pSizes);

    pSizes = nullptr;
    ASSERT_EQ(VELMSpaceDiskSizeEnum(disks.get(), 1, &pSizes), 2);
    // Only the system area differs from the call before. The difference is not rounded again, so
    // the unallocated size need not be a multiple of 32.
    EXPECT_EQ(pSizes[0].ullUnalloc, kSystemArea + 32000 - 2634660);
    // The result must point to null: an array given is never overwritten.
    EXPECT_EQ(VELMSpaceDiskSizeEnum(disks.get(), 7, &pSizes), -1);
    free(pSizes);
}

TEST_F(SpacePrepSizes, DiskSizeFailuresAndLongPaths)
{
    velmtest::LogCapture log;
    DiskWithRoom("sdb", kTB);
    SPACE_DISK_SIZE *pSizes = nullptr;
    // The first disk is fine and the second is missing: one failure fails the whole list, and the
    // entry already measured is not handed out.
    auto missing = Disks({"sdb", "sdz"});
    EXPECT_EQ(VELMSpaceDiskSizeEnum(missing.get(), 7, &pSizes), -1);
    EXPECT_TRUE(log.Contains("failed to get disk 'sdz' size"));
    EXPECT_EQ(pSizes, nullptr);
    // A path that does not fit the 32-byte field is refused, never cut to another disk.
    auto longPath = Disks({"/dev/disk/by-id/ata-0123456789abcdef"});
    EXPECT_EQ(VELMSpaceDiskSizeEnum(longPath.get(), 7, &pSizes), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSpaceDiskSizeEnum(nullptr, 7, &pSizes), -1);
    EXPECT_EQ(VELMSpaceDiskSizeEnum(missing.get(), 7, nullptr), -1);
    EXPECT_EQ(pSizes, nullptr);
    // A disk that exists but reports no sectors is an error, unlike a disk that is merely smaller
    // than the system area, which is listed with nothing unallocated.
    Disk("sdc", 0);  // an empty bay
    auto empty = Disks({"sdc"});
    EXPECT_EQ(VELMSpaceDiskSizeEnum(empty.get(), 7, &pSizes), -1);
}

TEST_F(SpacePrepSizes, HighAvailabilityKeepsASmallerSize)
{
    DiskWithRoom("sdb", kTB);
    DiskWithRoom("sdc", kTB);
    const uint64_t whole = kSystemArea + kTB;
    // The library answers for partition size 0 of sdb; a larger answer for sdc is ignored.
    HaRunning("sdb/0=" + std::to_string(whole - 6400) + ",sdc/0=" + std::to_string(whole + 6400) +
              ",sdb/2=5");
    velmtest::LogCapture log;
    auto disks = Disks({"sdb", "sdc"});
    SPACE_DISK_SIZE *pSizes = nullptr;
    ASSERT_EQ(VELMSpaceDiskSizeEnum(disks.get(), 7, &pSizes), 2);
    EXPECT_EQ(pSizes[0].ullSize, whole - 6400);
    EXPECT_EQ(pSizes[1].ullSize, whole);
    EXPECT_TRUE(log.Contains("Change the ullDiskSize from " + std::to_string(whole) + " => " +
                             std::to_string(whole - 6400) + "."));
    free(pSizes);
    // Off: the disk's own size.
    sb.Write("/tmp/.ha.not.running", "");
    // The running marker has to go as well as the other one being written. The size returning to
    // the full value shows that the smaller answer is applied only while the service runs.
    unlink(sb.Path("/tmp/.ha.running").c_str());
    pSizes = nullptr;
    ASSERT_EQ(VELMSpaceDiskSizeEnum(disks.get(), 7, &pSizes), 2);
    EXPECT_EQ(pSizes[0].ullSize, whole);
    free(pSizes);
}

TEST_F(SpacePrepSizes, DeviceSizeThroughTheBlockRequests)
{
    Disk("sdb", 123456);
    EXPECT_EQ(SpaceDevSizeGet("/dev/sdb"), 123456u);
    // Sizes are in whole sectors of 512 bytes, so 511 bytes count as 0, the same result as for a
    // missing device or a null path.
    sb.Write("/dev/sdc", std::string(511, 'x'));  // less than a sector
    EXPECT_EQ(SpaceDevSizeGet("/dev/sdc"), 0u);
    EXPECT_EQ(SpaceDevSizeGet("/dev/sdz"), 0u);
    EXPECT_EQ(SpaceDevSizeGet(nullptr), 0u);
}

TEST(SpacePrepType, DataPartitionTypeByDeviceType)
{
    // The two numbers sit on either side of the limit: in a mixed space array 100 still uses a
    // partition, and 101 is the first on whole disks.
    RAID_INFO low{}, high{};
    low.mdNum = 100;
    high.mdNum = 101;
    struct Case {
        int devType;
        const RAID_INFO *raid;
        int want;
    } cases[] = {
        {SPACE_DEV_VG_PART5, nullptr, SPACE_DATA_PART_LOGICAL},
        {SPACE_DEV_MD, nullptr, SPACE_DATA_PART_PRIMARY},
        {SPACE_DEV_DISK, nullptr, SPACE_DATA_PART_PRIMARY},
        {SPACE_DEV_MD_ABOVE100, nullptr, SPACE_DATA_PART_WHOLE},
        {SPACE_DEV_MD_MIXED, &low, SPACE_DATA_PART_PRIMARY},
        {SPACE_DEV_MD_MIXED, &high, SPACE_DATA_PART_WHOLE},
        {SPACE_DEV_VG_PART3, nullptr, SPACE_DATA_PART_PRIMARY},
        {0, nullptr, SPACE_DATA_PART_PRIMARY},
        {99, nullptr, SPACE_DATA_PART_PRIMARY},
    };
    for (const Case &c : cases) {
        // A value that no case expects, so a call that returns 0 without setting the type is
        // caught.
        int type = -5;
        EXPECT_EQ(VELMSpaceDiskDataPartitionTypeGet(c.devType, c.raid, &type), 0) << c.devType;
        EXPECT_EQ(type, c.want) << c.devType;
    }
    velmtest::LogCapture log;
    int type = -5;
    EXPECT_EQ(VELMSpaceDiskDataPartitionTypeGet(SPACE_DEV_MD_MIXED, nullptr, &type), -1);
    EXPECT_TRUE(log.Contains("Failed to decide data partition layout type: errno=no RAID info"));
    EXPECT_EQ(VELMSpaceDiskDataPartitionTypeGet(SPACE_DEV_MD, &low, nullptr), -1);
    // Neither failed call may touch the output, so the starting value is still there.
    EXPECT_EQ(type, -5);
}

// Plans of new spaces over disk images.
class SpacePrepPlan : public preptest::SpacePrep {
protected:
    // Returns the partition type, or -1 on failure, so a test checks both in one comparison. The
    // old plan is freed on every call. The disk list dies on return while the plan is read later,
    // so the plan must hold its own disk names.
    int Plan(const std::vector<std::string> &names, int devType, int redundancy, int *pLevel, PlanPtr &plan,
             RAID_INFO *pRaid = nullptr)
    {
        auto disks = Disks(names);
        SPACE_DISK_INIT_REQ req = {redundancy, devType, disks.get(), 0, nullptr, pRaid, pLevel};
        SPACE_PARTITION *p = nullptr;
        int type = 0;
        int rc = VELMSpaceDiskDataPartitionPlan(&req, &p, &type);
        plan.reset(p);
        return rc == 0 ? type : -1;
    }
    // Writes each entry as number:size, then its disks, then a semicolon, as in "5:100 sda sdb;",
    // so one string comparison covers order, sizes and members.
    static std::string Show(const SPACE_PARTITION *p)
    {
        std::string out;
        for (; p; p = p->pNext) {
            out += std::to_string(p->partNo) + ":" + std::to_string(p->ullSize);
            for (const std::string &d : Items(p->pDisks))
                out += " " + d;
            out += ";";
        }
        return out;
    }
};

TEST_F(SpacePrepPlan, NewHybridSpaceTiers)
{
    DiskWithRoom("sda", kTB);
    DiskWithRoom("sdb", 2 * kTB);
    DiskWithRoom("sdc", 2 * kTB);
    PlanPtr plan;
    ASSERT_EQ(Plan({"sda", "sdb", "sdc"}, SPACE_DEV_VG_PART5, 1, nullptr, plan), SPACE_DATA_PART_LOGICAL);
    // The smallest disk sets the first tier, 1 TB on all three. The terabyte left on sdb and sdc
    // makes partition 6, since two disks are enough for redundancy 1.
    EXPECT_EQ(Show(plan.get()), "5:" + std::to_string(Aligned(kTB)) + " sda sdb sdc;6:" +
                                    std::to_string(Aligned(kTB)) + " sdb sdc;");
    // Two disks with redundancy 0 cannot be planned.
    velmtest::LogCapture log;
    EXPECT_EQ(Plan({"sda", "sdb"}, SPACE_DEV_VG_PART5, 0, nullptr, plan), -1);
    EXPECT_TRUE(log.Contains("redundant disk count (0) should be 1 or 2"));
    EXPECT_TRUE(log.Contains("failed to decide partition layout: 2"));
}

TEST_F(SpacePrepPlan, PrimaryAndWholeDiskPlans)
{
    DiskWithRoom("sda", kTB);
    DiskWithRoom("sdb", 2 * kTB);
    int raid1 = RAID_LEVEL_1, raid0 = RAID_LEVEL_0, linear = RAID_LEVEL_LINEAR;
    PlanPtr plan;
    ASSERT_EQ(Plan({"sda", "sdb"}, SPACE_DEV_MD, 0, &raid1, plan), SPACE_DATA_PART_PRIMARY);
    // A mirror can use only what its smallest member has, so both disks share one entry of 1 TB.
    EXPECT_EQ(Show(plan.get()), "3:" + std::to_string(kTB) + " sda sdb;");
    // RAID 0 and linear arrays: each disk its own room.
    for (int *level : {&raid0, &linear}) {
        ASSERT_EQ(Plan({"sda", "sdb"}, SPACE_DEV_MD, 0, level, plan), SPACE_DATA_PART_PRIMARY);
        EXPECT_EQ(Show(plan.get()), "3:" + std::to_string(kTB) + " sda;3:" + std::to_string(2 * kTB) + " sdb;");
    }
    // Arrays above 100 are built on whole disks: the smaller disk's whole size.
    ASSERT_EQ(Plan({"sda", "sdb"}, SPACE_DEV_MD_ABOVE100, 0, &raid1, plan), SPACE_DATA_PART_WHOLE);
    // The number -1 stands for the whole disk. No system area is taken off, hence kSystemArea +
    // kTB.
    EXPECT_EQ(Show(plan.get()), "-1:" + std::to_string(kSystemArea + kTB) + " sda sdb;");
    RAID_INFO md101{};
    md101.mdNum = 101;
    // The type is mixed, so the array number decides: 101 gives whole disks. The level still
    // decides the grouping, with one entry per disk for RAID 0.
    ASSERT_EQ(Plan({"sda", "sdb"}, SPACE_DEV_MD_MIXED, 0, &raid0, plan, &md101), SPACE_DATA_PART_WHOLE);
    EXPECT_EQ(Show(plan.get()), "-1:" + std::to_string(kTB) + " sda;-1:" + std::to_string(2 * kTB) + " sdb;");

    velmtest::LogCapture log;
    EXPECT_EQ(Plan({"sda", "sdb"}, SPACE_DEV_MD, 0, nullptr, plan), -1);  // no level
    // Exactly the size of the system area, so no sector is left for data and there is no smallest
    // size to plan with.
    Disk("sdc", kSystemArea);
    EXPECT_EQ(Plan({"sdc"}, SPACE_DEV_MD, 0, &raid1, plan), -1);
    EXPECT_TRUE(log.Contains("failed to get smallest size of disks"));
    EXPECT_EQ(Plan({}, SPACE_DEV_MD, 0, &raid1, plan), -1);
    EXPECT_EQ(VELMSpaceDiskDataPartitionPlan(nullptr, nullptr, nullptr), -1);
}

TEST_F(SpacePrepPlan, LayoutOfTheDisksWhenAsked)
{
    // sdb carries a version 1 layout: its system area is that version's.
    DiskWithRoom("sdb", kTB);
    int v1 = 1;
    // Puts a real version 1 layout on the disk, which the plan can then read back because the
    // request's fourth field is 1.
    ASSERT_EQ(VELMPartitionCreate("sdb", PARTITION_CREATE_SYSTEM, &v1), 0);
    auto disks = Disks({"sdb"});
    int raid1 = RAID_LEVEL_1;
    SPACE_DISK_INIT_REQ req = {0, SPACE_DEV_MD, disks.get(), 1, nullptr, nullptr, &raid1};
    SPACE_PARTITION *p = nullptr;
    int type = 0;
    ASSERT_EQ(VELMSpaceDiskDataPartitionPlan(&req, &p, &type), 0);
    PlanPtr plan(p);
    // The version 1 area is 9437184 - 2634660 = 6802524 sectors smaller than that of layout 7, and
    // the partition gains exactly that much over kTB.
    EXPECT_EQ(p->ullSize, kSystemArea + kTB - 2634660);
    // Disks of different layouts are not planned together.
    DiskWithRoom("sdc", kTB);
    int v7 = 7;
    ASSERT_EQ(VELMPartitionCreate("sdc", PARTITION_CREATE_SYSTEM, &v7), 0);
    auto mixed = Disks({"sdb", "sdc"});
    req.pDisks = mixed.get();
    // The first plan already belongs to the smart pointer; clearing the raw one lets the check
    // below show that the failed call returned nothing.
    p = nullptr;
    EXPECT_EQ(VELMSpaceDiskDataPartitionPlan(&req, &p, &type), -1);
    EXPECT_EQ(p, nullptr);
}

TEST_F(SpacePrepPlan, PathsOfAPlan)
{
    PlanPtr plan(velm::SpacePartitionNew(5, 100));
    VLIBCSzListPush(&plan->pDisks, "sda");
    VLIBCSzListPush(&plan->pDisks, "/dev/sdb");
    SPACE_PARTITION *whole = velm::SpacePartitionNew(SPACE_PART_WHOLE_DISK, 100);
    VLIBCSzListPush(&whole->pDisks, "/dev/sdc");
    // The entry joins the plan's list and is freed with it. The raw pointer stays usable for the
    // changes below as long as the plan lives.
    VELMSpacePartitionListPush(&plan.get()->pNext, whole);
    auto list = Disks({});
    // The call takes the list's address and may replace the list, so a raw pointer is needed; the
    // test then owns it and frees it at the end.
    PVLIB_SZLIST l = list.release();
    ASSERT_EQ(VELMSpacePartitionDump2List(plan.get(), &l), 0);
    // Names with and without /dev/ give the same form, and the whole-disk entry gets no number
    // behind its path.
    EXPECT_EQ(Items(l), (std::vector<std::string>{"/dev/sda5", "/dev/sdb5", "/dev/sdc"}));
    // A partition path longer than its 15 bytes is refused, never cut.
    VLIBCSzListReset(l);
    VLIBCSzListPush(&whole->pDisks, "/dev/sdaaaaaaaaa");
    EXPECT_EQ(VELMSpacePartitionDump2List(plan.get(), &l), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // With a real number the same entry now yields partition paths. The list keeps /dev/sdc first,
    // so after the overlong name is removed, sdaa is last and its path ends in both digits.
    whole->partNo = 15;
    VLIBCSzListRemove(whole->pDisks, 1);
    VLIBCSzListPush(&whole->pDisks, "sdaa");
    VLIBCSzListReset(l);
    ASSERT_EQ(VELMSpacePartitionDump2List(plan.get(), &l), 0);
    EXPECT_EQ(Items(l).back(), "/dev/sdaa15");
    EXPECT_EQ(VELMSpacePartitionDump2List(nullptr, &l), -1);
    EXPECT_EQ(VELMSpacePartitionDump2List(plan.get(), nullptr), -1);
    VLIBCSzListFree(l);
}

}  // namespace
