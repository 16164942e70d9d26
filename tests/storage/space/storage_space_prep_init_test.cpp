// Partitions made for spaces through the fake sfdisk and system partitions joined to the
// system arrays through the fake mdadm: cleaning and creation by plan, the preparation of
// a new hybrid space and of its expansion, and the plans refused before any disk is touched.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../storage/space/space_prep_int.hpp"
#include "space_prep_fixture.hpp"
#include "velm/space_ops.h"

using preptest::Aligned;
using preptest::Disks;
using preptest::Items;
using preptest::kSystemArea;
using preptest::kTB;
using preptest::PlanPtr;

namespace {

// An array record with members in list order.
struct ArrayRec {
    // The pNext links and info.pDisks point into the heap buffer of members. Moving a record keeps
    // that buffer and so the chain, while a copy would still point at the buffer of its source.
    // Build records in place and do not resize members afterwards.
    RAID_INFO info{};
    std::vector<RAID_DISK> members;
    ArrayRec(int md, const std::vector<std::string> &devs) : members(devs.size())
    {
        // members already has its full size here, set in the initialiser list, so the element
        // addresses taken in the loop stay valid.
        info.mdNum = md;
        snprintf(info.szPath, sizeof(info.szPath), "/dev/md%d", md);
        for (size_t i = 0; i < devs.size(); ++i) {
            snprintf(members[i].szDevPath, sizeof(members[i].szDevPath), "%s", devs[i].c_str());
            members[i].pNext = i + 1 < devs.size() ? &members[i + 1] : nullptr;
        }
        // A record without devices gets a null disk list; the layout case with no members relies
        // on it.
        info.pDisks = members.empty() ? nullptr : &members[0];
    }
};

// A hybrid space over arrays kept by the case (records not owned by the space).
struct HybridSpace {
    // The space points into nodes, and nodes point into the vector handed to the constructor. That
    // vector must outlive the space and must not grow once the space is built, so the cases add
    // all their arrays first. At least one array is needed, because the list head is taken from
    // nodes[0].
    SPACE_INFO space{};
    std::vector<RAID_LIST> nodes;
    explicit HybridSpace(std::vector<ArrayRec> &arrays) : nodes(arrays.size())
    {
        snprintf(space.szPath, sizeof(space.szPath), "/dev/vg1");
        space.devType = SPACE_DEV_VG_PART5;
        space.spaceType = SPACE_TYPE_POOL;
        // The expansion case sends redundancy 0 in its request and still gets a tier of two disks,
        // which the planner refuses for redundancy 0; the value has to come from here.
        space.raidRedundancy = 1;
        for (size_t i = 0; i < arrays.size(); ++i) {
            nodes[i].pInfo = &arrays[i].info;
            nodes[i].pNext = i + 1 < arrays.size() ? &nodes[i + 1] : nullptr;
        }
        space.pRaidList = &nodes[0];
    }
};

class SpacePrepInit : public preptest::SpacePrep {
protected:
    // Runs one preparation and turns its C results into C++ ones. A null pPaths or pPlan is handed
    // on as a null output, so a case can also leave an output out. The path list is copied and
    // then freed here, while the plan passes to the caller's PlanPtr.
    int Init(const std::vector<std::string> &names, int devType, int redundancy, SPACE_INFO *pSpace,
             std::vector<std::string> *pPaths, PlanPtr *pPlan = nullptr, int *pLevel = nullptr)
    {
        auto disks = Disks(names);
        SPACE_DISK_INIT_REQ req = {redundancy, devType, disks.get(), 0, pSpace, nullptr, pLevel};
        PVLIB_SZLIST paths = nullptr;
        SPACE_PARTITION *plan = nullptr;
        // The capture lives only as long as this call, so its text is copied to lastLog before
        // returning and cases can print it when an assertion fails.
        velmtest::LogCapture log;
        int rc = VELMSpaceDiskInit(&req, pPaths ? &paths : nullptr, pPlan ? &plan : nullptr);
        if (pPaths)
            *pPaths = Items(paths);
        VLIBCSzListFree(paths);
        if (pPlan)
            pPlan->reset(plan);
        lastLog = log.All();
        return rc;
    }
    // Gives the path inside the sandbox, which is how the fake sfdisk sees a disk, whereas the
    // lists returned by the code under test hold plain /dev names. This overload would hide the
    // base class ones, such as the one that takes a size, hence the using declaration below it.
    std::string Disk(const std::string &name) const { return sb.Path("/dev/" + name); }
    using SpacePrep::Disk;
    std::string lastLog;  // what the last preparation logged
};

TEST_F(SpacePrepInit, NewHybridSpaceOnThreeDisks)
{
    // The smallest disk sets tier 5, which all three share. What is left on sdc and sdd, 1 TB
    // each, makes tier 6, and sdb has nothing left to give to it.
    DiskWithRoom("sdb", kTB);
    DiskWithRoom("sdc", 2 * kTB);
    DiskWithRoom("sdd", 2 * kTB);
    std::vector<std::string> paths;
    PlanPtr plan;
    ASSERT_EQ(Init({"sdb", "sdc", "sdd"}, SPACE_DEV_VG_PART5, 1, nullptr, &paths, &plan), 0) << lastLog;
    // Paths come tier by tier and, within a tier, in the order of the disks given, not disk by
    // disk.
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/sdb5", "/dev/sdc5", "/dev/sdd5", "/dev/sdc6", "/dev/sdd6"}));
    ASSERT_NE(plan, nullptr);
    const std::string tier = std::to_string(Aligned(kTB));
    // Every disk: its old partitions gone, the system partitions 1 and 2 of layout 7, the
    // extended partition over the data space, then its logical partitions.
    std::vector<std::string> want;
    // The list is compared whole and in order, so it also fixes the sequence: one disk is finished
    // with its system partitions before the next one starts.
    for (const char *d : {"sdb", "sdc", "sdd"}) {
        const std::string disk = Disk(d);
        want.insert(want.end(), {"--fast-delete -1 " + disk, "-M1 " + disk, "-M1 " + disk,
                                 "-N1 -uS -q -f -j256 -z4980480 -t83 -F " + disk,
                                 "-N2 -uS -q -f -j0 -z4194304 -t82 -F " + disk});
    }
    // The data partitions of the plan's first element are cleaned before the creation,
    // which cleans them again.
    for (int pass = 0; pass < 2; ++pass)
        for (const char *d : {"sdb", "sdc", "sdd"})
            want.insert(want.end(), {"--fast-delete 3:128 " + Disk(d), "-M1 " + Disk(d)});
    // Each disk is cleared once more right before its extended partition is made, because a
    // logical partition can only be placed inside an extended one.
    for (const char *d : {"sdb", "sdc", "sdd"}) {
        const std::string disk = Disk(d);
        // The extended partition runs from sector 9437184 towards the end of the disk, with its
        // size rounded down first to a multiple of 16065 and then to a multiple of 32. The factor
        // is 1 for sdb and 2 for the other two disks. Unlike a tier, it gives up no 16096 sectors.
        uint64_t ext = (kSystemArea + (d[2] == 'b' ? 1 : 2) * kTB - 9437184) / 16065 * 16065 / 32 * 32;
        // Partition 5 starts 16096 sectors into the extended partition, at 9437184 + 16096 =
        // 9453280.
        want.insert(want.end(), {"--fast-delete 3:128 " + disk, "-M1 " + disk,
                                 "-N3 -E -uS -q -f -j262144 -z" + std::to_string(ext) + " -tf -F " + disk,
                                 "-N5 -uS -q -f -o" + std::to_string(9437184 + 16096) + " -z" + tier + " -t83 -F " +
                                     disk});
    }
    // Creation also goes tier by tier: partition 6 is made only after partition 5 exists on all
    // three disks. It starts 16096 sectors after the end of partition 5.
    for (const char *d : {"sdc", "sdd"})
        want.push_back("-N6 -uS -q -f -o" + std::to_string(9437184 + 16096 + Aligned(kTB) + 16096) + " -z" + tier +
                       " -t83 -F " + Disk(d));
    EXPECT_EQ(SfdiskWrites(), want);
    uint64_t start = 0;
    // Reads the resulting tables back, as the commands alone do not show what the disks ended up
    // with. A partition that does not exist reads as -1.
    EXPECT_EQ(Sectors("sdb", 5), (int64_t)Aligned(kTB));
    EXPECT_EQ(Sectors("sdb", 6), -1);
    EXPECT_EQ(Sectors("sdd", 6, &start), (int64_t)Aligned(kTB));
    EXPECT_EQ(start, 9437184 + 2 * 16096 + Aligned(kTB));
    // The default model of the fixture keeps no system arrays, so mdadm has nothing to do;
    // SpacePrepSystemArrays switches that on with Model(true).
    EXPECT_TRUE(MdadmCalls().empty());
}

TEST_F(SpacePrepInit, ExpansionTakesTheSpaceLayoutAndNewTiers)
{
    for (const char *d : {"sdb", "sdc", "sdd"})
        DiskWithRoom(d, d[2] == 'b' ? kTB : 2 * kTB);
    // The path list is a required output of the preparation, as BadRequests shows, so it is taken
    // even though nothing reads it. This first run is there to write the partition tables from
    // which the layout is read below.
    std::vector<std::string> ignored;
    ASSERT_EQ(Init({"sdb", "sdc", "sdd"}, SPACE_DEV_VG_PART5, 1, nullptr, &ignored), 0) << lastLog;
    std::vector<ArrayRec> arrays;
    // Both records get their place up front, so adding the second one does not relocate the first.
    arrays.reserve(2);
    arrays.emplace_back(2, std::vector<std::string>{"/dev/sdb5", "/dev/sdc5", "/dev/sdd5"});
    arrays.emplace_back(3, std::vector<std::string>{"/dev/sdc6", "/dev/sdd6"});
    HybridSpace pool(arrays);

    SPACE_LAYOUT_PARTITION *pRows = nullptr;
    // The result is the number of rows, one for each array, with the row for partition n at index
    // n - 5. The rows come from the C heap and are released with free().
    ASSERT_EQ(VELMSpaceDiskDataPartitionLayoutGet(&pool.space, &pRows), 2);
    uint64_t start5 = 9437184 + 16096, start6 = start5 + Aligned(kTB) + 16096;
    EXPECT_EQ(pRows[0].partNo, 5);
    EXPECT_EQ(pRows[0].ullStart, start5);
    // ullEnd is inclusive, the last sector of the partition, hence the - 1 here and the matching
    // one in room7.
    EXPECT_EQ(pRows[0].ullEnd, start5 + Aligned(kTB) - 1);
    EXPECT_EQ(pRows[1].partNo, 6);
    EXPECT_EQ(pRows[1].ullSize, Aligned(kTB));
    const uint64_t end6 = pRows[1].ullEnd;
    free(pRows);

    // sde is too small for partition 6: it gets partition 5 only and, as a logical
    // partition 7 cannot follow a missing 6, no new tier.
    DiskWithRoom("sde", kTB + kTB / 2);
    // After the space's two partitions, sdf and sdg have equal room behind partition 6, enough for
    // a new tier of two disks.
    DiskWithRoom("sdf", 3 * kTB);
    DiskWithRoom("sdg", 3 * kTB);
    ClearSfdisk();
    std::vector<std::string> paths;
    PlanPtr plan;
    // The new disks must repeat partitions 5 and 6 of the space at the same starts and sizes
    // before anything new is planned, otherwise they could not serve its arrays.
    ASSERT_EQ(Init({"sde", "sdf", "sdg"}, SPACE_DEV_VG_PART5, 0, &pool.space, &paths, &plan), 0) << lastLog;
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/sde5", "/dev/sdf5", "/dev/sdg5", "/dev/sdf6", "/dev/sdg6",
                                               "/dev/sdf7", "/dev/sdg7"}));
    // end6 is the last used sector, so the free room starts at end6 + 1 and has (disk size) - end6
    // - 1 sectors.
    const uint64_t room7 = kSystemArea + 3 * kTB - end6 - 1;
    // The plan has one element per partition number, not per disk: three elements stand for the
    // seven paths above.
    std::vector<std::pair<int, uint64_t>> elements;
    for (const SPACE_PARTITION *p = plan.get(); p; p = p->pNext)
        elements.push_back({p->partNo, p->ullSize});
    EXPECT_EQ(elements, (std::vector<std::pair<int, uint64_t>>{
                            {5, Aligned(kTB)}, {6, Aligned(kTB)}, {7, Aligned(room7)}}));
    uint64_t start = 0;
    EXPECT_EQ(Sectors("sdg", 6, &start), (int64_t)Aligned(kTB));
    EXPECT_EQ(start, start6);
    EXPECT_EQ(Sectors("sdf", 7), (int64_t)Aligned(room7));
    EXPECT_EQ(Sectors("sde", 6), -1);
    // The space's own disks were not touched.
    for (const std::string &c : SfdiskWrites())
        for (const char *d : {"sdb", "sdc", "sdd"})
            EXPECT_EQ(c.find(Disk(d)), std::string::npos) << c;
}

