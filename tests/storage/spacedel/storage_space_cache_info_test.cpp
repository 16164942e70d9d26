// Whole arrays (an SSD cache array, a volume on an array) taken apart, and the SSD-cache
// attachment forgotten: in the super blocks of a whole array, under two keys of the pool
// store for a volume of a pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "space_delete_fixture.hpp"

using deltest::kArea;
using deltest::MetaImage;
using Lines = std::vector<std::string>;

namespace {

// The name a removed record's slot takes; its value and its place in the store stay.
const char kFree[] = "@deleted";
// Goes into the expected block images, so it has to equal the UUID the fixture gives md3, or the
// comparison of the block as written fails.
const char kUuid3[] = "00000000:00000000:00000000:00000003";

// The list comes from the library, so it goes back through the library's own free function, also
// when an ASSERT leaves the test early.
struct SpaceFree {
    void operator()(SPACE_INFO *p) const { VELMSpaceInfoListFree(p); }
};
using SpacePtr = std::unique_ptr<SPACE_INFO, SpaceFree>;

class SpaceDeleteArray : public deltest::SpaceDelete {
protected:
    /* md3 over sdc5 and sdd5 as a space of its own. */
    void Whole(uint32_t type, const char *reference, int cacheState, const char *cacheReference)
    {
        // The array comes first because the block names it, and the map is dumped last from both.
        // The dump returns the number of spaces, here 1.
        Array("/dev/md3", RAID_LEVEL_1, {"/dev/sdc5", "/dev/sdd5"});
        Block(type, {"/dev/md3"}, {"sdc", "sdd"}, nullptr, reference, cacheState, cacheReference);
        ASSERT_EQ(VELMSpaceMapFileDump(), 1);
        // Drops the calls that built the array, so that MdadmChanges() later shows only what the
        // delete ran.
        fakes.ClearCalls(raidtest::kMdadm);
    }
    SpacePtr Get(const char *path) const
    {
        SPACE_INFO *p = nullptr;
        // An ASSERT cannot be used in a function that returns a value; callers therefore check the
        // pointer for null themselves.
        EXPECT_EQ(VELMSpaceInfoGet(path, &p), 1) << path;
        return SpacePtr(p);
    }
    // Builds the block expected on each member disk, for comparing byte by byte: a change to a
    // field that should have stayed fails too.
    spacetest::V5 Image(uint32_t type, const char *reference, uint32_t cacheState, const char *cacheReference) const
    {
        spacetest::V5 v;
        v.spaceType = type;
        v.reference = reference;
        v.cacheState = cacheState;
        v.cacheReference = cacheReference;
        v.uuids = {kUuid3};
        return v;
    }
};

TEST_F(SpaceDeleteArray, AnSsdCacheArraySkipsTheLayersAndGoesWithItsArray)
{
    Whole(SPACE_TYPE_SSD_CACHE, "/volume1", VELM_BLOCK_CACHE_NONE, "");
    // A layer line naming the array would be taken by a layer delete: it stays.
    const std::string line = "x=\"SPACE:/dev/md3,FCACHE:/dev/mapper/cachedev_md3,REFERENCE:/volume1\"\n";
    sb.Write("/tmp/vspace_layer.status", line);
    SpacePtr space = Get("/dev/md3");
    ASSERT_TRUE(space);
    EXPECT_EQ(space->spaceType, (int)SPACE_TYPE_SSD_CACHE);
    ASSERT_EQ(VELMSpaceDelete("/dev/md3"), 0) << log.All();
    EXPECT_EQ(sb.Read("/tmp/vspace_layer.status"), line);
    EXPECT_TRUE(fakes.CallLines(layertest::kDmsetup).empty());
    // The stop has to come first: mdadm cannot erase the super block of a member that a running
    // array still holds.
    EXPECT_EQ(MdadmChanges(), (Lines{"-S /dev/md3", "--zero-superblock /dev/sdc5", "--zero-superblock /dev/sdd5"}));
    EXPECT_TRUE(Calls("/sbin/vgremove").empty());
    EXPECT_FALSE(sb.Exists("/dev/md3"));
    // Only the first 1368 bytes are compared, since the clearing does not reach the tail of the
    // raid list.
    for (const char *d : {"sdc", "sdd"})
        EXPECT_TRUE(BlockAt(d, 1368) == std::string(1368, '\0')) << d;
    EXPECT_EQ(sb.Read(SPACE_MAP_FILE), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n</spaces>\n");
}

TEST_F(SpaceDeleteArray, AnArrayWhoseNameBeginsAnotherLeavesThatPoolAlone)
{
    // md3 is a volume of its own; md30 carries vg2 with a volume.
    Whole(SPACE_TYPE_VOLUME, "/volume3", VELM_BLOCK_CACHE_NONE, "");
    // The answer lists only md30. Matching by prefix would take it for md3, as "/dev/md30" begins
    // with "/dev/md3", and vg2 with its volume would be removed.
    fakes.Prepend("/sbin/pvs", {"-o pv_name,vg_name,lv_name,origin --noheading --separator :",
                                "  /dev/md30:vg2:volume_1:\n", 0, ""});
    ASSERT_EQ(VELMSpaceDelete("/dev/md3"), 0) << log.All();
    EXPECT_TRUE(Calls("/sbin/lvremove").empty());
    EXPECT_TRUE(Calls("/sbin/vgremove").empty());
    for (const std::string &c : Calls("/sbin/pvremove"))
        EXPECT_EQ(c.find("md30"), std::string::npos) << c;
    EXPECT_FALSE(sb.Exists("/dev/md3"));
}

TEST_F(SpaceDeleteArray, AWholeArrayForgetsItsCacheInItsBlocks)
{
    Whole(SPACE_TYPE_VOLUME, "/volume3", 1, "SSD-REF-1");
    const std::string before = Image(SPACE_TYPE_VOLUME, "/volume3", 1, "SSD-REF-1").Bytes();
    // Proves that Image() describes the real block before the delete, so that the comparison
    // afterwards shows exactly the two cache fields reset. Comparing inside ASSERT_TRUE keeps the
    // binary bytes out of the failure text.
    ASSERT_TRUE(BlockAt("sdc", before.size()) == before) << "the block as written";
    SpacePtr space = Get("/dev/md3");
    ASSERT_TRUE(space);
    ASSERT_EQ(VELMSpaceCacheInfoDelete(space.get()), 0) << log.All();
    const std::string after = Image(SPACE_TYPE_VOLUME, "/volume3", VELM_BLOCK_CACHE_NONE, "").Bytes();
    for (const char *d : {"sdc", "sdd"})
        EXPECT_TRUE(BlockAt(d, after.size()) == after) << d;

    // No block left to read: nothing is written.
    for (const char *d : {"sdc", "sdd"})
        Blocks({d}, spacetest::V5{});
    // Needed only for its length, the number of bytes to wipe.
    const std::string v5 = spacetest::V5{}.Bytes();
    for (const char *d : {"sdc", "sdd"}) {
        std::string zero(v5.size(), '\0');
        // Both disks are wiped, so no copy of the block is left, while the space in memory still
        // describes md3. A failed open shows up as a short pwrite.
        int fd = open(sb.Path(std::string("/dev/") + d).c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, zero.data(), zero.size(), VELM_BLOCK_OFFSET), (ssize_t)zero.size());
        close(fd);
    }
    log.Clear();
    EXPECT_EQ(VELMSpaceCacheInfoDelete(space.get()), -1);
    EXPECT_TRUE(log.Contains("Fail to get velmblock of space [/dev/md3]")) << log.All();
    // The failed call must not write a fresh block over the wiped place.
    EXPECT_TRUE(BlockAt("sdc", 1368) == std::string(1368, '\0'));
}

TEST_F(SpaceDeleteArray, APoolAndAnUnusedArrayHaveNoAttachment)
{
    // The block does carry a cache reference, so the unchanged bytes below show that the space's
    // type decides, not a missing attachment.
    Whole(SPACE_TYPE_UNUSED, "", 1, "SSD-REF-1");
    SpacePtr space = Get("/dev/md3");
    ASSERT_TRUE(space);
    const std::string before = BlockAt("sdc", 1756);
    EXPECT_EQ(VELMSpaceCacheInfoDelete(space.get()), 0);
    // Changed in memory only; the disks still say unused. The call goes by the structure it is
    // given.
    space->spaceType = SPACE_TYPE_POOL;
    EXPECT_EQ(VELMSpaceCacheInfoDelete(space.get()), 0);
    EXPECT_TRUE(BlockAt("sdc", 1756) == before);
    EXPECT_TRUE(BlockAt("sdd", 1756) == before);
}

class CacheInfoOfPoolVolume : public deltest::SpaceDelete {
protected:
    void SetUp() override
    {
        SpaceDelete::SetUp();
        Pool();
        SPACE_INFO *p = nullptr;
        ASSERT_EQ(VELMSpaceInfoGet("/dev/vg1/volume_1", &p), 1);
        space.reset(p);
        // The pool store is reached through the volume's group, so the tests below need it set.
        ASSERT_NE(space->pVG, nullptr);
        area = sb.Read(kArea);
    }
    SpacePtr space;
    std::string area;
};

TEST_F(CacheInfoOfPoolVolume, BothKeysGoAndNothingElse)
{
    ASSERT_EQ(VELMSpaceCacheInfoDelete(space.get()), 0) << log.All();
    // The count falls from 4 records to 2, yet all four slots remain: the two cache keys are
    // renamed in place and volume_2 does not move up.
    EXPECT_EQ(sb.Read(kArea), MetaImage(2, {{"volume_1", "/volume1"}, {kFree, "1"}, {kFree, "U1"}, {"volume_2", "/volume2"}}));
    EXPECT_EQ(VELMSpaceCacheInfoDelete(space.get()), 0) << "keys already gone";
    space->spaceType = SPACE_TYPE_ISCSI;
    EXPECT_EQ(VELMSpaceCacheInfoDelete(space.get()), 0);
}

TEST_F(CacheInfoOfPoolVolume, PathsThatNameNoVolumeOfAGroupAreRefused)
{
    const std::string longName = "/dev/vg1/" + std::string(64, 'v');  // one more than a name holds
    // In turn: an empty name, a group other than the space's own, no group at all, a slash inside
    // the name, and no slash after the group.
    const char *bad[] = {"/dev/vg1/", "/dev/vgx/volume_1", "/dev/md3", "/dev/vg1/a/b", "/dev/vg1volume_1"};
    for (const char *path : bad) {
        strcpy(space->szPath, path);
        log.Clear();
        EXPECT_EQ(VELMSpaceCacheInfoDelete(space.get()), -1) << path;
        EXPECT_TRUE(log.Contains(std::string("Fail to parse lv name from [") + path + "]")) << path << log.All();
    }
    // Guards the strcpy: the path has 9 + 64 = 73 characters and needs room for its terminator.
    ASSERT_LT(longName.size(), sizeof(space->szPath));
    strcpy(space->szPath, longName.c_str());
    log.Clear();
    EXPECT_EQ(VELMSpaceCacheInfoDelete(space.get()), -1);
    EXPECT_TRUE(log.Contains("Fail to parse lv name from [" + longName + "]")) << log.All();
    EXPECT_EQ(sb.Read(kArea), area);
    // With 63 characters the name parses; no keys exist for it, which counts as success.
    strcpy(space->szPath, ("/dev/vg1/" + std::string(63, 'v')).c_str());
    EXPECT_EQ(VELMSpaceCacheInfoDelete(space.get()), 0) << "the longest name is taken";
}

TEST_F(CacheInfoOfPoolVolume, NoGroupOrAnUnreadableStoreFails)
{
    LVM_VG_INFO *vg = space->pVG;
    space->pVG = nullptr;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceCacheInfoDelete(space.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // Put back so that the second half gets past the group check and the structure is whole when
    // it is freed.
    space->pVG = vg;
    sb.Write(kArea, std::string(72, 'x'));
    log.Clear();
    EXPECT_EQ(VELMSpaceCacheInfoDelete(space.get()), -1);
    // The mode key is the one reported. The match ends at "[0x", leaving the error code open.
    EXPECT_TRUE(log.Contains("Fail to delete space meta [volume_1_cache_mode] of [/dev/vg1]. [0x")) << log.All();
}

}  // namespace
