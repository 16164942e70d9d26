// The tiers of logical partitions of hybrid spaces, planned over disk rooms given in
// sectors: how many tiers, their numbers and sizes and which disks each takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../storage/space/space_prep_int.hpp"
#include "sandbox.hpp"
#include "velm/space_prep.h"
#include "vlib/error.h"

namespace {

constexpr uint64_t kTB = 1000000000000ULL / 512;  // sectors of 1 TB
constexpr uint64_t kGiB = 0x200000;               // sectors of 1 GiB

// The aligned size of a tier cut from `room` sectors.
uint64_t Aligned(uint64_t room)
{
    // Rounds down to a multiple of 16065, then of 32, and takes off 16096. For 1 GiB: 2097152
    // becomes 2088450, then 2088448, then 2072352. The subtraction is unsigned and unchecked, so
    // use it only for rooms that keep more than 16096 sectors after rounding.
    return room / 16065 * 16065 / 32 * 32 - 16096;
}

SPACE_DISK_SIZE Disk(const char *name, uint64_t room)
{
    SPACE_DISK_SIZE d{};
    snprintf(d.szPath, sizeof(d.szPath), "%s", name);
    // The room is given directly, and the disk is 0x900000 sectors larger. A disk with room 0
    // therefore still has a size, which the smallest-room case makes use of.
    d.ullUnalloc = room;
    d.ullSize = room + 0x900000;
    d.ullUsable = d.ullSize;
    return d;
}

struct Tier {
    int partNo;
    uint64_t size;
    std::vector<std::string> disks;
    // Disks are compared in order, so a tier with the right disks in another order does not match.
    bool operator==(const Tier &o) const { return partNo == o.partNo && size == o.size && disks == o.disks; }
};

// Lets gtest print a tier as number, size and disks when a comparison fails. It has to stay in the
// namespace of Tier to be found.
std::ostream &operator<<(std::ostream &os, const Tier &t)
{
    os << "{" << t.partNo << ", " << t.size << ",";
    for (const std::string &d : t.disks)
        os << " " << d;
    return os << "}";
}

// Copies numbers, sizes and names out of the plan, so the result stays valid after the plan is
// freed. Each element must have a disk list, which may be empty.
std::vector<Tier> Tiers(const SPACE_PARTITION *pPlan)
{
    std::vector<Tier> out;
    for (const SPACE_PARTITION *p = pPlan; p; p = p->pNext) {
        Tier t{p->partNo, p->ullSize, {}};
        for (int i = 0; i < p->pDisks->nItem; ++i)
            t.disks.push_back(VLIBCSzListGet(p->pDisks, i));
        out.push_back(t);
    }
    return out;
}

struct PlanCase {
    const char *name;
    int start;
    int redundancy;
    std::vector<SPACE_DISK_SIZE> spaceDisks;
    std::vector<SPACE_DISK_SIZE> newDisks;
    std::vector<Tier> want;
};

TEST(SpacePrepTiers, TiersOverDiskRooms)
{
    const uint64_t T = kTB;
    // A tier takes the smallest room among the disks with at least 1 GiB left. That raw room, not
    // the aligned size, is then subtracted from each: with T and T + kGiB - 1 the second disk
    // keeps kGiB - 1 and drops out. Redundancy 1 needs two disks for a tier and redundancy 2 needs
    // four. If only one disk has room at all, it gets a single partition under neither limit, so
    // kGiB / 2 is enough there.
    const std::vector<PlanCase> cases = {
        {"1 and 2 TB, redundancy 1: one tier, the larger disk left alone with room", 5, 1, {},
         {Disk("sda", T), Disk("sdb", 2 * T)}, {{5, Aligned(T), {"sda", "sdb"}}}},
        {"1, 2 and 2 TB: tier 5 on all three, tier 6 on the two larger", 5, 1, {},
         {Disk("sda", T), Disk("sdb", 2 * T), Disk("sdc", 2 * T)},
         {{5, Aligned(T), {"sda", "sdb", "sdc"}}, {6, Aligned(T), {"sdb", "sdc"}}}},
        {"redundancy 2 and three disks: nothing", 5, 2, {},
         {Disk("sda", T), Disk("sdb", T), Disk("sdc", T)}, {}},
        {"redundancy 2: each tier needs four disks", 5, 2, {},
         {Disk("sda", T), Disk("sdb", 2 * T), Disk("sdc", 2 * T), Disk("sdd", 2 * T), Disk("sde", 2 * T)},
         {{5, Aligned(T), {"sda", "sdb", "sdc", "sdd", "sde"}}, {6, Aligned(T), {"sdb", "sdc", "sdd", "sde"}}}},
        {"redundancy 2, four disks of which one runs out first", 5, 2, {},
         {Disk("sda", T), Disk("sdb", 2 * T), Disk("sdc", 2 * T), Disk("sdd", 2 * T)},
         {{5, Aligned(T), {"sda", "sdb", "sdc", "sdd"}}}},
        {"less than 1 GiB left takes part in no further tier", 5, 1, {},
         {Disk("sda", T), Disk("sdb", T + kGiB - 1), Disk("sdc", 2 * T)},
         {{5, Aligned(T), {"sda", "sdb", "sdc"}}}},
        {"exactly 1 GiB left still takes part", 5, 1, {},
         {Disk("sda", T), Disk("sdb", T + kGiB - 1 + 1), Disk("sdc", T + kGiB + 1)},
         {{5, Aligned(T), {"sda", "sdb", "sdc"}}, {6, Aligned(kGiB), {"sdb", "sdc"}}}},
        {"a disk with less than 1 GiB of room from the start", 5, 1, {},
         {Disk("sda", kGiB - 1), Disk("sdb", T), Disk("sdc", T)}, {{5, Aligned(T), {"sdb", "sdc"}}}},
        {"a single disk gets one partition whatever the redundancy", 5, 0, {}, {Disk("sdb", 3 * T)},
         {{5, Aligned(3 * T), {"sdb"}}}},
        {"a single disk with redundancy 2", 5, 2, {}, {Disk("sdb", kGiB / 2)}, {{5, Aligned(kGiB / 2), {"sdb"}}}},
        {"a single disk too small for the reserve plans nothing", 5, 1, {}, {Disk("sdb", 32128)}, {}},
        {"one cylinder of room is less than the reserve", 5, 1, {}, {Disk("sdb", 16065 + 100)}, {}},
        {"disks without room are not counted", 5, 1, {},
         {Disk("sda", 0), Disk("sdb", 2 * T), Disk("sdc", 0)}, {{5, Aligned(2 * T), {"sdb"}}}},
        {"no disk with room", 5, 1, {}, {Disk("sda", 0), Disk("sdb", 0)}, {}},
        {"space disks come before new disks, numbers from the start given", 7, 1,
         {Disk("sda", T), Disk("sdb", 0)}, {Disk("sdc", 2 * T), Disk("sdd", 3 * T)},
         {{7, Aligned(T), {"sda", "sdc", "sdd"}}, {8, Aligned(T), {"sdc", "sdd"}}}},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The request points at these copies, so whatever planning does to the records does not
        // reach the table of cases.
        std::vector<SPACE_DISK_SIZE> olds = c.spaceDisks, news = c.newDisks;
        SPACE_PARTITION *pPlan = nullptr;
        SPACE_LOGICAL_PLAN_REQ req = {c.start, c.redundancy, (int)olds.size(), (int)news.size(),
                                      olds.empty() ? nullptr : olds.data(), news.empty() ? nullptr : news.data(),
                                      &pPlan, 7};
        // A case without tiers also returns 0: finding nothing to plan is a success with a null
        // plan, unlike a bad request.
        ASSERT_EQ(SpaceDiskLogicalPartitionPlan(&req), 0);
        EXPECT_EQ(Tiers(pPlan), c.want);
        VELMSpacePartitionListFree(pPlan);
    }
}

TEST(SpacePrepTiers, TiersAreAppendedToWhatThePlanHolds)
{
    // An element already in the plan, here without disks, must be kept unchanged, with the new
    // tier behind it. The new number, 6, comes from the request.
    SPACE_PARTITION *pPlan = velm::SpacePartitionNew(5, 1000);
    ASSERT_NE(pPlan, nullptr);
    std::vector<SPACE_DISK_SIZE> news = {Disk("sdc", kTB), Disk("sdd", kTB)};
    SPACE_LOGICAL_PLAN_REQ req = {6, 1, 0, 2, nullptr, news.data(), &pPlan, 7};
    ASSERT_EQ(SpaceDiskLogicalPartitionPlan(&req), 0);
    std::vector<Tier> want = {{5, 1000, {}}, {6, Aligned(kTB), {"sdc", "sdd"}}};
    EXPECT_EQ(Tiers(pPlan), want);
    VELMSpacePartitionListFree(pPlan);
}

TEST(SpacePrepTiers, BadRequestsAndRedundancies)
{
    velmtest::LogCapture log;
    std::vector<SPACE_DISK_SIZE> news = {Disk("sda", kTB), Disk("sdb", kTB)};
    SPACE_PARTITION *pPlan = nullptr;
    // Two disks with a redundancy outside 1 and 2 are an error, and the plan stays null.
    // Redundancy 0 passes only for a single disk, as the table above shows.
    SPACE_LOGICAL_PLAN_REQ req = {5, 3, 0, 2, nullptr, news.data(), &pPlan, 7};
    EXPECT_EQ(SpaceDiskLogicalPartitionPlan(&req), -1);
    EXPECT_TRUE(log.Contains("redundant disk count (3) should be 1 or 2"));
    EXPECT_TRUE(log.Contains("No redundant disk specified"));
    EXPECT_EQ(pPlan, nullptr);
    req.redundancy = 0;
    EXPECT_EQ(SpaceDiskLogicalPartitionPlan(&req), -1);

    // One fault in each: start number 0, a negative count of space disks, a negative count of new
    // disks, no output, and a count of one space disk with a null array.
    const SPACE_LOGICAL_PLAN_REQ bad[] = {
        {0, 1, 0, 2, nullptr, news.data(), &pPlan, 7},
        {5, 1, -1, 2, nullptr, news.data(), &pPlan, 7},
        {5, 1, 0, -2, nullptr, news.data(), &pPlan, 7},
        {5, 1, 0, 2, nullptr, news.data(), nullptr, 7},
        {5, 1, 1, 2, nullptr, news.data(), &pPlan, 7},
    };
    for (const SPACE_LOGICAL_PLAN_REQ &b : bad) {
        log.Clear();
        EXPECT_EQ(SpaceDiskLogicalPartitionPlan(&b), -1);
        EXPECT_TRUE(log.Contains("Bad parameters"));
    }
    EXPECT_EQ(SpaceDiskLogicalPartitionPlan(nullptr), -1);
    EXPECT_EQ(pPlan, nullptr);
}

TEST(SpacePrepTiers, AlignmentAndSmallestRoom)
{
    // 1606505 is cut to 1606500, then to 1606496, and loses the reserve of 16096, which leaves
    // 1590400.
    EXPECT_EQ(SpaceDiskPartitionSizeAlign(16065 * 100 + 5, 16096), (16065 * 100) / 32 * 32 - 16096);
    EXPECT_EQ(SpaceDiskPartitionSizeAlign(16065 * 32, 0), 16065u * 32);
    EXPECT_EQ(SpaceDiskPartitionSizeAlign(16064, 0), 0u);
    // At or below the reserve nothing is left, never a wrapped size.
    EXPECT_EQ(SpaceDiskPartitionSizeAlign(16065, 16064), 0u);
    // Two units are 32130, rounded down to 32128. That equals the reserve, so the result is 0; the
    // line before tests the same edge with one unit.
    EXPECT_EQ(SpaceDiskPartitionSizeAlign(16065 * 2, 16065 * 2 / 32 * 32), 0u);

    // sda has no room and must not count, or the smallest would be 0.
    std::vector<SPACE_DISK_SIZE> disks = {Disk("sda", 0), Disk("sdb", 500), Disk("sdc", 300), Disk("sdd", 400)};
    EXPECT_EQ(SpaceDiskSmallestUnallocGet(SPACE_DATA_PART_LOGICAL, disks.data(), 4), 300u);
    EXPECT_EQ(SpaceDiskSmallestUnallocGet(SPACE_DATA_PART_PRIMARY, disks.data(), 4), 300u);
    // For whole disks the size is compared instead of the room. sda would win with 0x900000, but
    // it is left out here too because it has no room.
    EXPECT_EQ(SpaceDiskSmallestUnallocGet(SPACE_DATA_PART_WHOLE, disks.data(), 4), 300u + 0x900000);
    EXPECT_EQ(SpaceDiskSmallestUnallocGet(0, disks.data(), 4), 0u);
    // With a count of 1 only sda is looked at, so no disk with room remains and the answer is 0.
    EXPECT_EQ(SpaceDiskSmallestUnallocGet(SPACE_DATA_PART_LOGICAL, disks.data(), 1), 0u);
    EXPECT_EQ(SpaceDiskSmallestUnallocGet(SPACE_DATA_PART_LOGICAL, nullptr, 4), 0u);

    SPACE_DISK_SIZE out[4] = {};
    // Copying starts at index 1 of out and skips sda. The result is the number of records copied,
    // 3, and not the next free index, so sdd lands in out[3].
    EXPECT_EQ(SpaceDiskSizeCopyNonEmpty(out, 1, disks.data(), 4), 3);
    EXPECT_STREQ(out[1].szPath, "sdb");
    EXPECT_STREQ(out[3].szPath, "sdd");
}

TEST(SpacePrepTiers, PartitionListsJoin)
{
    SPACE_PARTITION *a = VELMSpacePartitionListAlloc();
    SPACE_PARTITION *b = VELMSpacePartitionListAlloc();
    SPACE_PARTITION *c = VELMSpacePartitionListAlloc();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->pDisks->nItem, 0);
    a->partNo = 5, b->partNo = 6, c->partNo = 7;
    // Joined first, so that the later push of b has to carry c along. A push that cut or replaced
    // pNext would lose partition 7.
    VELMSpacePartitionListPush(&b, c);  // b, c
    SPACE_PARTITION *plan = nullptr;
    VELMSpacePartitionListPush(&plan, a);
    VELMSpacePartitionListPush(&plan, b);  // the pushed plan with what follows it
    std::vector<int> numbers;
    for (SPACE_PARTITION *p = plan; p; p = p->pNext)
        numbers.push_back(p->partNo);
    EXPECT_EQ(numbers, (std::vector<int>{5, 6, 7}));
    // A null list or a null element is ignored. a is still part of plan here, so the single free
    // below releases all three.
    VELMSpacePartitionListPush(nullptr, a);
    VELMSpacePartitionListPush(&plan, nullptr);
    VELMSpacePartitionListFree(plan);
    VELMSpacePartitionListFree(nullptr);
}

}  // namespace