TEST_F(SpacePrepInit, PlanBeyondPartition15TouchesNoDisk)
{
    // A space with arrays on logical partitions 5 to 15 of sdb and sdc.
    std::vector<ArrayRec> arrays;
    // Eleven arrays, md2 for partition 5 up to md12 for partition 15, take every logical number
    // the code accepts.
    arrays.reserve(11);
    for (int n = 5; n <= 15; ++n)
        arrays.emplace_back(n - 3, std::vector<std::string>{"/dev/sdb" + std::to_string(n), "/dev/sdc" + std::to_string(n)});
    for (const std::string d : {"sdb", "sdc"}) {
        DiskWithRoom(d, kTB);
        std::string table;
        // The table is written by hand in the format of the fake sfdisk. Starts advance by the
        // partition size plus the gap of 16096 sectors: partition 5 starts at 9453280 and
        // partition 6 at 9453280 + 4194304 + 16096 = 13663680. Ends are inclusive.
        uint64_t start = 9437184 + 16096;
        for (int n = 5; n <= 15; ++n, start += 4194304 + 16096) {
            char line[128];
            snprintf(line, sizeof(line), "/dev/%s%d   %12llu %12llu %12llu  fd  x\n", d.c_str(), n,
                     (unsigned long long)start, (unsigned long long)(start + 4194304 - 1), 4194304ULL);
            table += line;
        }
        sb.Write("/.fake/sfdisk/" + d, table);
    }
    HybridSpace pool(arrays);
    // Each new disk has far more room than partitions 5 to 15 use, so the planner wants to put the
    // rest into another tier, which would be number 16.
    DiskWithRoom("sdd", 2 * kTB);
    DiskWithRoom("sde", 2 * kTB);
    std::vector<std::string> paths;
    EXPECT_EQ(Init({"sdd", "sde"}, SPACE_DEV_VG_PART5, 0, &pool.space, &paths), -1);
    EXPECT_NE(lastLog.find("Bad partition number: 16"), std::string::npos) << lastLog;
    EXPECT_TRUE(SfdiskWrites().empty());
    EXPECT_TRUE(MdadmCalls().empty());
    EXPECT_TRUE(paths.empty());
    // The creation itself refuses such a plan the same way.
    PlanPtr plan(velm::SpacePartitionNew(5, 1000));
    // The first element is valid and only the second is not. As still nothing is written, the
    // numbers of the whole plan must be checked before the first disk is worked on.
    VLIBCSzListPush(&plan->pDisks, "sdd");
    SPACE_PARTITION *p16 = velm::SpacePartitionNew(16, 1000);
    VLIBCSzListPush(&p16->pDisks, "sdd");
    VELMSpacePartitionListPush(&plan.get()->pNext, p16);
    EXPECT_EQ(VELMSpaceDiskDataPartitionCreate(SPACE_DATA_PART_LOGICAL, plan.get()), -1);
    EXPECT_TRUE(SfdiskWrites().empty());
}

