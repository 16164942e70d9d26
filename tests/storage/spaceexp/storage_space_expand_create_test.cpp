// Growing a volume space by a new array over the stateful md and LVM fakes and the super
// blocks on disk images: the tools run in order, the blocks name the new array on the old
// and the new disks, a pool grows no volume, and each failure ends the growth where it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../spacedel/space_delete_fixture.hpp"
#include "velm/space_expand.h"

using Lines = std::vector<std::string>;

namespace {

// Space() builds md2, its group and its volume, dumps the space map and reads the space back into
// the member that Expand() passes on. A test then breaks one step if it wants a failure, grows the
// space over md3, and compares the recorded tool calls and the raw block bytes. Space() has to run
// first, because it clears the set-up's own calls and sets the state of later arrays.
class SpaceExpandCreate : public deltest::SpaceDelete {
protected:
    /* Space vg1 of the given type over md2 (sda5, sdb5) with its volume "lv", mapped. */
    void Space(uint32_t type)
    {
        fakes.Install("/sbin/lvextend");
        Array("/dev/md2", RAID_LEVEL_1, {"/dev/sda5", "/dev/sdb5"});
        ASSERT_EQ(VELMLvmPVCreate("/dev/md2"), 0);
        ASSERT_EQ(Tool("/sbin/vgcreate", "vg1 " + sb.Path("/dev/md2")), 0);
        ASSERT_EQ(Tool("/sbin/lvcreate", std::string("-L 104857600b -n ") + (type == SPACE_TYPE_POOL ? "volume_1" : "lv") + " vg1"), 0);
        // A pool's block carries an empty reference, so its volume's name and mount path go into a
        // metadata image instead.
        if (type == SPACE_TYPE_POOL)
            sb.Write(deltest::kArea, deltest::MetaImage(1, {{"volume_1", "/volume1"}}));
        Block(type, {"/dev/md2"}, {"sda", "sdb"}, "/dev/vg1", type == SPACE_TYPE_POOL ? "" : "/volume1");
        ASSERT_EQ(VELMSpaceMapFileDump(), 1);
        ASSERT_EQ(VELMSpaceInfoGet(type == SPACE_TYPE_POOL ? "/dev/vg1" : "/dev/vg1/lv", &space), 1) << sb.Read(SPACE_MAP_FILE);
        ASSERT_EQ(space->spaceType, (int32_t)type);
        // The set-up made an array and a physical volume too; without this, tests that expect
        // exactly one pvcreate would count those calls as well.
        for (const char *tool : {raidtest::kMdadm, "/sbin/pvcreate", "/sbin/vgextend", "/sbin/lvextend"})
            fakes.ClearCalls(tool);
        NewArrayState("clean");
    }
    /* The state the kernel shows for every array made from now on. */
    void NewArrayState(const std::string &state) const { sb.Write("/.fake/_sbin_mdadm/array_state", state + "\n"); }
    void TearDown() override
    {
        // Still null if an assertion ended Space() early.
        VELMSpaceInfoListFree(space);
        SpaceDelete::TearDown();
    }
    int Expand()
    {
        auto devices = raidtest::SzList({"/dev/sdc5", "/dev/sdd5"});
        return VELMSpaceExpandByCreateRaid(space, "/dev/md3", RAID_LEVEL_1, devices.get());
    }
    std::string Uuid(const char *md) const
    {
        // EXPECT rather than ASSERT, because gtest's fatal assertions return no value and do not
        // compile in a function that returns a string.
        char uuid[64] = "";
        EXPECT_EQ(VELMRaidUUIDGet(md, uuid, sizeof(uuid)), 1) << md;
        return uuid;
    }
    // 1628 + 2 * 64 = 1756 bytes; both arrays' UUIDs have to lie within them for the searches
    // below to succeed.
    static constexpr size_t kBlockSize = 1628 + 2 * 64;
    SPACE_INFO *space = nullptr;
};

TEST_F(SpaceExpandCreate, AVolumeGrowsByTheNewArrayAndEveryDiskNamesIt)
{
    Space(SPACE_TYPE_VOLUME);
    const std::string before = BlockAt("sda", kBlockSize);
    ASSERT_EQ(Expand(), 0) << log.All();
    Lines creates;
    for (const std::string &c : MdadmChanges())
        if (c.rfind("-C ", 0) == 0)
            creates.push_back(c);
    ASSERT_EQ(creates.size(), 1u) << ::testing::PrintToString(MdadmChanges());
    EXPECT_EQ(creates[0].rfind("-C /dev/md3 ", 0), 0u) << creates[0];
    EXPECT_NE(creates[0].find("/dev/sdc5 /dev/sdd5"), std::string::npos) << creates[0];
    EXPECT_EQ(creates[0].find("--assume-clean"), std::string::npos) << "a new array is resynchronised";
    EXPECT_GT(VELMRaidCheckActive("/dev/md3"), 0);
    EXPECT_EQ(Calls("/sbin/pvcreate").size(), 1u);
    EXPECT_NE(Calls("/sbin/pvcreate").at(0).find(P("/dev/md3")), std::string::npos);
    EXPECT_EQ(Calls("/sbin/vgextend"), Lines{P("/dev/vg1") + " " + P("/dev/md3")});
    // 100%VG is the volume's final size, the whole group with its old room included, not an amount
    // to add.
    EXPECT_EQ(Calls("/sbin/lvextend"), Lines{"--alloc inherit " + P("/dev/vg1/lv") + " -l100%VG"});
    // One block on the old and the new disks, naming both arrays.
    const std::string block = BlockAt("sda", kBlockSize);
    EXPECT_NE(block, before);
    for (const char *d : {"sdb", "sdc", "sdd"})
        EXPECT_TRUE(BlockAt(d, kBlockSize) == block) << d;
    for (const char *md : {"/dev/md2", "/dev/md3"})
        EXPECT_NE(block.find(Uuid(md)), std::string::npos) << md;
    // sdi belongs to neither array, so a marker there would mean that blocks reach disks outside
    // the space.
    EXPECT_EQ(BlockAt("sdi", 20).find("VELMARIS"), std::string::npos);
}

TEST_F(SpaceExpandCreate, APoolGrowsNoVolume)
{
    // The space is the group /dev/vg1 itself here, so the new array joins the group and the
    // blocks, and no volume is picked to take the room.
    Space(SPACE_TYPE_POOL);
    ASSERT_EQ(Expand(), 0) << log.All();
    EXPECT_EQ(Calls("/sbin/vgextend"), Lines{P("/dev/vg1") + " " + P("/dev/md3")});
    EXPECT_TRUE(Calls("/sbin/lvextend").empty());
    EXPECT_NE(BlockAt("sdc", kBlockSize).find(Uuid("/dev/md3")), std::string::npos);
}

TEST_F(SpaceExpandCreate, AFailingGroupExtensionStopsBeforeBlocksAndVolume)
{
    Space(SPACE_TYPE_VOLUME);
    const std::string before = BlockAt("sda", kBlockSize);
    // Every vgextend call exits with 5. md3 is already made by then, while blocks and volume are
    // still to come, so those must be unchanged.
    fakes.Prepend("/sbin/vgextend", {"*", "", 5});
    EXPECT_EQ(Expand(), -1);
    EXPECT_NE(log.All().find("Failed to add /dev/md3 into /dev/vg1 "), std::string::npos) << log.All();
    EXPECT_TRUE(Calls("/sbin/lvextend").empty());
    EXPECT_TRUE(BlockAt("sda", kBlockSize) == before);
    EXPECT_EQ(BlockAt("sdc", 20).find("VELMARIS"), std::string::npos);
    EXPECT_TRUE(sb.Exists("/dev/md3")) << "the new array is not undone";
}

TEST_F(SpaceExpandCreate, AFailingBlockWriteFailsTheGrowthButKeepsIt)
{
    Space(SPACE_TYPE_VOLUME);
    // Only the whole-disk node goes, so the array still comes up from sdd5. The block write to sdd
    // fails, yet sdc gets its block and the volume grows.
    ASSERT_EQ(unlink(sb.Path("/dev/sdd").c_str()), 0);
    EXPECT_EQ(Expand(), -1);
    EXPECT_NE(log.All().find("Failed to set velm block"), std::string::npos) << log.All();
    EXPECT_EQ(Calls("/sbin/lvextend").size(), 1u) << "the room is still given to the volume";
    EXPECT_NE(BlockAt("sdc", kBlockSize).find(Uuid("/dev/md3")), std::string::npos);
}

TEST_F(SpaceExpandCreate, AFailingCreationOrVolumeGrowthFails)
{
    Space(SPACE_TYPE_VOLUME);
    // This growth fails at the volume, when md3 is already made and stays. The second attempt
    // therefore uses the name md4, and its rule matches only that creation.
    fakes.Prepend("/sbin/lvextend", {"*", "", 5});
    EXPECT_EQ(Expand(), -1);
    EXPECT_NE(log.All().find("Failed to expand /dev/vg1/lv"), std::string::npos) << log.All();
    fakes.Prepend(raidtest::kMdadm, {"-C /dev/md4 *", "", 1});
    auto devices = raidtest::SzList({"/dev/sdc5", "/dev/sdd5"});
    EXPECT_EQ(VELMSpaceExpandByCreateRaid(space, "/dev/md4", RAID_LEVEL_1, devices.get()), -1);
    EXPECT_NE(log.All().find("Failed to create RAID on '/dev/md4'. Device count=2"), std::string::npos) << log.All();
    EXPECT_TRUE(Calls("/sbin/pvcreate").size() == 1u) << "only md3's";
}

TEST_F(SpaceExpandCreate, BadArgumentsFailWithTheBadParameterCode)
{
    Space(SPACE_TYPE_VOLUME);
    auto devices = raidtest::SzList({"/dev/sdc5"});
    // Zeroed, so it has no group to extend and is refused like a null space.
    SPACE_INFO bare{};
    EXPECT_EQ(VELMSpaceExpandByCreateRaid(nullptr, "/dev/md3", RAID_LEVEL_1, devices.get()), -1);
    EXPECT_EQ(VELMSpaceExpandByCreateRaid(&bare, "/dev/md3", RAID_LEVEL_1, devices.get()), -1);
    EXPECT_EQ(VELMSpaceExpandByCreateRaid(space, nullptr, RAID_LEVEL_1, devices.get()), -1);
    EXPECT_EQ(VELMSpaceExpandByCreateRaid(space, "/dev/md3", RAID_LEVEL_1, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_TRUE(MdadmChanges().empty());
}

}  // namespace

namespace {

TEST_F(SpaceExpandCreate, AnArrayNotActiveAfterCreationIsRemovedAgain)
{
    Space(SPACE_TYPE_VOLUME);
    // This must follow Space(), which ends by setting "clean". md3 is created but does not read as
    // active, so it is stopped before pvcreate.
    NewArrayState("inactive");
    EXPECT_EQ(Expand(), -1);
    EXPECT_NE(log.All().find("Chech RAID [/dev/md3] state result is [0], not active right after creation, stop it."),
              std::string::npos) << log.All();
    EXPECT_FALSE(sb.Exists("/dev/md3"));
    EXPECT_TRUE(Calls("/sbin/pvcreate").empty());
    EXPECT_TRUE(Calls("/sbin/vgextend").empty());
}

}  // namespace
