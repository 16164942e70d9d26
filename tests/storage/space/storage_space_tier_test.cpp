// What the space operations take from the free names and the disk preparation: the array
// paths of new tiers, the system area in the minimal size of a member.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "../raid/raid_fixture.hpp"
#include "velm/space_ops.h"

using velmtest::LogCapture;

namespace {

// Checks which array names the tier planning hands out and how much the system area adds to the
// minimal size of a member. NewTiers simulates md2 and md3, reads them back into a space record
// and plans an expansion over hand-made partitions; Text turns the resulting actions into lines
// that can be compared whole. The last test needs no sandbox and works on a bare record.
class NewTiers : public raidtest::RaidTest {
protected:
    void SetUp() override
    {
        raidtest::RaidTest::SetUp();
        Healthy(2, 1, {"sda5", "sdb5"});
        Healthy(3, 1, {"sda6", "sdb6"});
        space = VELMSpaceInfoAlloc();
        strcpy(space->szPath, "/dev/vg1/lv");
        space->devType = SPACE_DEV_VG_PART5;
        space->raidRedundancy = 1;
        for (int md : {2, 3}) {
            RAID_INFO *info = nullptr;
            ASSERT_EQ(VELMRaidInfoGet(("/dev/md" + std::to_string(md)).c_str(), &info), 1);
            VELMRaidListPush(&space->pRaidList, info);
        }
    }
    void TearDown() override
    {
        VELMSpaceInfoListFree(space);
        // The partitions are freed through parts and not through pNext, so one that is chained
        // behind another is still freed just once.
        for (SPACE_PARTITION *p : parts) {
            VLIBCSzListFree(p->pDisks);
            free(p);
        }
        raidtest::RaidTest::TearDown();
    }
    SPACE_PARTITION *Part(int no, std::vector<const char *> disks, SPACE_PARTITION *next = nullptr)
    {
        SPACE_PARTITION *p = (SPACE_PARTITION *)calloc(1, sizeof(SPACE_PARTITION));
        p->partNo = no;
        p->ullSize = 777;
        p->pDisks = VLIBCSzListAlloc(128);
        for (const char *d : disks)
            VLIBCSzListPush(&p->pDisks, d);
        p->pNext = next;
        parts.push_back(p);
        return p;
    }
    // A line reads action, array path, level, members, so one comparison covers the number and
    // order of the actions as well.
    static std::vector<std::string> Text(const SPACE_RAID_ACTION *list)
    {
        std::vector<std::string> out;
        for (const SPACE_RAID_ACTION *a = list; a; a = a->pNext) {
            std::string line = std::to_string(a->action) + " " + a->szRaidPath + " " + std::to_string(a->level);
            for (int i = 0; i < a->pDevices->nItem; ++i)
                line += std::string(" ") + VLIBCSzListGet(a->pDevices, i);
            out.push_back(line);
        }
        return out;
    }
    SPACE_INFO *space = nullptr;
    std::vector<SPACE_PARTITION *> parts;
};

TEST_F(NewTiers, EachNewTierGetsItsOwnFreeArray)
{
    // Tier 7 of three disks (RAID 5), tier 8 of two (RAID 1): md4 and md5, both free now.
    SPACE_PARTITION *plan = Part(7, {"/dev/sdc", "/dev/sdd", "/dev/sde"}, Part(8, {"/dev/sdc", "/dev/sdd"}));
    SPACE_RAID_ACTION *out = nullptr;
    // md4 does not exist yet when the second tier is decided, so its name has to be passed over
    // although the system still shows it as free. The disks gain the tier number as their
    // partition: sdc becomes sdc7 and then sdc8.
    ASSERT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, space, plan, &out), 0);
    EXPECT_EQ(Text(out), (std::vector<std::string>{"1 /dev/md4 4 /dev/sdc7 /dev/sdd7 /dev/sde7",
                                                   "1 /dev/md5 2 /dev/sdc8 /dev/sdd8"}));
    EXPECT_EQ(out->ullSize, 777u);
    VELMSpaceRaidActionFree(out);

    // Redundancy 2: RAID 6 from four disks.
    space->raidRedundancy = 2;
    // The first plan created nothing, so md4 is handed out again.
    plan = Part(7, {"/dev/sdc", "/dev/sdd", "/dev/sde", "/dev/sdf"});
    ASSERT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, space, plan, &out), 0);
    EXPECT_EQ(Text(out), std::vector<std::string>{"1 /dev/md4 8 /dev/sdc7 /dev/sdd7 /dev/sde7 /dev/sdf7"});
    VELMSpaceRaidActionFree(out);
}

TEST(MinimalSizeSystemArea, ArraysUpTo99AddTheSystemAreaOfTheLayout)
{
    RAID_INFO *r = VELMRaidInfoAlloc();
    strcpy(r->szPath, "/dev/md2");
    r->ullComponentSize = 1000000;
    SPACE_INFO *s = VELMSpaceInfoAlloc();
    s->devType = SPACE_DEV_MD;
    s->spaceType = SPACE_TYPE_VOLUME;
    VELMRaidListPush(&s->pRaidList, r);
    const struct {
        int version;
        uint64_t area;
    } cases[] = {{1, 2634660}, {2, 6281415}, {6, 9430155}, {7, 9437184}, {0, 9437184}};
    for (const auto &c : cases) {
        int version = c.version;
        SPACE_MINIMAL_SIZE_REQ req = {s, nullptr, &version};
        uint64_t bytes = 0;
        ASSERT_EQ(VELMSpaceMinimalDiskSizeGet(&req, &bytes), 0) << c.version;
        // The areas are in sectors: version 1 gives 1000000 + 65536 + 2634660 * 512 = 1350011456
        // bytes. Version 0 gets the same area as version 7.
        EXPECT_EQ(bytes, 1000000 + 65536 + c.area * 512) << c.version;
    }
    VELMSpaceInfoListFree(s);
}

}  // namespace
