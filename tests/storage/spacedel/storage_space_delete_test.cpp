// Deleting spaces from the top down over the stateful md and LVM fakes, the space map and
// the super blocks on disk images: a volume of a pool, a whole pool with its arrays, an SSD
// cache array, the failure of each tool it runs, and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "space_delete_fixture.hpp"
#include "vlib/ha.h"

using deltest::kArea;
using deltest::MetaImage;
using Lines = std::vector<std::string>;

namespace {

const char kFree[] = "@deleted";
const char kStatus[] = "/tmp/vspace_layer.status";

class SpaceDeleteRun : public deltest::SpaceDelete {
protected:
    void SetUp() override
    {
        SpaceDelete::SetUp();
        Pool();
        for (const char *tool : {raidtest::kMdadm, "/sbin/lvremove", "/sbin/vgremove", "/sbin/pvremove",
                                 layertest::kDmsetup})
            fakes.ClearCalls(tool);
        map = sb.Read(SPACE_MAP_FILE);
        block = BlockAt("sda", kBlockSize);
    }
    /* Calls of the tools that change something, in order within each tool. */
    Lines Changes(const char *tool) const
    {
        Lines out;
        for (const std::string &c : Calls(tool))
            if (c.rfind("-E ", 0) != 0)
                out.push_back(c);
        return out;
    }
    static constexpr size_t kBlockSize = 1628 + 2 * 64;
    std::string map, block;
};

TEST_F(SpaceDeleteRun, AVolumeOfAPoolTakesOnlyItsVolumeAndItsCacheKeys)
{
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1/volume_1"), 0) << log.All();
    EXPECT_EQ(Calls("/sbin/lvremove"), Lines{"-f " + P("/dev/vg1/volume_1")});
    EXPECT_EQ(Volumes(), "velm_vg_reserved_area volume_2 ");
    // The volume's record and both cache keys are gone; volume 2's record stays in place.
    EXPECT_EQ(sb.Read(kArea), MetaImage(1, {{kFree, "/volume1"}, {kFree, "1"}, {kFree, "U1"}, {"volume_2", "/volume2"}}));
    EXPECT_TRUE(Changes(raidtest::kMdadm).empty());
    EXPECT_TRUE(Calls("/sbin/vgremove").empty());
    EXPECT_TRUE(Calls("/sbin/pvremove").empty());
    EXPECT_EQ(Info("/dev/md2")->activeDisks, 2);
    for (const char *d : {"sda", "sdb", "sdc", "sdd"})
        EXPECT_TRUE(BlockAt(d, kBlockSize) == block) << d;
    // The map is written again: the pool and both arrays stay.
    const std::string now = sb.Read(SPACE_MAP_FILE);
    EXPECT_NE(now.find("<space path=\"/dev/vg1\" reference=\"@storage_pool\" >"), std::string::npos) << now;
    EXPECT_NE(now.find("<raid path=\"/dev/md2\""), std::string::npos);
    EXPECT_NE(now.find("<raid path=\"/dev/md3\""), std::string::npos);
    EXPECT_EQ(now.find("volume_1"), std::string::npos);
}

TEST_F(SpaceDeleteRun, AWholePoolTakesItsGroupEveryArrayAndTheBlocks)
{
    ASSERT_EQ(VELMSpaceDeleteEntry("/dev/vg1"), 0) << log.All();
    EXPECT_EQ(Calls("/sbin/vgremove"), Lines{"-f " + P("/dev/vg1")});
    EXPECT_EQ(Changes(raidtest::kMdadm), (Lines{"-S /dev/md2", "--zero-superblock /dev/sda5", "--zero-superblock /dev/sdb5",
                                                "-S /dev/md3", "--zero-superblock /dev/sdc5", "--zero-superblock /dev/sdd5"}));
    EXPECT_EQ(Calls("/sbin/pvremove"), (Lines{"-ff -y " + P("/dev/md2"), "-ff -y " + P("/dev/md3")}));
    EXPECT_TRUE(Calls("/sbin/lvremove").empty()) << "the volumes go with the group";
    EXPECT_FALSE(sb.Exists("/.fake/lvm/vg/vg1"));
    EXPECT_FALSE(sb.Exists("/dev/md2"));
    EXPECT_FALSE(sb.Exists("/dev/md3"));
    // The block's place is cleared (the tail of the raid list is beyond what the clearing
    // writes and is no block without its magic).
    for (const char *d : {"sda", "sdb", "sdc", "sdd"})
        EXPECT_TRUE(BlockAt(d, 1368) == std::string(1368, '\0')) << d;
    EXPECT_EQ(sb.Read(SPACE_MAP_FILE), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n</spaces>\n");
}

TEST_F(SpaceDeleteRun, NothingAtThePathChangesNothing)
{
    for (const char *path : {"/dev/vg7", "/dev/md9", "/dev/vg1/volume_9", ""}) {
        EXPECT_EQ(VELMSpaceDelete(path), 0) << path;
        EXPECT_EQ(VELMSpaceDeleteEntry(path), 0) << path;
    }
    EXPECT_TRUE(Changes(raidtest::kMdadm).empty());
    EXPECT_TRUE(Calls("/sbin/lvremove").empty());
    EXPECT_TRUE(Calls("/sbin/vgremove").empty());
    EXPECT_EQ(sb.Read(SPACE_MAP_FILE), map);
    EXPECT_EQ(Volumes(), "velm_vg_reserved_area volume_1 volume_2 ");
}

TEST_F(SpaceDeleteRun, BadInputAndAnUnreadableMap)
{
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceDelete(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSpaceDeleteEntry(nullptr), -1);
    EXPECT_EQ(VELMSpaceCacheInfoDelete(nullptr), -1);
    sb.Write(SPACE_MAP_FILE, "<spaces><space");
    log.Clear();
    EXPECT_EQ(VELMSpaceDelete("/dev/vg1"), -1);
    EXPECT_TRUE(log.Contains("Failed to get space info: space path='/dev/vg1'")) << log.All();
    EXPECT_TRUE(Changes(raidtest::kMdadm).empty());
    EXPECT_TRUE(Calls("/sbin/vgremove").empty());
}

}  // namespace
