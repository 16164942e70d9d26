// Deleting a volume that carries all three layers (a replicated device, a snapshot origin
// over it and an SSD cache on top) through the layer table: the layers come off from the
// top down, the cache takes its SSD cache space with it, then the volume's group, its
// array and its super blocks go, and the layer file and the map forget both spaces.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../ssd/ssd_fixture.hpp"
#include "space_delete_fixture.hpp"
#include "velm/vspace.h"
#include "vlib/ha.h"

using Lines = std::vector<std::string>;

namespace {

const char kVolume[] = "/dev/vg1/lv";
const char kOrigin[] = "/dev/mapper/vol1-origin";
const char kCache[] = "/dev/mapper/cachedev_vol1-origin";
const char kEmptyMap[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n</spaces>\n";

class SpaceDeleteAllLayers : public deltest::SpaceDelete {
protected:
    void SetUp() override
    {
        SpaceDelete::SetUp();
        ssdtest::PlaceFlashCacheLibrary(sb);
        sb.Mkdir("/.fcache");
        HaRunning("");
        // /volume1: vg1 over md2 (sda5, sdb5); its SSD cache space: md3 (sdc5, sdd5).
        Array("/dev/md2", RAID_LEVEL_1, {"/dev/sda5", "/dev/sdb5"});
        ASSERT_EQ(VELMLvmPVCreate("/dev/md2"), 0);
        ASSERT_EQ(Tool("/sbin/vgcreate", "vg1 " + P("/dev/md2")), 0);
        ASSERT_EQ(Tool("/sbin/lvcreate", "-L 104857600b -n lv vg1"), 0);
        Block(SPACE_TYPE_VOLUME, {"/dev/md2"}, {"sda", "sdb"}, "/dev/vg1", "/volume1");
        Array("/dev/md3", RAID_LEVEL_1, {"/dev/sdc5", "/dev/sdd5"});
        Block(SPACE_TYPE_SSD_CACHE, {"/dev/md3"}, {"sdc", "sdd"}, nullptr, "/volume1");
        ASSERT_EQ(VELMSpaceMapFileDump(), 2);
        const std::string map = sb.Read(SPACE_MAP_FILE);
        ASSERT_NE(map.find("<space path=\"/dev/vg1/lv\" reference=\"/volume1\" >"), std::string::npos) << map;
        ASSERT_NE(map.find("<space path=\"/dev/md3\" reference=\"@ssd_cache:/volume1\" >"), std::string::npos) << map;
        uuid = SpaceUuid(kVolume);
        ssdUuid = SpaceUuid("/dev/md3");
        ASSERT_FALSE(uuid.empty());
        ASSERT_FALSE(ssdUuid.empty());

        // The stack as the layer operations leave it, and what each layer's keeper holds.
        sb.Write(kOrigin, "");
        sb.Write(velmtest::kVSpaceStatus, kOther + Line());
        sb.Write("/.ha/state", std::string(kVolume) + " " + kVolume + " /dev/drbd0\n");
        sb.Write("/.fcache/state", std::string("cache\t=") + kCache + "\t=/dev/md3\t=" + kOrigin + "\t1048576\t1\t1\n" +
                                       "ssd\t=/dev/md3\t=" + kOrigin + "\t1048576\n" + "conf\t=" + ssdUuid +
                                       "\t=/dev/md3\t=" + uuid + "\t=" + kOrigin +
                                       "\t=/volume1\t1\t1\t2\t3\t=ssd_1\t=0-3,0-4\t1\n");
        // dmsetup notes its call in both journals, so that one timeline shows the order.
        fakes.Install(layertest::kDmsetup,
                      {{"remove *", "", 0,
                        "r=\"${FAKE_STATE%/.fake/*}\"; rm -f \"$r/dev/mapper/$2\"; "
                        "echo \"dmsetup $*\" >> \"$r/.fcache/journal\"; echo \"dmsetup $*\" >> \"$r/.ha/journal\""}},
                      true);
        for (const char *tool : {raidtest::kMdadm, "/sbin/lvremove", "/sbin/vgremove", "/sbin/pvremove"})
            fakes.ClearCalls(tool);
    }
    void TearDown() override
    {
        VELMHADlClose();
        SpaceDelete::TearDown();
    }
    std::string SpaceUuid(const char *path) const
    {
        SPACE_INFO *p = nullptr;
        EXPECT_EQ(VELMSpaceInfoGet(path, &p), 1) << path;
        char *u = p ? VELMSpaceUuidGet(p) : nullptr;
        std::string out = u ? u : "";
        free(u);
        VELMSpaceInfoListFree(p);
        return out;
    }
    std::string Line() const
    {
        return uuid + "=\"SPACE:" + kVolume + ",HA:/dev/drbd0,SNAPSHOT_ORG:" + kOrigin + ",FCACHE:" + kCache +
               ",REFERENCE:/volume1\"\n";
    }
    /* The library calls that change something, in order. */
    Lines CacheChanges() const
    {
        Lines out;
        const std::string text = sb.Read("/.fcache/journal");
        for (size_t pos = 0, nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
            std::string l = text.substr(pos, nl - pos);
            if (l.find("Free") == std::string::npos && l.find("ConfigGet") == std::string::npos &&
                l.find("ConfSearch") == std::string::npos)
                out.push_back(l);
        }
        return out;
    }

    layertest::EnvSet root{"VELM_ROOT", sb.Root()};
    const std::string kOther = "other=\"SPACE:/dev/md9,SNAPSHOT_ORG:/dev/mapper/vol9-origin,REFERENCE:/volume9\"\n";
    std::string uuid, ssdUuid;
};

TEST_F(SpaceDeleteAllLayers, TheStackComesOffTopDownAndBothSpacesGo)
{
    SPACE_INFO *p = nullptr;
    ASSERT_EQ(VELMSpaceInfoGet(kVolume, &p), 1);
    std::unique_ptr<SPACE_INFO, void (*)(SPACE_INFO *)> space(p, VELMSpaceInfoListFree);
    int mask = 0;
    ASSERT_EQ(VELMVSpaceLayerNumGet(space.get(), &mask), 0);
    ASSERT_EQ(mask, VSPACE_TYPE_ALL) << "all three layers stand over the volume";
    EXPECT_STREQ(space->szSnapOriginPath, kOrigin);
    EXPECT_STREQ(space->szTopLayerPath, kCache);

    ASSERT_EQ(VELMSpaceDelete(kVolume), 0) << log.All();

    // The cache first: told to keep nothing, unloaded, its SSD destroyed (its configuration
    // saying so first), its configuration dropped; then the snapshot origin (dmsetup); the
    // replicated device last.
    EXPECT_EQ(CacheChanges(),
              (Lines{std::string("VELMFlashCacheStatGet\t{6,0,0,") + kCache + ",(null)}",
                     std::string("VELMFlashCacheDoSysctls\t4\t0\t/dev/md3\t") + kOrigin,
                     std::string("VELMFlashCacheUnload\t") + kCache,
                     "VELMFlashCacheConfigSet\t{" + ssdUuid + ",/dev/md3,LV-vg1-lv," + kOrigin +
                         ",/volume1,0,1,2,3,ssd_1,0-3,0-4,0,0,1}",
                     "VELMFlashCacheDestroy\t/dev/md3",
                     "VELMFlashCacheConfigDelete\t{5,0,0,(null),/volume1}", "dmsetup remove vol1-origin"}));
    EXPECT_EQ(sb.Read("/.ha/journal"), "dmsetup remove vol1-origin\ndelete /dev/vg1/lv\n");
    EXPECT_EQ(Calls(layertest::kDmsetup), Lines{"remove vol1-origin"});
    EXPECT_FALSE(sb.Exists(kOrigin));
    EXPECT_EQ(sb.Read("/.ha/state"), "");
    EXPECT_EQ(sb.Read("/.fcache/state").find("conf\t"), std::string::npos) << sb.Read("/.fcache/state");

    // The SSD cache space went inside the cache's delete, before the volume's own array.
    EXPECT_EQ(MdadmChanges(), (Lines{"-S /dev/md3", "--zero-superblock /dev/sdc5", "--zero-superblock /dev/sdd5",
                                     "-S /dev/md2", "--zero-superblock /dev/sda5", "--zero-superblock /dev/sdb5"}));
    EXPECT_EQ(Calls("/sbin/vgremove"), Lines{"-f " + P("/dev/vg1")});
    EXPECT_EQ(Calls("/sbin/pvremove"), Lines{"-ff -y " + P("/dev/md2")});
    EXPECT_FALSE(sb.Exists("/.fake/lvm/vg/vg1"));
    EXPECT_FALSE(sb.Exists("/dev/md2"));
    EXPECT_FALSE(sb.Exists("/dev/md3"));
    for (const char *d : {"sda", "sdb", "sdc", "sdd"})
        EXPECT_TRUE(BlockAt(d, 1368) == std::string(1368, '\0')) << d;

    // The volume's line is gone, the other space's stays, and the copy follows.
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus), kOther);
    EXPECT_EQ(sb.Read(velmtest::kVSpaceCopy), kOther);
    EXPECT_EQ(sb.Read(SPACE_MAP_FILE), kEmptyMap);
    EXPECT_FALSE(log.Contains("failed to re-dump files of space")) << log.All();
}