TEST_F(SpacePrepInit, LayoutOfASpaceRefusesWhatItCannotPlace)
{
    velmtest::LogCapture log;
    // Zeroed, the record has a null array list, which is an error and not a layout of zero rows.
    SPACE_INFO none{};
    strcpy(none.szPath, "/dev/vg9");
    SPACE_LAYOUT_PARTITION *rows = nullptr;
    EXPECT_EQ(VELMSpaceDiskDataPartitionLayoutGet(&none, &rows), -1);
    EXPECT_TRUE(log.Contains("Space '/dev/vg9' has no RAID"));
    EXPECT_EQ(VELMSpaceDiskDataPartitionLayoutGet(nullptr, &rows), -1);
    DiskWithRoom("sdb", kTB);
    // The table holds partitions 4 and 7 but no 5, so each case below fails at a different step: a
    // number below 5, a number beyond the rows, a partition missing on the disk, and an array
    // without a member to read from.
    sb.Write("/.fake/sfdisk/sdb", "/dev/sdb4 100 199 100 fd x\n/dev/sdb7 200 299 100 fd x\n");
    const struct {
        std::vector<std::string> members;
        const char *message;
    } cases[] = {
        {{"/dev/sdb4"}, "Bad partition number: 4"},
        {{"/dev/sdb7"}, "Bad partition number: 7"},  // row 2 of a space with one array
        {{"/dev/sdb5"}, "Failed to get partition '/dev/sdb5' size"},
        {{}, "Failed to get disk path ''"},
    };
    for (const auto &c : cases) {
        std::vector<ArrayRec> arrays;
        arrays.emplace_back(2, c.members);
        HybridSpace pool(arrays);
        // Cleared for each case, so that a message left by an earlier case cannot satisfy the
        // check.
        log.Clear();
        EXPECT_EQ(VELMSpaceDiskDataPartitionLayoutGet(&pool.space, &rows), -1) << c.message;
        EXPECT_TRUE(log.Contains(c.message)) << log.All();
        // A failure leaves the output null, so the caller has nothing to free.
        EXPECT_EQ(rows, nullptr);
    }
    // Two arrays on partition 5: the second row would stay empty.
    sb.Write("/.fake/sfdisk/sdb", "/dev/sdb5 100 199 100 fd x\n");
    // Both arrays lead to index 5 - 5 = 0. Each number is valid by itself, so the duplicate has to
    // be detected.
    std::vector<ArrayRec> twice;
    twice.reserve(2);
    twice.emplace_back(2, std::vector<std::string>{"/dev/sdb5"});
    twice.emplace_back(3, std::vector<std::string>{"/dev/sdb5"});
    HybridSpace doubled(twice);
    log.Clear();
    EXPECT_EQ(VELMSpaceDiskDataPartitionLayoutGet(&doubled.space, &rows), -1);
    EXPECT_TRUE(log.Contains("Bad partition number: 5"));
}

