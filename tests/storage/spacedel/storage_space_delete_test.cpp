// Deleting spaces from the top down over the stateful md and LVM fakes, the space map and
// the super blocks on disk images: a volume of a pool, a whole pool with its arrays, an SSD
// cache array, the failure of each tool it runs, and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.hpp"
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
    EXPECT_TRUE(MdadmChanges().empty());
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
    EXPECT_EQ(MdadmChanges(), (Lines{"-S /dev/md2", "--zero-superblock /dev/sda5", "--zero-superblock /dev/sdb5",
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
    EXPECT_TRUE(MdadmChanges().empty());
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
    EXPECT_TRUE(MdadmChanges().empty());
    EXPECT_TRUE(Calls("/sbin/vgremove").empty());
}

class SpaceDeleteSteps;

/* One removal step of a delete made to fail; what comes after it must stay untouched. */
struct DeleteStep {
    const char *what;
    const char *path;  /* the space deleted */
    void (*fail)(SpaceDeleteSteps &t);
    void (*untouched)(SpaceDeleteSteps &t);
};

void PrintTo(const DeleteStep &step, std::ostream *os)
{
    *os << step.what;
}

class SpaceDeleteSteps : public SpaceDeleteRun, public ::testing::WithParamInterface<DeleteStep> {
public:
    using SpaceDeleteRun::Calls;
    using SpaceDeleteRun::fakes;
    using SpaceDeleteRun::Info;
    using SpaceDeleteRun::MdadmChanges;
    using SpaceDeleteRun::P;
    using SpaceDeleteRun::sb;
    using SpaceDeleteRun::Volumes;
};

// Nothing of the pool's arrays has been touched: both run with their members.
void ArraysUntouched(SpaceDeleteSteps &t)
{
    EXPECT_TRUE(t.MdadmChanges().empty()) << ::testing::PrintToString(t.MdadmChanges());
    EXPECT_EQ(t.Info("/dev/md2")->activeDisks, 2);
    EXPECT_EQ(t.Info("/dev/md3")->activeDisks, 2);
}

const DeleteStep kDeleteSteps[] = {
    {"vgremove fails", "/dev/vg1", [](SpaceDeleteSteps &t) { t.fakes.Install("/sbin/vgremove", {{"*", "", 5, ""}}); },
     [](SpaceDeleteSteps &t) {
         EXPECT_TRUE(t.sb.Exists("/.fake/lvm/vg/vg1"));
         EXPECT_EQ(t.Volumes(), "velm_vg_reserved_area volume_1 volume_2 ");
         EXPECT_TRUE(t.Calls("/sbin/pvremove").empty());
         EXPECT_TRUE(t.Calls(layertest::kDmsetup).empty());
         ArraysUntouched(t);
     }},
    {"pvremove of the first array fails", "/dev/vg1",
     [](SpaceDeleteSteps &t) { t.fakes.Prepend("/sbin/pvremove", {"*/dev/md2", "", 5, ""}); },
     [](SpaceDeleteSteps &t) {
         EXPECT_EQ(t.Calls("/sbin/pvremove"), Lines{"-ff -y " + t.P("/dev/md2")});
         EXPECT_TRUE(t.sb.Exists("/.fake/lvm/pv/_dev_md3"));
         ArraysUntouched(t);
     }},
    {"dmsetup cannot remove a device of the group", "/dev/vg1",
     [](SpaceDeleteSteps &t) {
         t.sb.Write("/dev/mapper/vg1-volume_1", "");
         t.fakes.Prepend(layertest::kDmsetup, {"remove vg1-volume_1", "", 1, ""});
     },
     [](SpaceDeleteSteps &t) {
         EXPECT_TRUE(t.sb.Exists("/dev/mapper/vg1-volume_1")) << "a device still in use keeps its node";
         ArraysUntouched(t);
     }},
    {"lvremove of a volume left on an array fails", "/dev/vg1",
     [](SpaceDeleteSteps &t) {
         t.fakes.Prepend("/sbin/pvs", {"-o pv_name,vg_name,lv_name,origin *", "  /dev/md2:vg7:lv:\n", 0, ""});
         t.fakes.Prepend("/sbin/lvremove", {"*vg7*", "", 5, ""});
     },
     [](SpaceDeleteSteps &t) {
         EXPECT_TRUE(t.Calls("/sbin/vgremove") == Lines{"-f " + t.P("/dev/vg1")}) << "vg7 stays";
         ArraysUntouched(t);
     }},
    {"the physical volume listing fails", "/dev/vg1",
     [](SpaceDeleteSteps &t) {
         t.fakes.Prepend("/sbin/pvs", {"--noheading -o pv_name,vg_name,vg_uuid,pv_count *", "", 5, ""});
     },
     [](SpaceDeleteSteps &t) {
         EXPECT_TRUE(t.sb.Exists("/.fake/lvm/vg/vg1"));
         EXPECT_TRUE(t.Calls("/sbin/vgremove").empty());
         ArraysUntouched(t);
     }},
    {"the volume listing of an array fails", "/dev/vg1",
     [](SpaceDeleteSteps &t) { t.fakes.Prepend("/sbin/pvs", {"-o pv_name,vg_name,lv_name,origin *", "", 5, ""}); },
     [](SpaceDeleteSteps &t) { ArraysUntouched(t); }},
    {"the UUID of an array cannot be read", "/dev/vg1",
     // The UUID comes from the array's first member (listed last in sysfs order).
     [](SpaceDeleteSteps &t) { t.fakes.Prepend(raidtest::kMdadm, {"-E /dev/sdb5", "", 0, "kill -KILL $$"}); },
     [](SpaceDeleteSteps &t) { ArraysUntouched(t); }},
    {"the first array does not stop", "/dev/vg1",
     [](SpaceDeleteSteps &t) { t.fakes.Prepend(raidtest::kMdadm, {"-S /dev/md2", "", 1, ""}); },
     [](SpaceDeleteSteps &t) {
         EXPECT_EQ(t.MdadmChanges(), Lines{"-S /dev/md2"});
         EXPECT_EQ(t.Info("/dev/md2")->activeDisks, 2);
         EXPECT_EQ(t.Info("/dev/md3")->activeDisks, 2);
     }},
    {"a member's super block is not erased", "/dev/vg1",
     [](SpaceDeleteSteps &t) { t.fakes.Prepend(raidtest::kMdadm, {"--zero-superblock /dev/sda5", "", 1, ""}); },
     [](SpaceDeleteSteps &t) {
         EXPECT_EQ(t.MdadmChanges(), (Lines{"-S /dev/md2", "--zero-superblock /dev/sda5"}));
         EXPECT_EQ(t.Info("/dev/md3")->activeDisks, 2);
     }},
    {"a member cannot be examined for its super block", "/dev/vg1",
     [](SpaceDeleteSteps &t) {
         // The UUID read of md2 examines sdb5; the clean-up after the stop examines every partition.
         t.fakes.Prepend(raidtest::kMdadm, {"-E /dev/sda5", "", 0, "kill -KILL $$"});
     },
     [](SpaceDeleteSteps &t) {
         EXPECT_EQ(t.MdadmChanges(), (Lines{"-S /dev/md2", "--zero-superblock /dev/sdb5"}));
         EXPECT_EQ(t.Info("/dev/md3")->activeDisks, 2);
     }},
    {"lvremove of a pool volume fails", "/dev/vg1/volume_1",
     [](SpaceDeleteSteps &t) { t.fakes.Install("/sbin/lvremove", {{"*", "", 5, ""}}); },
     [](SpaceDeleteSteps &t) {
         // The volume stays, and so do its record (an iSCSI one names its target), its cache
         // keys and its device.
         EXPECT_EQ(t.sb.Read(kArea), MetaImage(4, {{"volume_1", "/volume1"}, {"volume_1_cache_mode", "1"},
                                                   {"volume_1_cache_uuid", "U1"}, {"volume_2", "/volume2"}}));
         EXPECT_EQ(t.Volumes(), "velm_vg_reserved_area volume_1 volume_2 ");
         EXPECT_TRUE(t.Calls(layertest::kDmsetup).empty());
         EXPECT_TRUE(t.Calls("/sbin/vgremove").empty());
         ArraysUntouched(t);
     }},
};

TEST_P(SpaceDeleteSteps, StopsThereAndLeavesWhatComesAfter)
{
    GetParam().fail(*this);
    log.Clear();
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceDelete(GetParam().path), -1) << log.All();
    EXPECT_NE(VLIBCErrGet(), 0);
    GetParam().untouched(*this);
    for (const char *d : {"sda", "sdb", "sdc", "sdd"})
        EXPECT_TRUE(BlockAt(d, kBlockSize) == block) << d;
    EXPECT_EQ(sb.Read(SPACE_MAP_FILE), map);
}

INSTANTIATE_TEST_SUITE_P(Failing, SpaceDeleteSteps, ::testing::ValuesIn(kDeleteSteps),
                         [](const ::testing::TestParamInfo<DeleteStep> &i) { return velmtest::CaseName(i.param.what); });

// A delete cut short after its group went (the first array did not stop) is finished by
// the next try: the group already gone counts as removed.
TEST_F(SpaceDeleteRun, ARetryAfterAnArrayThatDidNotStopFinishes)
{
    fakes.Prepend(raidtest::kMdadm, {"-S /dev/md2", "", 1, ""});
    EXPECT_EQ(VELMSpaceDelete("/dev/vg1"), -1);
    EXPECT_FALSE(sb.Exists("/.fake/lvm/vg/vg1"));
    EXPECT_TRUE(sb.Exists("/dev/md2"));
    velmtest::InstallMdadmState(fakes);
    log.Clear();
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1"), 0) << log.All();
    EXPECT_EQ(Calls("/sbin/vgremove"), Lines{"-f " + P("/dev/vg1")}) << "once";
    EXPECT_FALSE(sb.Exists("/dev/md2"));
    EXPECT_FALSE(sb.Exists("/dev/md3"));
    EXPECT_EQ(sb.Read(SPACE_MAP_FILE), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n</spaces>\n");
}

// The retry goes by the group's own PVs: another group's PV the tools still list is no sign
// that the group gone is there.
TEST_F(SpaceDeleteRun, ARetryBesideAnotherGroupFinishes)
{
    ASSERT_EQ(Tool("/sbin/pvcreate", "-ff -y --metadatasize 512K " + P("/dev/sdi")), 0);
    ASSERT_EQ(Tool("/sbin/vgcreate", "vg9 " + P("/dev/sdi")), 0);
    fakes.Prepend(raidtest::kMdadm, {"-S /dev/md2", "", 1, ""});
    EXPECT_EQ(VELMSpaceDelete("/dev/vg1"), -1);
    velmtest::InstallMdadmState(fakes);
    log.Clear();
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1"), 0) << log.All();
    EXPECT_EQ(Calls("/sbin/vgremove"), Lines{"-f " + P("/dev/vg1")}) << "once";
    EXPECT_FALSE(sb.Exists("/dev/md2"));
    EXPECT_TRUE(sb.Exists("/.fake/lvm/vg/vg9"));
}

TEST_F(SpaceDeleteRun, AMapThatCannotBeRewrittenOnlyLogs)
{
    sb.Mkdir(std::string(SPACE_MAP_FILE) + ".tmp");  // the writer's temporary file cannot be opened
    log.Clear();
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1"), 0);
    EXPECT_TRUE(log.Contains("failed to re-dump files of space")) << log.All();
    EXPECT_FALSE(sb.Exists("/.fake/lvm/vg/vg1"));
    EXPECT_FALSE(sb.Exists("/dev/md3"));
    EXPECT_EQ(sb.Read(SPACE_MAP_FILE), map) << "the old map stays";

    // A rewrite that lists spaces is no failure.
    rmdir(P(std::string(SPACE_MAP_FILE) + ".tmp").c_str());
    Pool();
    log.Clear();
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1/volume_2"), 0);
    EXPECT_FALSE(log.Contains("failed to re-dump files of space")) << log.All();
}

// The volume goes though its store cannot be read: its cache keys cannot be forgotten, which
// fails the delete. The map cannot be rebuilt whole without the store (the descriptions of
// the pool's volumes live there), so it stays as it was until the store reads again.
TEST_F(SpaceDeleteRun, AnUnreadablePoolStoreFailsTheVolumeDeleteAndKeepsTheMap)
{
    sb.Write(kArea, std::string(72, 'x'));
    EXPECT_EQ(VELMSpaceDelete("/dev/vg1/volume_2"), -1);
    EXPECT_EQ(Volumes(), "velm_vg_reserved_area volume_1 ");
    EXPECT_TRUE(log.Contains("failed to re-dump files of space")) << log.All();
    EXPECT_EQ(sb.Read(SPACE_MAP_FILE), map);
    sb.Write(kArea, MetaImage(2, {{"volume_1", "/volume1"}, {"volume_1_cache_mode", "1"}}));
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    const std::string now = sb.Read(SPACE_MAP_FILE);
    EXPECT_EQ(now.find("volume_2"), std::string::npos) << now;
    EXPECT_NE(now.find("volume_1"), std::string::npos) << now;
}

TEST_F(SpaceDeleteRun, LvmLeftOnMembersGoesAndAnOutsideDiskKeepsItsGroup)
{
    // A physical volume left directly on a member partition (what a RAID 1 member shows once
    // its array is gone) and a USB disk with a group of its own that was never in the space.
    sb.Write("/dev/sda5", "");
    ASSERT_EQ(Tool("/sbin/pvcreate", "-ff -y --metadatasize 512K " + P("/dev/sda5")), 0);
    ASSERT_EQ(Tool("/sbin/pvcreate", "-ff -y --metadatasize 512K " + P("/dev/sdi")), 0);
    ASSERT_EQ(Tool("/sbin/vgcreate", "vg9 " + P("/dev/sdi")), 0);
    // An internal disk that is no member of the space keeps its group too.
    Disk("sdh", deltest::kDiskSectors);
    ASSERT_EQ(Tool("/sbin/pvcreate", "-ff -y --metadatasize 512K " + P("/dev/sdh")), 0);
    ASSERT_EQ(Tool("/sbin/vgcreate", "vg8 " + P("/dev/sdh")), 0);
    fakes.ClearCalls("/sbin/pvremove");
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1"), 0) << log.All();
    EXPECT_EQ(Calls("/sbin/pvremove"),
              (Lines{"-ff -y " + P("/dev/md2"), "-ff -y " + P("/dev/md3"), "-ff -y " + P("/dev/sda5")}));
    EXPECT_FALSE(sb.Exists("/.fake/lvm/pv/_dev_sda5"));
    EXPECT_EQ(sb.Read("/.fake/lvm/pv/_dev_sdi"), "vg9\n");
    EXPECT_TRUE(sb.Exists("/.fake/lvm/vg/vg9"));
    EXPECT_EQ(sb.Read("/.fake/lvm/pv/_dev_sdh"), "vg8\n");
    EXPECT_EQ(Calls("/sbin/vgremove"), Lines{"-f " + P("/dev/vg1")});
}

// A group found on a former member that spans a disk outside the space stays whole: its
// volumes on that disk would go with it.
TEST_F(SpaceDeleteRun, AGroupOnAMemberThatSpansAnOutsideDiskStays)
{
    sb.Write("/dev/sda5", "");
    ASSERT_EQ(Tool("/sbin/pvcreate", "-ff -y --metadatasize 512K " + P("/dev/sda5")), 0);
    ASSERT_EQ(Tool("/sbin/pvcreate", "-ff -y --metadatasize 512K " + P("/dev/sdi")), 0);
    ASSERT_EQ(Tool("/sbin/vgcreate", "vg7 " + P("/dev/sda5") + " " + P("/dev/sdi")), 0);
    fakes.ClearCalls("/sbin/pvremove");
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1"), 0) << log.All();
    EXPECT_TRUE(sb.Exists("/.fake/lvm/vg/vg7"));
    EXPECT_EQ(sb.Read("/.fake/lvm/pv/_dev_sdi"), "vg7\n");
    EXPECT_EQ(sb.Read("/.fake/lvm/pv/_dev_sda5"), "vg7\n");
    EXPECT_EQ(Calls("/sbin/vgremove"), Lines{"-f " + P("/dev/vg1")});
    EXPECT_EQ(Calls("/sbin/pvremove"), (Lines{"-ff -y " + P("/dev/md2"), "-ff -y " + P("/dev/md3")}));
    EXPECT_TRUE(log.Contains("the group /dev/vg7 on /dev/sda5 spans other disks: it stays")) << log.All();
}

TEST_F(SpaceDeleteRun, TheMirrorOfAPoolGoesWhenTheServiceRunsAndItsFailureOnlyLogs)
{
    HaRunning("");
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1"), 0);
    EXPECT_EQ(sb.Read("/.ha/journal"), "delete /dev/vg1\n");
    VELMHADlClose();

    Pool();
    layertest::EnvSet fail("FAKE_HA_FAIL", "delete");
    log.Clear();
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1"), 0);
    EXPECT_TRUE(log.Contains("failed to delete drbd /dev/vg1")) << log.All();
    EXPECT_FALSE(sb.Exists("/dev/md2"));
    EXPECT_EQ(sb.Read(SPACE_MAP_FILE), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n</spaces>\n");
}

TEST_F(SpaceDeleteRun, AVolumeMirrorIsLeftToItsLayer)
{
    HaRunning("");
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1/volume_1"), 0);
    EXPECT_EQ(sb.Read("/.ha/journal"), "") << "a volume's mirror is one of its layers";
}

// Volume 1 carries a snapshot origin over its logical volume.
class SpaceDeleteLayers : public SpaceDeleteRun {
protected:
    void SetUp() override
    {
        SpaceDeleteRun::SetUp();
        sb.Write("/dev/mapper/vol1-origin", "");
        sb.Write(kStatus, kLine1 + kLine2);
    }
    const std::string kLine1 =
        "LV-vg1-volume_1=\"SPACE:/dev/vg1/volume_1,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n";
    const std::string kLine2 = "other=\"SPACE:/dev/md9,SNAPSHOT_ORG:/dev/mapper/vol9-origin,REFERENCE:/volume9\"\n";
};

TEST_F(SpaceDeleteLayers, TheLayersGoBeforeTheVolume)
{
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1/volume_1"), 0) << log.All();
    EXPECT_EQ(Calls(layertest::kDmsetup), Lines{"remove vol1-origin"});
    EXPECT_FALSE(sb.Exists("/dev/mapper/vol1-origin"));
    EXPECT_EQ(sb.Read(kStatus), kLine2);
    EXPECT_EQ(Calls("/sbin/lvremove"), Lines{"-f " + P("/dev/vg1/volume_1")});
}

TEST_F(SpaceDeleteLayers, APoolDeletesTheLayersOfItsVolumesFirst)
{
    ASSERT_EQ(VELMSpaceDelete("/dev/vg1"), 0) << log.All();
    EXPECT_EQ(Calls(layertest::kDmsetup), Lines{"remove vol1-origin"});
    EXPECT_EQ(sb.Read(kStatus), kLine2);
    EXPECT_FALSE(sb.Exists("/dev/md3"));
}

TEST_F(SpaceDeleteLayers, AFailedLayerDeleteTouchesNothingBelow)
{
    fakes.Prepend(layertest::kDmsetup, {"remove *", "", 1, ""});
    for (const char *path : {"/dev/vg1/volume_1", "/dev/vg1"}) {
        log.Clear();
        EXPECT_EQ(VELMSpaceDelete(path), -1) << path;
        EXPECT_TRUE(log.Contains("failed to delete virtual space on /dev/vg1/volume_1. [0x")) << log.All();
    }
    EXPECT_EQ(sb.Read(kStatus), kLine1 + kLine2);
    EXPECT_TRUE(Calls("/sbin/lvremove").empty());
    EXPECT_TRUE(Calls("/sbin/vgremove").empty());
    EXPECT_TRUE(MdadmChanges().empty());
    EXPECT_EQ(Volumes(), "velm_vg_reserved_area volume_1 volume_2 ");
    EXPECT_EQ(sb.Read(kArea), MetaImage(4, {{"volume_1", "/volume1"}, {"volume_1_cache_mode", "1"},
                                            {"volume_1_cache_uuid", "U1"}, {"volume_2", "/volume2"}}));
}

}  // namespace
