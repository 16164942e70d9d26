// The snapshot-origin layer: its row's operations, and the layer put on and taken off a
// volume space through the layer operations (the status file, its copy, the dmsetup runs),
// one space at a time, for every volume space, and as the space records' field.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../raid/raid_fixture.hpp"
#include "snaporigin/snap_origin_int.hpp"
#include "snaporigin_fixture.hpp"
#include "velm/snaporigin.h"
#include "velm/vspace_op.h"

using layertest::kMdSectors;
using Lines = std::vector<std::string>;

namespace {

// Tests the snapshot-origin layer at three levels. The layer's own operations are called directly
// with hand-made inputs, then the layer is put on and taken off one space, which also keeps a line
// in the status file and its copy, and last it is switched on and off for the volumes listed in a
// space map. Creating a layer on a space depends on the enable_snapshot_origin switch in
// /etc/velminfo.conf, and the path in the space record says whether a target is there. The fake
// dmsetup records its runs, so refused requests can be shown to have run nothing.
const std::string kLine = "old-uuid=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n";

class SnapOrgLayer : public layertest::LayerTest {};

// The model's answer comes from the defaults file and the switch from the settings file. Both must
// say yes, in upper or lower case, and a missing key counts as no.
TEST_F(SnapOrgLayer, OfferedWhenTheModelTakesSnapshotsAndTheSwitchIsOn)
{
    struct Case {
        const char *defaults;
        const char *settings;
        int support;
    } cases[] = {
        {"supportsnapshot=\"yes\"\n", "enable_snapshot_origin=\"yes\"\n", 1},
        {"supportsnapshot=\"YES\"\n", "enable_snapshot_origin=\"Yes\"\n", 1},
        {"supportsnapshot=\"no\"\n", "enable_snapshot_origin=\"yes\"\n", 0},
        {"", "enable_snapshot_origin=\"yes\"\n", 0},
        {"supportsnapshot=\"yes\"\n", "enable_snapshot_origin=\"no\"\n", 0},
        {"supportsnapshot=\"yes\"\n", "", 0},
    };
    for (const Case &c : cases) {
        // Both files change for each row within one process, so an answer remembered from the
        // first row would fail the third.
        sb.Write("/etc.defaults/velminfo.conf", c.defaults);
        sb.Write("/etc/velminfo.conf", c.settings);
        EXPECT_EQ(SnapshotOrg_IsSupport(), c.support) << c.defaults << c.settings;
    }
}

TEST_F(SnapOrgLayer, OnlyAVolumeCanTakeIt)
{
    for (int type : {SPACE_TYPE_VOLUME, SPACE_TYPE_ISCSI, SPACE_TYPE_POOL, SPACE_TYPE_SSD_CACHE, SPACE_TYPE_UNUSED}) {
        // The action is varied to show that it has no influence: the type alone decides.
        for (int action : {0, 1, 2, 3, 11, 12}) {
            VSPACE_CAN_DO_INPUT in{type, nullptr, action, action == 0};
            EXPECT_EQ(SnapshotOrg_CanDo(&in), type == SPACE_TYPE_VOLUME ? 1 : 0) << type << " " << action;
        }
    }
    EXPECT_EQ(SnapshotOrg_CanDo(nullptr), 0);
    EXPECT_TRUE(log.Contains("bad parameters"));
}

TEST_F(SnapOrgLayer, QuestionsWithoutTargetsOrConfiguration)
{
    int alive = 0;
    // Without an input the layer still reports itself alive; only a missing place for the answer
    // is an error.
    EXPECT_EQ(SnapshotOrg_IsAlive(nullptr, &alive), 0);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(SnapshotOrg_IsAlive(nullptr, nullptr), -1);
    EXPECT_EQ(SnapshotOrg_ConfGet(), nullptr);
    // Starts as a known address, so the check below can tell that the search succeeds without
    // touching it.
    void *found = &alive;
    VSPACE_CONF_QUERY q{&vol.space, nullptr};
    EXPECT_EQ(SnapshotOrg_ConfSearch(&q, &found), 0);
    EXPECT_EQ(found, &alive);
    SnapshotOrg_ConfFree(nullptr);

    sb.Write("/dev/mapper/vol7-origin", "");
    // These two calls have to come before the load, which removes the node and sets the flag.
    EXPECT_EQ(SnapshotOrg_Init(VSPACE_ACTION_CREATE), 0);  // create and unload clean nothing
    EXPECT_EQ(SnapshotOrg_Init(VSPACE_ACTION_UNLOAD), 0);
    EXPECT_TRUE(sb.Exists("/dev/mapper/vol7-origin"));
    EXPECT_EQ(SnapshotOrg_Init(VSPACE_ACTION_LOAD), 0);
    EXPECT_FALSE(sb.Exists("/dev/mapper/vol7-origin"));
    EXPECT_TRUE(sb.Exists("/tmp/snap-origin-module-init"));
    EXPECT_TRUE(Dm().empty());
}

TEST_F(SnapOrgLayer, OperationsMakeAndRemoveTheTarget)
{
    char out[VSPACE_DEV_MAX] = "";
    VSPACE_OP_INPUT in{"/dev/md2", &vol.space, nullptr};
    ASSERT_EQ(SnapshotOrg_Create(&in, out), 0);
    EXPECT_STREQ(out, "/dev/mapper/vol1-origin");
    // Unloading removes the target just as deleting does, and empties the path. The load below
    // therefore runs create again instead of taking the target as present.
    ASSERT_EQ(SnapshotOrg_UnLoad(&in), 0);
    EXPECT_FALSE(sb.Exists("/dev/mapper/vol1-origin"));
    EXPECT_EQ(vol.space.szSnapOriginPath[0], '\0');

    // Half of 2097152 sectors is the 1048576 in the tables below, which also shows that the layer
    // takes the size of the device it is put on, not that of the space's own array.
    layertest::LayerTest::Sized("/dev/drbd0", kMdSectors / 2);
    VSPACE_OP_INPUT over{"/dev/drbd0", &vol.space, nullptr};
    memset(out, 0, sizeof(out));
    ASSERT_EQ(SnapshotOrg_Load(&over, out), 0);
    EXPECT_STREQ(out, "/dev/mapper/vol1-origin");
    VSPACE_RESIZE_INPUT resize{&vol.space, "/dev/drbd0"};
    ASSERT_EQ(SnapshotOrg_UpdateSize(&resize), 0);
    // This input names /dev/md2 although the target now lies over /dev/drbd0. The removal goes by
    // the reference and the stored path, so it still works.
    ASSERT_EQ(SnapshotOrg_Delete(&in), 0);
    EXPECT_EQ(Dm(), (Lines{"create vol1-origin", "remove vol1-origin", "create vol1-origin", "reload vol1-origin",
                           "suspend vol1-origin", "resume vol1-origin", "remove vol1-origin"}));
    // Tables are counted over all runs from 0: create, remove, create, reload. So 2 is the second
    // create and 3 the reload.
    EXPECT_EQ(Table(2), "0 1048576 snapshot-origin /dev/drbd0\n");
    EXPECT_EQ(Table(3), "0 1048576 snapshot-origin /dev/drbd0\n");
    EXPECT_FALSE(sb.Exists("/dev/mapper/vol1-origin"));
}

TEST_F(SnapOrgLayer, OperationsReportTheirFailures)
{
    char out[VSPACE_DEV_MAX] = "";
    VSPACE_OP_INPUT in{"/dev/md2", &vol.space, nullptr};
    DmFails("*");
    EXPECT_EQ(SnapshotOrg_Create(&in, out), -1);
    EXPECT_TRUE(log.Contains("Failed to create snapshot-origin of /dev/md2 is failed"));
    EXPECT_EQ(SnapshotOrg_Load(&in, out), -1);
    // Set by hand, because the failed creates left it empty, and with an empty path removing and
    // resizing return 0 without running dmsetup.
    strcpy(vol.space.szSnapOriginPath, "/dev/mapper/vol1-origin");
    EXPECT_EQ(SnapshotOrg_Delete(&in), -1);
    EXPECT_TRUE(log.Contains("failed to remove snapshot-origin /dev/md2"));
    EXPECT_EQ(SnapshotOrg_UnLoad(&in), -1);
    VSPACE_RESIZE_INPUT resize{&vol.space, "/dev/md2"};
    EXPECT_EQ(SnapshotOrg_UpdateSize(&resize), -1);
    EXPECT_TRUE(log.Contains("failed to update size on /dev/md2"));
    EXPECT_EQ(out[0], '\0');
}

TEST_F(SnapOrgLayer, BadArgumentsRunNothing)
{
    char out[VSPACE_DEV_MAX] = "";
    VSPACE_OP_INPUT noSpace{"/dev/md2", nullptr, nullptr}, noDevice{nullptr, &vol.space, nullptr};
    VSPACE_OP_INPUT good{"/dev/md2", &vol.space, nullptr};
    VSPACE_RESIZE_INPUT noUnder{&vol.space, nullptr}, noSpaceResize{nullptr, "/dev/md2"};
    // With a path in the record, a bad call can't pass as having nothing to do. The operations are
    // stricter here than the functions below them: SnapOriginUpdateSize returns 0 for a null
    // device, SnapshotOrg_UpdateSize -1.
    strcpy(vol.space.szSnapOriginPath, "/dev/mapper/vol1-origin");
    // The calls run while the array is filled, in the order written, so the error code below is
    // read only after the last of them.
    int results[] = {
        SnapshotOrg_Create(nullptr, out),      SnapshotOrg_Create(&noSpace, out), SnapshotOrg_Create(&noDevice, out),
        SnapshotOrg_Create(&good, nullptr),    SnapshotOrg_Load(nullptr, out),    SnapshotOrg_Load(&noDevice, out),
        SnapshotOrg_Delete(nullptr),           SnapshotOrg_Delete(&noSpace),      SnapshotOrg_UnLoad(nullptr),
        SnapshotOrg_UpdateSize(nullptr),       SnapshotOrg_UpdateSize(&noUnder),  SnapshotOrg_UpdateSize(&noSpaceResize),
    };
    for (int rc : results)
        EXPECT_EQ(rc, -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_TRUE(Dm().empty());
}

TEST_F(SnapOrgLayer, SpaceGetsAndLosesTheLayer)
{
    EXPECT_EQ(VELMSpaceSnapshotOriginCreate(nullptr), -1);
    EXPECT_EQ(VELMSpaceSnapshotOriginDelete(nullptr), -1);
    ASSERT_EQ(VELMSpaceSnapshotOriginCreate(&vol.space), 0) << log.All();
    // The line is keyed by the space's uuid and lists the layers from the bottom up: the array,
    // the target on it, then the reference. The copy must match it exactly.
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus), kLine);
    EXPECT_EQ(sb.Read(velmtest::kVSpaceCopy), kLine);
    EXPECT_STREQ(vol.space.szSnapOriginPath, "/dev/mapper/vol1-origin");
    // The new target is now the top layer of the space.
    EXPECT_STREQ(vol.space.szTopLayerPath, "/dev/mapper/vol1-origin");
    EXPECT_EQ(Dm(), (Lines{"create vol1-origin"}));
    EXPECT_EQ(Table(0), "0 2097152 snapshot-origin /dev/md2\n");