TEST_F(SpaceDeleteAllLayers, AFailedSnapshotOriginKeepsTheMirrorTheVolumeAndItsLine)
{
    fakes.Prepend(layertest::kDmsetup, {"remove *", "", 1, ""});
    EXPECT_EQ(VELMSpaceDelete(kVolume), -1);
    EXPECT_TRUE(log.Contains("failed to delete virtual space on /dev/vg1/lv. [0x")) << log.All();
    // The cache and its SSD space are gone and the line says so; the rest stands.
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus),
              kOther + uuid + "=\"SPACE:" + kVolume + ",HA:/dev/drbd0,SNAPSHOT_ORG:" + kOrigin + ",REFERENCE:/volume1\"\n");
    EXPECT_TRUE(sb.Exists(kOrigin));
    EXPECT_EQ(sb.Read("/.ha/state"), std::string(kVolume) + " " + kVolume + " /dev/drbd0\n");
    EXPECT_FALSE(sb.Exists("/dev/md3"));
    EXPECT_EQ(Info("/dev/md2")->activeDisks, 2);
    EXPECT_TRUE(sb.Exists("/.fake/lvm/vg/vg1"));
    EXPECT_TRUE(Calls("/sbin/vgremove").empty());
    const std::string map = sb.Read(SPACE_MAP_FILE);
    EXPECT_NE(map.find("<space path=\"/dev/vg1/lv\" reference=\"/volume1\" >"), std::string::npos) << map;
    EXPECT_EQ(map.find("/dev/md3"), std::string::npos) << map;
}

}  // namespace
