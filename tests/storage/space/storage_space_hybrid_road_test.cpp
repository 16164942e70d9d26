// The road of a new hybrid space and its first expansion through the stateful fakes: three
// disks with 1, 2 and 2 TB of room partitioned, their arrays created, the super blocks built
// from the creation request and written, the space map dumped; then a fourth disk: its
// plan, the array actions and whether the space can take it.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "space_block_image.hpp"
#include "space_prep_fixture.hpp"
#include "velm/space_ops.h"

using preptest::Disks;
using preptest::Items;
using preptest::kTB;

namespace {

// Starts each test with a machine that already runs md0 and md1 on sda, so the new space takes md2
// and md3 and the array list holds arrays that are not part of it.
class HybridRoad : public preptest::SpacePrep {
protected:
    void SetUp() override
    {
        preptest::SpacePrep::SetUp();
        Model(true);
        sb.Write("/etc/velminfo.conf", "swap_disks=\"1 2 3 4 5\"\n");
        DiskWithRoom("sda", kTB);
        Healthy(0, 1, {"sda1"});
        Healthy(1, 1, {"sda2"});
        // No replies are given here, so no volume group is described until the test installs the
        // fake again with some.
        fakes.Install("/sbin/vgs");
    }
    void TearDown() override
    {
        VELMSpaceInfoListFree(spaces);
        preptest::SpacePrep::TearDown();
    }
    // Every listed member is an active device, as raidDevices is their count. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void Create(const char *md, RAID_LEVEL_BIT level, const std::vector<std::string> &members)
    {
        auto list = Disks(members);
        RAID_CREATE_PARAM p;
        memset(&p, 0, sizeof(p));
        p.szPath = md;
        p.level = level;
        p.raidDevices = (int)members.size();
        p.pMembers = list.get();
        ASSERT_EQ(VELMRaidCreate(&p), 0) << md;
    }
    // The UUIDs are not known in advance, so the expected texts are built from what the arrays
    // report. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    std::string UUID(const char *md) const
    {
        char uuid[64] = {};
        EXPECT_EQ(VELMRaidUUIDGet(md, uuid, sizeof(uuid)), 1) << md;
        return uuid;
    }
    // Filled by the test and freed in TearDown, so it is released even when an ASSERT ends the
    // test early.
    SPACE_INFO *spaces = nullptr;
};

TEST_F(HybridRoad, NewSpaceThenAFourthDisk)
{
    DiskWithRoom("sdb", kTB);
    DiskWithRoom("sdc", 2 * kTB);
    DiskWithRoom("sdd", 2 * kTB);
    auto disks = Disks({"/dev/sdb", "/dev/sdc", "/dev/sdd"});
    // One disk of redundancy is asked for. The fifth field, null here, is the existing space; the
    // expansion below passes one.
    SPACE_DISK_INIT_REQ init = {1, SPACE_DEV_VG_PART5, disks.get(), 0, nullptr, nullptr, nullptr};
    PVLIB_SZLIST paths = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&init, &paths, nullptr), 0);
    // Partition 5 takes the 1 TB that all three disks have. The two larger disks have 2 - 1 = 1 TB
    // left, which becomes partition 6. The paths come tier by tier, not disk by disk.
    EXPECT_EQ(Items(paths), (std::vector<std::string>{"/dev/sdb5", "/dev/sdc5", "/dev/sdd5", "/dev/sdc6", "/dev/sdd6"}));

    // One array per tier, the group over both (as LVM reports it), the blocks of the request.
    Create("/dev/md2", RAID_LEVEL_5, {"/dev/sdb5", "/dev/sdc5", "/dev/sdd5"});
    // Only two disks reach the second tier, so a mirror gives it the same redundancy of one disk.
    Create("/dev/md3", RAID_LEVEL_1, {"/dev/sdc6", "/dev/sdd6"});
    // The group's size fits the arrays: about 2 TB from the RAID 5 of three 1 TB partitions plus 1
    // TB from the mirror. The volume lv fills it, so 0 bytes are free.
    fakes.Install("/sbin/vgs", {{"*vg_name,vg_uuid*", "  vg1|Vg1-Uuid|2999995858944B|0B|4194304B\n", 0, ""},
                                {"*pv_name */dev/vg1", "  /dev/md2\n  /dev/md3\n", 0, ""},
                                {"*/dev/vg1 -o lv_name*", "  lv|LvU|2999995858944\n", 0, ""}});
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    ASSERT_NE(block, nullptr);
    SPACE_BLOCK_INIT req;
    // Fields not set below stay zero or null.
    memset(&req, 0, sizeof(req));
    req.mode = SPACE_BLOCK_FROM_REQUEST;
    req.spaceType = SPACE_TYPE_VOLUME;
    strcpy(req.szReference, "/volume1");
    ASSERT_EQ(VELMSpaceReuseIdGet(req.szReuseSpaceId, sizeof(req.szReuseSpaceId)), 0);
    req.cacheState = VELM_BLOCK_CACHE_NONE;
    req.hasLVM = 1;
    strcpy(req.szVGPath, "/dev/vg1");
    strcpy(req.szVGUUID, "Vg1-Uuid");
    // One physical volume for each of the two arrays.
    req.designedPVCount = 2;
    auto arrays = Disks({"/dev/md2", "/dev/md3"});
    req.pRaidPaths = arrays.get();
    req.pDisks = disks.get();
    ASSERT_EQ(VELMSpaceBlockInit(&req, block), 0);
    // The list names five partitions, yet the block is looked for below on the three whole disks
    // that hold them.
    ASSERT_EQ(VELMSpaceDiskBlockSet(paths, block), 0);
    VELMSpaceBlockFree(block);
    VLIBCSzListFree(paths);

    const std::string md2 = UUID("/dev/md2"), md3 = UUID("/dev/md3");
    // The expected block is put together separately from the library's own block, so the
    // comparison covers its layout byte for byte. The UUIDs follow the order of pRaidPaths.
    spacetest::V5 want;
    want.reference = "/volume1";
    want.reuseId = "reuse_1";
    want.hasLVM = 1;
    want.vgPath = "/dev/vg1";
    want.vgUUID = "Vg1-Uuid";
    want.designedPVs = 2;
    want.uuids = {md2, md3};
    for (const char *d : {"/dev/sdb", "/dev/sdc", "/dev/sdd"}) {
        std::string img;
        FILE *fp = fopen(sb.Path(d).c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        img.resize(want.Bytes().size());
        // The block is read from the whole disk at byte 20480, not from the start of a partition.
        fseek(fp, 20480, SEEK_SET);
        ASSERT_EQ(fread(&img[0], 1, img.size(), fp), img.size());
        fclose(fp);
        EXPECT_EQ(img, want.Bytes()) << d;
    }

    // The arrays stand in the order of the array list (md0, md3, md2, md1: later arrays go
    // right after its head).
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    // The text is compared exactly, tabs and line ends included; only the two UUIDs are filled in
    // from the arrays.
    EXPECT_EQ(sb.Read("/tmp/space/space_mapping.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<spaces>\n"
              "\t<space path=\"/dev/vg1/lv\" reference=\"/volume1\" >\n"
              "\t\t<device>\n"
              "\t\t\t<lvm path=\"/dev/vg1\" uuid=\"Vg1-Uuid\" designed_pv_counts=\"2\" status=\"normal\" "
              "total_size=\"2999995858944\" free_size=\"0\" pe_size=\"4194304\">\n"
              "\t\t\t\t<raids>\n"
              "\t\t\t\t\t<raid path=\"/dev/md3\" uuid=\"" + md3 + "\" level=\"raid1\" version=\"1.2\">\n"
              "\t\t\t\t\t</raid>\n"
              "\t\t\t\t\t<raid path=\"/dev/md2\" uuid=\"" + md2 + "\" level=\"raid5\" version=\"1.2\">\n"
              "\t\t\t\t\t</raid>\n"
              "\t\t\t\t</raids>\n"
              "\t\t\t</lvm>\n"
              "\t\t</device>\n"
              "\t\t<reference>\n"
              "\t\t\t<volumes>\n"
              "\t\t\t\t<volume path=\"/volume1\" dev_path=\"/dev/vg1/lv\">\n"
              "\t\t\t\t</volume>\n"
              "\t\t\t</volumes>\n"
              "\t\t</reference>\n"
              "\t</space>\n"
              "</spaces>\n");
    // The reuse id from the creation request shows up under the path of the logical volume, with
    // an empty description.
    EXPECT_EQ(sb.Read("/tmp/space/space_meta.status"),
              "[/dev/vg1/lv]\n\t desc=\"\"\n\t reuse_space_id=\"reuse_1\"\n");
    // The dump also leaves one copy in the history folder. Its name is taken from the listing, and
    // unlike the map above it lists the disks.
    std::vector<std::string> history = sb.List("/etc/space");
    ASSERT_EQ(history.size(), 1u);
    std::string copy = sb.Read("/etc/space/" + history[0]);
    size_t members = 0;
    // Each search starts one character past the last match, otherwise it would find the same one
    // for ever.
    for (size_t at = copy.find("<disk status=\"normal\""); at != std::string::npos;
         at = copy.find("<disk status=\"normal\"", at + 1))
        ++members;
    // Three members in md2 and two in md3 make 5.
    EXPECT_EQ(members, 5u) << copy;

    // A fourth disk of 2 TB: both tiers, no room for a new one.
    DiskWithRoom("sde", 2 * kTB);
    SPACE_FILTER filter;
    memset(&filter, 0, sizeof(filter));
    filter.szReference = "/volume1";
    // The space is read back through the enumeration, so the expansion works on what the map and
    // the arrays say and not on the values of the request.
    ASSERT_EQ(VELMSpaceInfoEnum(&filter, &spaces), 1);
    SPACE_INFO *space = spaces;
    EXPECT_EQ(space->devType, SPACE_DEV_VG_PART5);
    EXPECT_EQ(space->raidRedundancy, 1);
    auto fourth = Disks({"/dev/sde"});
    // Redundancy and device type come from the space itself, so that the new partitions fit its
    // tiers.
    SPACE_DISK_INIT_REQ grow = {space->raidRedundancy, space->devType, fourth.get(), 0, space, nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    int type = 0;
    ASSERT_EQ(VELMSpaceDiskDataPartitionPlan(&grow, &plan, &type), 0);
    std::vector<std::string> tiers;
    for (SPACE_PARTITION *p = plan; p; p = p->pNext)
        tiers.push_back(std::to_string(p->partNo) + ":" + preptest::Items(p->pDisks)[0]);
    // The 2 TB split as before: 1 TB for partition 5 to match md2 and 1 TB for partition 6 to
    // match md3.
    EXPECT_EQ(tiers, (std::vector<std::string>{"5:/dev/sde", "6:/dev/sde"}));
    SPACE_RAID_ACTION *actions = nullptr;
    ASSERT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, space, plan, &actions), 0);
    // Each action is written as its number, its array and the first of its devices, so sdc6 stands
    // for the present members of md3.
    std::vector<std::string> text;
    for (SPACE_RAID_ACTION *a = actions; a; a = a->pNext)
        text.push_back(std::to_string(a->action) + " " + a->szRaidPath + " " + Items(a->pDevices)[0]);
    // md2 grows by sde5; md3 becomes a RAID 5 of its members and then grows by sde6.
    EXPECT_EQ(text, (std::vector<std::string>{"5 /dev/md2 /dev/sde5", "5 /dev/md3 /dev/sde6", "8 /dev/md3 /dev/sdc6"}));
    VELMSpaceRaidActionFree(actions);
    VELMSpacePartitionListFree(plan);

    SPACE_TASK_CTX ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.pSpace = space;
    // The context only borrows the disk list, which has to outlive the calls that use it.
    ctx.pNewDisks = fourth.get();
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_EXPAND, &ctx), 1);
    // sdc already belongs to the space through sdc5 and sdc6. The refusal is the answer 0 with an
    // error code that gives the reason.
    auto used = Disks({"/dev/sdc"});
    ctx.pNewDisks = used.get();
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_EXPAND, &ctx), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_DISK_IN_USE);
}

}  // namespace