    // Unlike SnapOriginCreate, which returns 0 when the path is already set, adding the layer a
    // second time is an error with a code of its own.
    EXPECT_EQ(VELMSpaceSnapshotOriginCreate(&vol.space), -1);  // present already
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_PRESENT);
    EXPECT_TRUE(log.Contains("failed to create snapshot-origin on [/volume1] [0xC000"));

    ASSERT_EQ(VELMSpaceSnapshotOriginDelete(&vol.space), 0) << log.All();
    // The line goes with the space's last layer, in the file and in its copy.
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus), "");
    EXPECT_EQ(sb.Read(velmtest::kVSpaceCopy), "");
    EXPECT_EQ(vol.space.szSnapOriginPath[0], '\0');
    EXPECT_EQ(Dm(), (Lines{"create vol1-origin", "remove vol1-origin"}));
    EXPECT_FALSE(sb.Exists("/dev/mapper/vol1-origin"));
}

TEST_F(SnapOrgLayer, SpaceRefusedWhenOffOrNotAVolume)
{
    sb.Write("/etc/velminfo.conf", "enable_snapshot_origin=\"no\"\n");
    EXPECT_EQ(VELMSpaceSnapshotOriginCreate(&vol.space), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_NOT_SUPPORTED);
    // The switch goes back on so that the next refusal comes from the space type, with a different
    // code.
    sb.Write("/etc/velminfo.conf", "enable_snapshot_origin=\"yes\"\n");
    vol.space.spaceType = SPACE_TYPE_ISCSI;
    EXPECT_EQ(VELMSpaceSnapshotOriginCreate(&vol.space), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_REFUSED);
    vol.space.spaceType = SPACE_TYPE_VOLUME;
    // The trailing letter leaves no target name, so the call fails before dmsetup runs and no
    // status file is written.
    strcpy(vol.space.szReference, "/volume1a");
    EXPECT_EQ(VELMSpaceSnapshotOriginCreate(&vol.space), -1);
    EXPECT_TRUE(Dm().empty());
    EXPECT_FALSE(sb.Exists(velmtest::kVSpaceStatus));
}