TEST_F(SpacePrepInit, CleanAndCreateByType)
{
    for (const char *d : {"sdb", "sdc"})
        DiskWithRoom(d, kTB);
    auto disks = Disks({"sdb", "sdc"});
    ASSERT_EQ(VELMSpaceDiskSysPartitionCreateJoin(disks.get()), 0);
    // Two elements with the same partition number and one disk each, the first named without /dev/
    // and the second with it. Both forms must be accepted.
    PlanPtr plan(velm::SpacePartitionNew(3, kTB));
    VLIBCSzListPush(&plan->pDisks, "sdb");
    SPACE_PARTITION *second = velm::SpacePartitionNew(3, kTB);
    VLIBCSzListPush(&second->pDisks, "/dev/sdc");
    VELMSpacePartitionListPush(&plan.get()->pNext, second);
    ClearSfdisk();
    ASSERT_EQ(VELMSpaceDiskDataPartitionClean(plan.get()), 0);
    // Cleaning works on the first element of the plan only: sdc, in the second, gets no command.
    // Creation walks through all elements, as the loop below shows for both disks.
    EXPECT_EQ(SfdiskWrites(), (std::vector<std::string>{"--fast-delete 3:128 " + Disk("sdb"), "-M1 " + Disk("sdb")}));
    ASSERT_EQ(VELMSpaceDiskDataPartitionCreate(SPACE_DATA_PART_PRIMARY, plan.get()), 0);
    for (const char *d : {"sdb", "sdc"}) {
        uint64_t start = 0;
        // A primary data partition starts at sector 9437184 and reaches the end of the disk,
        // without the rounding that the logical ones get.
        EXPECT_EQ(Sectors(d, 3, &start), (int64_t)(kSystemArea + kTB - 9437184)) << d;
        EXPECT_EQ(start, 9437184u);
    }
    ClearSfdisk();
    // Whole disks need no data partition, and type 0 asks for none. Both succeed without a command
    // instead of failing.
    EXPECT_EQ(VELMSpaceDiskDataPartitionCreate(SPACE_DATA_PART_WHOLE, plan.get()), 0);
    EXPECT_EQ(VELMSpaceDiskDataPartitionCreate(0, plan.get()), 0);
    EXPECT_TRUE(SfdiskWrites().empty());
    // Reset before each call, so that the code read afterwards can only come from that call.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceDiskDataPartitionCreate(SPACE_DATA_PART_PRIMARY, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceDiskDataPartitionClean(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // A disk that cannot be partitioned fails the creation.
    VLIBCSzListPush(&second->pDisks, "sdz");
    EXPECT_EQ(VELMSpaceDiskDataPartitionCreate(SPACE_DATA_PART_PRIMARY, plan.get()), -1);
}