TEST_F(SnapOrgLayer, FillSetsTheFieldOfVolumesWhoseTargetIsABlockDevice)
{
    // Making a block device node needs a privilege that containers often lack, so the test is
    // skipped there instead of failing.
    if (mknod(sb.Path("/dev/mapper/vol1-origin").c_str(), S_IFBLK | 0600, makedev(7, 200)) != 0)
        GTEST_SKIP() << "mknod of a block device refused here (" << strerror(errno)
                     << "): the fill needs a real block-device node";
    sb.Write("/dev/mapper/vol2-origin", "");  // a plain file is no target
    velmtest::VSpaceTestSpace second, pool;
    strcpy(second.space.szReference, "/volume2");
    pool.space.spaceType = SPACE_TYPE_POOL;  // a pool is never filled, even with a node
    // The fill takes the head of a list and follows pNext, so one call covers the three records.
    vol.space.pNext = &second.space;
    second.space.pNext = &pool.space;
    EXPECT_EQ(VELMSpaceSnapshotOriginFill(&vol.space), 0);
    // The other two records are locals and go away before the fixture's own, which must not be
    // left pointing at them.
    vol.space.pNext = nullptr;
    second.space.pNext = nullptr;
    EXPECT_STREQ(vol.space.szSnapOriginPath, "/dev/mapper/vol1-origin");
    EXPECT_STREQ(second.space.szSnapOriginPath, "");
    EXPECT_STREQ(pool.space.szSnapOriginPath, "");
    EXPECT_EQ(VELMSpaceSnapshotOriginFill(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

/* Enable and disable over the enumerated volume spaces of a space map. */
class SnapOrgAll : public raidtest::RaidTest {
protected:
    void SetUp() override
    {
        raidtest::RaidTest::SetUp();
        sb.Mkdir("/tmp/lock");
        sb.Mkdir("/etc/space");
        sb.Mkdir("/dev/mapper");
        sb.LinkTool("/bin/cp", "cp");
        // Added to the text the base fixture wrote, whose settings are still needed; that is why
        // the base SetUp runs first.
        sb.Write("/etc.defaults/velminfo.conf", sb.Read("/etc.defaults/velminfo.conf") + "supportsnapshot=\"yes\"\n");
        fakes.Install(layertest::kDmsetup, {}, true);
    }
    // Volume i lies on /dev/md(i+1), made of partition i+4 of sda and sdb: volume 1 is /dev/md2 on
    // sda5 and sdb5, with uuid uu:01. The space map written at the end is what the enumeration
    // reads; a count of 0 gives a valid map without spaces.
    void Volumes(int count)
    {
        std::string spaces;
        for (int i = 1; i <= count; ++i) {
            int md = i + 1;
            std::string dev = "/dev/md" + std::to_string(md), ref = "/volume" + std::to_string(i);
            Healthy(md, 1, {"sda" + std::to_string(md + 3), "sdb" + std::to_string(md + 3)});
            // A device of size 0 would be refused before dmsetup runs, so the image gets 1 MiB.
            // Healthy has to come first, since resize_file throws when the file doesn't exist.
            std::filesystem::resize_file(sb.Path(dev), 1 << 20);
            spaces += "<space path=\"" + dev + "\" reference=\"" + ref + "\" >\n<device>\n<raid path=\"" + dev +
                      "\" uuid=\"uu:0" + std::to_string(i) +
                      "\" level=\"raid1\" version=\"1.2\">\n</raid>\n</device>\n<reference>\n<volume path=\"" + ref +
                      "\" dev_path=\"" + dev + "\">\n</volume>\n</reference>\n</space>\n";
        }
        sb.Write("/tmp/space/space_mapping.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n" + spaces + "</spaces>\n");
    }
    // Returns the whole settings file, so the comparisons also notice a stray or doubled line.
    std::string Switch() const { return sb.Read("/etc/velminfo.conf"); }
    Lines Dm() const { return fakes.CallLines(layertest::kDmsetup); }
    velmtest::LogCapture log;
};

// Having no volume to work on counts as success, unlike having volumes that all fail.
TEST_F(SnapOrgAll, EnableWithoutVolumesTurnsTheSwitchOn)
{
    Volumes(0);
    EXPECT_EQ(VELMSpaceSnapshotOriginEnable(), 0);
    EXPECT_EQ(Switch(), "enable_snapshot_origin=\"yes\"\n");
    EXPECT_TRUE(Dm().empty());
}

TEST_F(SnapOrgAll, EnableAndDisableEveryVolume)
{
    Volumes(2);
    ASSERT_EQ(VELMSpaceSnapshotOriginEnable(), 0) << log.All();
    EXPECT_EQ(Switch(), "enable_snapshot_origin=\"yes\"\n");
    Lines dm = Dm();
    // Sorted because the order in which the volumes are handled is not part of what is checked;
    // the status lines are searched one by one for the same reason.
    std::sort(dm.begin(), dm.end());
    EXPECT_EQ(dm, (Lines{"create vol1-origin", "create vol2-origin"}));
    std::string status = sb.Read(velmtest::kVSpaceStatus);
    EXPECT_NE(status.find("uu:01=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("uu:02=\"SPACE:/dev/md3,SNAPSHOT_ORG:/dev/mapper/vol2-origin,REFERENCE:/volume2\"\n"),
              std::string::npos)
        << status;

    fakes.ClearCalls(layertest::kDmsetup);
    ASSERT_EQ(VELMSpaceSnapshotOriginDisable(), 0);
    dm = Dm();
    std::sort(dm.begin(), dm.end());
    EXPECT_EQ(dm, (Lines{"remove vol1-origin", "remove vol2-origin"}));
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus), "");
    EXPECT_EQ(Switch(), "enable_snapshot_origin=\"yes\"\n");  // the caller turns it off
}

TEST_F(SnapOrgAll, EnableKeepsTheSwitchWhenOneVolumeWorks)
{
    Volumes(2);
    // Placed before the fixture's general rule, so only volume 2 fails and volume 1 still gets its
    // target. One success is enough for a return of 0, and the failure shows only in the log.
    fakes.Prepend(layertest::kDmsetup, {"create vol2-origin", "", 1, ""});
    EXPECT_EQ(VELMSpaceSnapshotOriginEnable(), 0);
    EXPECT_EQ(Switch(), "enable_snapshot_origin=\"yes\"\n");
    EXPECT_TRUE(log.Contains("failed to create snapshot-origin on [/volume2]"));
}

TEST_F(SnapOrgAll, EnableTurnsTheSwitchOffWhenEveryVolumeFails)
{
    Volumes(2);
    fakes.Prepend(layertest::kDmsetup, {"create *", "", 1, ""});
    EXPECT_EQ(VELMSpaceSnapshotOriginEnable(), -1);
    EXPECT_EQ(Switch(), "enable_snapshot_origin=\"no\"\n");
    // Two runs for two volumes: the first failure doesn't keep the second from being tried.
    EXPECT_EQ(Dm().size(), 2u);
    // The status file may be missing or empty; either way no entry is left.
    EXPECT_FALSE(sb.Exists(velmtest::kVSpaceStatus) && !sb.Read(velmtest::kVSpaceStatus).empty());
}

TEST_F(SnapOrgAll, AnUnreadableMapFailsBoth)
{
    // The XML breaks off inside a tag, so no list of volumes can be had. Enabling then leaves the
    // switch at "no", as when every volume fails.
    sb.Write("/tmp/space/space_mapping.xml", "<spaces><space");
    EXPECT_EQ(VELMSpaceSnapshotOriginEnable(), -1);
    EXPECT_EQ(Switch(), "enable_snapshot_origin=\"no\"\n");
    EXPECT_EQ(VELMSpaceSnapshotOriginDisable(), -1);
    EXPECT_TRUE(log.Contains("Space enumeration fail"));
}

}  // namespace