TEST_F(SpacePrepInit, SystemDiskKeepsItsPartitionsOnModelsWithoutRaid)
{
    for (const char *d : {"sda", "sdb", "sdaa"})
        DiskWithRoom(d, kTB);
    auto disks = Disks({"sda", "/dev/sdb"});
    // The join succeeds although sda is skipped: leaving the system disk alone is not an error.
    // Its partition 1 still reads as missing, while sdb gets both system partitions.
    ASSERT_EQ(VELMSpaceDiskSysPartitionCreateJoin(disks.get()), 0);
    EXPECT_EQ(Sectors("sda", 1), -1);
    EXPECT_EQ(Sectors("sdb", 1), 4980480);
    EXPECT_EQ(Sectors("sdb", 2), 4194304);
    // Whole disk names are compared: sdaa is not the system disk sda.
    ASSERT_EQ(SpaceDiskSysPartitionCreateOnly("/dev/sdaa"), 0);
    EXPECT_EQ(Sectors("sdaa", 1), 4980480);
    EXPECT_EQ(SpaceDiskSysPartitionCreateOnly(nullptr), -1);
    EXPECT_EQ(VELMSpaceDiskSysPartitionCreateJoin(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

class SpacePrepSystemArrays : public preptest::SpacePrep {
protected:
    void SetUp() override
    {
        SpacePrep::SetUp();
        Model(true);
        // Decides which disks join md1. Counting sda as 1, the list leaves out 4, which is sdd, so
        // the join case expects sdc2 and sde2 in md1 but no sdd2.
        sb.Write("/etc/velminfo.conf", "swap_disks=\"1 2 3 5\"\n");
        // sde starts in md0 only and sdb in both arrays, which gives the join case one partly
        // joined and one fully joined disk.
        Healthy(0, 1, {"sda1", "sdb1", "sde1"});
        Healthy(1, 1, {"sda2", "sdb2"});
        for (const char *d : {"sda", "sdb", "sdc", "sdd", "sde", "sdi"})
            DiskWithRoom(d, kTB);
    }
    // Writes each member as path:status:slot and sorts the result, so that the cases do not depend
    // on the order in which members are listed. An array that cannot be read gives an empty list.
    std::vector<std::string> Members(int md) const
    {
        auto info = Info("/dev/md" + std::to_string(md));
        std::vector<std::string> out;
        for (const RAID_DISK *d = info ? info->pDisks : nullptr; d; d = d->pNext)
            out.push_back(std::string(d->szDevPath) + ":" + std::to_string(d->status) + ":" + std::to_string(d->slot));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(SpacePrepSystemArrays, NewDisksJoinAndPartlyJoinedDisksRejoin)
{
    auto disks = Disks({"sdc", "sdd", "sde", "sdb"});
    ASSERT_EQ(VELMSpaceDiskSysPartitionCreateJoin(disks.get()), 0);
    // Both arrays are grown before any partition is added, then the disks follow in the order
    // given. sde lacks only md1 and gets a single add; sdb is in both and gets none.
    EXPECT_EQ(MdadmCalls(), (std::vector<std::string>{"--grow /dev/md0 -n 4", "--grow /dev/md1 -n 4",
                                                      "/dev/md0 -a /dev/sdc1", "/dev/md1 -a /dev/sdc2",
                                                      "/dev/md0 -a /dev/sdd1", "/dev/md1 -a /dev/sde2"}));
    // The next read of the arrays sees the members the fake was asked to add.
    EXPECT_EQ(Members(0), (std::vector<std::string>{"/dev/sda1:1:0", "/dev/sdb1:1:1", "/dev/sdc1:1:3",
                                                    "/dev/sdd1:16:-1", "/dev/sde1:1:2"}));
    EXPECT_EQ(Members(1), (std::vector<std::string>{"/dev/sda2:1:0", "/dev/sdb2:1:1", "/dev/sdc2:1:2",
                                                    "/dev/sde2:1:3"}));
    EXPECT_EQ(Info("/dev/md0")->raidDisks, 4);
    // Only the new disks were partitioned; the members kept theirs.
    for (const std::string &c : SfdiskWrites()) {
        EXPECT_EQ(c.find(sb.Path("/dev/sde")), std::string::npos) << c;
        EXPECT_EQ(c.find(sb.Path("/dev/sdb")), std::string::npos) << c;
    }
    EXPECT_EQ(Sectors("sdc", 1), 4980480);
    // sdd gets partition 2 as well, although it does not join md1: the layout is the same on each
    // new disk.
    EXPECT_EQ(Sectors("sdd", 2), 4194304);
}

TEST_F(SpacePrepSystemArrays, OtherDisksAreRefusedUntouched)
{
    velmtest::LogCapture log;
    auto usb = Disks({"sdi"});
    EXPECT_EQ(VELMSpaceDiskSysPartitionCreateJoin(usb.get()), -1);
    EXPECT_TRUE(log.Contains("Bad disk type: 'sdi'"));
    EXPECT_TRUE(SfdiskWrites().empty());
    // Without the system arrays nothing is done.
    unlink(sb.Path("/simmd/md1").c_str());
    auto disks = Disks({"sdc"});
    EXPECT_EQ(VELMSpaceDiskSysPartitionCreateJoin(disks.get()), -1);
    EXPECT_TRUE(log.Contains("Failed to get system RAID info"));
    EXPECT_TRUE(SfdiskWrites().empty());
}

TEST_F(SpacePrepSystemArrays, BuildDiskInitTakesTheSpaceRedundancy)
{
    Model(true);
    // The record has no arrays, so there is no layout to repeat and numbering begins at 5. The
    // redundancy of 1 it carries allows a tier on two disks.
    SPACE_INFO space{};
    space.spaceType = SPACE_TYPE_POOL;
    space.devType = SPACE_DEV_VG_PART5;
    space.raidRedundancy = 1;
    auto disks = Disks({"sdc", "sdd"});
    PVLIB_SZLIST paths = nullptr;
    ASSERT_EQ(VELMSpaceBuildDiskInit(&space, disks.get(), nullptr, &paths), 0);
    EXPECT_EQ(Items(paths), (std::vector<std::string>{"/dev/sdc5", "/dev/sdd5"}));
    VLIBCSzListFree(paths);
    // Logical partitions of a model that keeps its system on RAID are RAID members.
    uint64_t start = 0;
    unsigned type = 0;
    EXPECT_GT(RCPartitionConfigs(5, "sdc", &start, &type), 0);
    // The same kind of partition is created with type 83 in the first case of the other fixture,
    // where the model keeps no system arrays.
    EXPECT_EQ(type, 0xFDu);

    // An array template gives the level of primary partitions.
    RAID_INFO raid{};
    // With a level of its own, the template replaces the redundancy of the space; the partition
    // made is the primary number 3.
    raid.mdNum = 5;
    raid.level = RAID_LEVEL_1;
    space.devType = SPACE_DEV_MD;
    space.spaceType = SPACE_TYPE_VOLUME;
    paths = nullptr;
    ASSERT_EQ(VELMSpaceBuildDiskInit(&space, disks.get(), &raid, &paths), 0);
    EXPECT_EQ(Items(paths), (std::vector<std::string>{"/dev/sdc3", "/dev/sdd3"}));
    VLIBCSzListFree(paths);

    space.spaceType = 0;  // nothing to prepare
    // A value that is not null shows that the output is overwritten even when there is nothing to
    // do. It must never reach the list free function.
    paths = (PVLIB_SZLIST)1;
    ASSERT_EQ(VELMSpaceBuildDiskInit(&space, disks.get(), &raid, &paths), 0);
    EXPECT_EQ(paths, nullptr);
    // The space, the disks and the path output are required. The array template is not, as the
    // first call above passes null for it.
    EXPECT_EQ(VELMSpaceBuildDiskInit(nullptr, disks.get(), &raid, &paths), -1);
    EXPECT_EQ(VELMSpaceBuildDiskInit(&space, nullptr, &raid, &paths), -1);
    EXPECT_EQ(VELMSpaceBuildDiskInit(&space, disks.get(), &raid, nullptr), -1);
    // A hybrid space of two disks without redundancy cannot be planned.
    space.spaceType = SPACE_TYPE_POOL;
    space.devType = SPACE_DEV_VG_PART5;
    space.raidRedundancy = 0;
    ClearSfdisk();
    EXPECT_EQ(VELMSpaceBuildDiskInit(&space, disks.get(), nullptr, &paths), -1);
    EXPECT_TRUE(SfdiskWrites().empty());
}

// A disk that serves a running array or a volume group is not repartitioned, whatever the
// caller checked; one whose use cannot be read is not either.
TEST_F(SpacePrepSystemArrays, BuildDiskInitRefusesADiskInUse)
{
    SPACE_INFO space{};
    space.spaceType = SPACE_TYPE_VOLUME;
    space.devType = SPACE_DEV_MD;
    RAID_INFO raid{};
    raid.level = RAID_LEVEL_1;
    // md2 makes sdc a disk in use through its third partition, and the fake pvs reports sdd3 as a
    // volume of vg7. The two disks are thus refused by two separate checks.
    Healthy(2, 1, {"sdc3", "sdi3"});
    fakes.Install("/sbin/pvs", {{"*", "  /dev/sdd3|vg7|VG-7|1\n", 0, ""}});
    for (const char *disk : {"sdc", "sdd"}) {  // a member of md2, a PV of vg7
        // Each list pairs the disk in use with sde, and neither may be written to: the refusal has
        // to come before work on the list starts.
        auto disks = Disks({"sde", disk});
        PVLIB_SZLIST paths = nullptr;
        ClearSfdisk();
        fakes.ClearCalls(raidtest::kMdadm);
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSpaceBuildDiskInit(&space, disks.get(), &raid, &paths), -1) << disk;
        EXPECT_EQ(VLIBCErrGet(), VELM_ERR_DISK_IN_USE) << disk;
        EXPECT_EQ(paths, nullptr);
        EXPECT_TRUE(SfdiskWrites().empty()) << disk;
        EXPECT_TRUE(MdadmCalls().empty()) << disk;
    }
    // Now pvs exits with 5 and prints nothing. Empty output must not be read as "no volume on this
    // disk" when the command failed.
    fakes.Install("/sbin/pvs", {{"*", "", 5, ""}});
    auto free = Disks({"sdd"});
    PVLIB_SZLIST paths = nullptr;
    ClearSfdisk();
    EXPECT_EQ(VELMSpaceBuildDiskInit(&space, free.get(), &raid, &paths), -1);
    EXPECT_TRUE(SfdiskWrites().empty());
    // The members of a running array that cannot be listed leave no disk free.
    fakes.Install("/sbin/pvs");
    // Hides the sysfs directory of md2 while the array still runs. The error must differ from
    // VELM_ERR_DISK_IN_USE, since the use of the disk is unknown, not established.
    std::filesystem::rename(sb.Path("/sys/block/md2/md"), sb.Path("/sys/block/md2/md.aside"));
    auto member = Disks({"sdc"});
    EXPECT_EQ(VELMSpaceBuildDiskInit(&space, member.get(), &raid, &paths), -1);
    EXPECT_NE(VLIBCErrGet(), VELM_ERR_DISK_IN_USE);
    EXPECT_TRUE(SfdiskWrites().empty());
    std::filesystem::rename(sb.Path("/sys/block/md2/md.aside"), sb.Path("/sys/block/md2/md"));
    fakes.Install("/sbin/pvs");
    // The same disk list that was refused while pvs failed now passes, so the refusal came from
    // the failed query and not from the disk.
    ASSERT_EQ(VELMSpaceBuildDiskInit(&space, free.get(), &raid, &paths), 0);
    EXPECT_EQ(Items(paths), std::vector<std::string>{"/dev/sdd3"});
    VLIBCSzListFree(paths);
}

TEST_F(SpacePrepInit, BadRequests)
{
    DiskWithRoom("sdb", kTB);
    auto disks = Disks({"sdb"});
    SPACE_DISK_INIT_REQ req = {1, SPACE_DEV_VG_PART5, disks.get(), 0, nullptr, nullptr, nullptr};
    velmtest::LogCapture log;
    // The request itself is complete; only the output for the paths is missing, and that alone is
    // refused.
    EXPECT_EQ(VELMSpaceDiskInit(&req, nullptr, nullptr), -1);
    EXPECT_TRUE(log.Contains("Bad parameters: no disk"));
    PVLIB_SZLIST paths = nullptr;
    EXPECT_EQ(VELMSpaceDiskInit(nullptr, &paths, nullptr), -1);
    // A disk without room for a tier: nothing planned, nothing touched.
    Disk("sdc", kSystemArea + 1000);
    auto small = Disks({"sdc"});
    req.pDisks = small.get();
    EXPECT_EQ(VELMSpaceDiskInit(&req, &paths, nullptr), -1);
    EXPECT_EQ(paths, nullptr);
    EXPECT_TRUE(SfdiskWrites().empty());
}

}  // namespace
