// The high-availability layer over the stand-in library: the replicated device it creates,
// names, resizes and removes for a space (known to the library by its path), what it does
// when the library fails or the service does not run, and the layer under a snapshot origin
// through the layer operations.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../snaporigin/snaporigin_fixture.hpp"
#include "ha_layer/ha_layer.hpp"
#include "velm/snaporigin.h"
#include "velm/vspace_op.h"
#include "vlib/ha.h"

using layertest::EnvSet;
using layertest::kMdSectors;
using Lines = std::vector<std::string>;

namespace {

class HaLayer : public layertest::LayerTest {
protected:
    void SetUp() override
    {
        layertest::LayerTest::SetUp();
        HaLibrary();
    }
    VSPACE_OP_INPUT in{"/dev/md2", &vol.space, nullptr};
    char out[VSPACE_DEV_MAX] = "";
};

// A state line reads space path, underlying device, replicated device. Unload changes no state and
// adds no journal line, so the later load finds /dev/drbd0 again by name.
TEST_F(HaLayer, CreateNamesTheDeviceAndUnloadLeavesIt)
{
    ASSERT_EQ(HA_Create(&in, out), 0);
    EXPECT_STREQ(out, "/dev/drbd0");
    EXPECT_EQ(HaState(), "/dev/md2 /dev/md2 /dev/drbd0\n");
    EXPECT_EQ(HA_UnLoad(&in), 0);
    EXPECT_EQ(HaState(), "/dev/md2 /dev/md2 /dev/drbd0\n");
    // Cleared so that the name checked next can only come from the load.
    memset(out, 0, sizeof(out));
    ASSERT_EQ(HA_Load(&in, out), 0);
    EXPECT_STREQ(out, "/dev/drbd0");

    velmtest::VSpaceTestSpace other;
    strcpy(other.space.szPath, "/dev/md3");
    VSPACE_OP_INPUT second{"/dev/md3", &other.space, nullptr};
    ASSERT_EQ(HA_Create(&second, out), 0);
    EXPECT_STREQ(out, "/dev/drbd1");

    // The space is looked up by its path /dev/md2, while /dev/md9 is the device to size it on,
    // hence resize /dev/md2 /dev/md9 in the journal.
    VSPACE_RESIZE_INPUT resize{&vol.space, "/dev/md9"};
    ASSERT_EQ(HA_UpdateSize(&resize), 0);
    ASSERT_EQ(HA_Delete(&in), 0);
    EXPECT_EQ(HaState(), "/dev/md3 /dev/md3 /dev/drbd1\n");
    EXPECT_EQ(HaJournal(), "create /dev/md2 /dev/md2\nname /dev/md2\nname /dev/md2\n"
                           "create /dev/md3 /dev/md3\nname /dev/md3\nresize /dev/md2 /dev/md9\ndelete /dev/md2\n");
    EXPECT_EQ(HA_Load(&in, out), -1);  // gone with the delete
    EXPECT_TRUE(log.Contains("failed to get drbd dev name for /dev/md2"));
}

TEST_F(HaLayer, LibraryFailuresFailTheOperation)
{
    struct Case {
        const char *fail;
        const char *message;
    } cases[] = {
        {"create", "failed to create drbd /dev/md2"},
        {"name", "failed to get drbd dev name for /dev/md2"},
        {"delete", "failed to remove drbd /dev/md2"},  // the library answers 1, not a negative
        {"resize", "failed to update size on /dev/md5"},
    };
    // Name, delete and resize need a device that exists, so one is made before any failure is
    // switched on.
    ASSERT_EQ(HA_Create(&in, out), 0);
    for (const Case &c : cases) {
        EnvSet fail("FAKE_HA_FAIL", c.fail);
        log.Clear();
        int rc = 0;
        if (strcmp(c.fail, "create") == 0) {
            velmtest::VSpaceTestSpace other;
            strcpy(other.space.szPath, "/dev/md3");
            VSPACE_OP_INPUT second{"/dev/md3", &other.space, nullptr};
            rc = HA_Create(&second, out);
            strcpy(other.space.szPath, "/dev/md2");
            log.Clear();
            // Adds 0 if this create returns -1 like the one before, which keeps rc at -1; a
            // success here would give -1 + 1 = 0 and fail the check. The log was cleared just
            // before, so the message found must come from this create of /dev/md2.
            rc += HA_Create(&in, out) + 1;  // a kept space cannot be created twice
        } else if (strcmp(c.fail, "name") == 0) {
            rc = HA_Load(&in, out);
        } else if (strcmp(c.fail, "delete") == 0) {
            rc = HA_Delete(&in);
        } else {
            VSPACE_RESIZE_INPUT resize{&vol.space, "/dev/md5"};
            rc = HA_UpdateSize(&resize);
        }
        EXPECT_EQ(rc, -1) << c.fail;
        EXPECT_TRUE(log.Contains(c.message)) << c.fail << ": " << log.All();
    }
    // None of the four failures may alter what the library keeps, including the failed delete.
    EXPECT_EQ(HaState(), "/dev/md2 /dev/md2 /dev/drbd0\n");
}

TEST_F(HaLayer, WithoutTheServiceNothingIsAskedOfTheLibrary)
{
    // Removing this file is what makes HA_IsSupport answer 0. The operations must then fail before
    // they reach the library, which the empty journal proves.
    unlink(sb.Path("/tmp/.ha.running").c_str());
    EXPECT_EQ(HA_IsSupport(), 0);
    EXPECT_EQ(HA_Create(&in, out), -1);
    EXPECT_EQ(HA_Delete(&in), -1);
    EXPECT_EQ(HA_Load(&in, out), -1);
    VSPACE_RESIZE_INPUT resize{&vol.space, "/dev/md2"};
    EXPECT_EQ(HA_UpdateSize(&resize), -1);
    EXPECT_EQ(HaJournal(), "");
    EXPECT_EQ(VELMVSpaceCanDo(&vol.space, VSPACE_ACTION_CREATE, VSPACE_TYPE_HA, nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_NOT_SUPPORTED);
}

TEST_F(HaLayer, BadArgumentsAskNothing)
{
    VSPACE_OP_INPUT noSpace{"/dev/md2", nullptr, nullptr}, noDevice{nullptr, &vol.space, nullptr};
    VSPACE_RESIZE_INPUT noUnder{&vol.space, nullptr}, noSpaceResize{nullptr, "/dev/md2"};
    // Thirteen calls, each lacking one thing it needs: the input, the space, the device or the
    // output buffer. The error code checked after the loop is the one left by the last call.
    int results[] = {
        HA_Create(nullptr, out), HA_Create(&noSpace, out), HA_Create(&noDevice, out), HA_Create(&in, nullptr),
        HA_Load(nullptr, out),   HA_Load(&noSpace, out),   HA_Load(&noDevice, out),   HA_Load(&in, nullptr),
        HA_Delete(nullptr),      HA_Delete(&noSpace),      HA_UpdateSize(nullptr),    HA_UpdateSize(&noUnder),
        HA_UpdateSize(&noSpaceResize),
    };
    for (int rc : results)
        EXPECT_EQ(rc, -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_TRUE(log.Contains("bad parameters"));
    EXPECT_EQ(HaJournal(), "");
}

TEST_F(HaLayer, VolumesAndLunsOnlyAndNoConfiguration)
{
    for (int type : {SPACE_TYPE_VOLUME, SPACE_TYPE_ISCSI, SPACE_TYPE_POOL, SPACE_TYPE_SSD_CACHE, SPACE_TYPE_UNUSED}) {
        // The answer must depend on the space type alone, so all six actions are asked for each of
        // the five types.
        for (int action : {0, 1, 2, 3, 11, 12}) {
            VSPACE_CAN_DO_INPUT q{type, nullptr, action, action == 0};
            EXPECT_EQ(HA_CanDo(&q), type == SPACE_TYPE_VOLUME || type == SPACE_TYPE_ISCSI) << type << " " << action;
        }
    }
    EXPECT_EQ(HA_CanDo(nullptr), 0);
    EXPECT_EQ(HA_IsSupport(), 1);
    // 7 is a marker: HA_IsAlive must fail without writing its result.
    int alive = 7;
    EXPECT_EQ(HA_IsAlive(&in, &alive), -1);
    EXPECT_EQ(alive, 7);
    EXPECT_EQ(HA_Init(0), 0);
    EXPECT_EQ(HA_ConfGet(), nullptr);
    // Starts non-null, so an untouched pointer shows that the search reported nothing.
    void *found = &alive;
    VSPACE_CONF_QUERY q{&vol.space, nullptr};
    EXPECT_EQ(HA_ConfSearch(&q, &found), 0);
    EXPECT_EQ(found, &alive);
    HA_ConfFree(nullptr);
    EXPECT_EQ(HaJournal(), "");
}

/* The replicated device goes under a snapshot origin: the origin is taken off, the device
 * made over the space's own, the origin made again over it; the delete turns it back. */
TEST_F(HaLayer, UnderASnapshotOriginThroughTheLayerOperations)
{
    // The replicated device is 8 sectors shorter than the space's own, so the rebuilt origin must
    // take its length from the device now below it: 2097152 - 8 = 2097144.
    Sized("/dev/drbd0", kMdSectors - 8);
    ASSERT_EQ(VELMSpaceSnapshotOriginCreate(&vol.space), 0) << log.All();
    char top[VSPACE_DEV_MAX] = "";
    ASSERT_EQ(VELMVSpaceCreate(&vol.space, VSPACE_TYPE_HA, nullptr, top, sizeof(top)), 0) << log.All();
    EXPECT_STREQ(top, "/dev/mapper/vol1-origin");
    const std::string stacked =
        "old-uuid=\"SPACE:/dev/md2,HA:/dev/drbd0,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n";
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus), stacked);
    EXPECT_EQ(sb.Read(velmtest::kVSpaceCopy), stacked);
    // The first create makes the origin; the remove and the second create come from slipping the
    // device under it. Table takes the index of the dmsetup call, so 0 and 2 are the two creates.
    EXPECT_EQ(Dm(), (Lines{"create vol1-origin", "remove vol1-origin", "create vol1-origin"}));
    EXPECT_EQ(Table(0), "0 2097152 snapshot-origin /dev/md2\n");
    EXPECT_EQ(Table(2), "0 2097144 snapshot-origin /dev/drbd0\n");
    EXPECT_EQ(HaState(), "/dev/md2 /dev/md2 /dev/drbd0\n");
    EXPECT_STREQ(vol.space.szTopLayerPath, "/dev/mapper/vol1-origin");

    EXPECT_EQ(VELMVSpaceCreate(&vol.space, VSPACE_TYPE_HA, nullptr, top, sizeof(top)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_PRESENT);

    // Restarts the call numbering, so Table(1) below is the create that follows the remove.
    fakes.ClearCalls(layertest::kDmsetup);
    ASSERT_EQ(VELMVSpaceDelete(&vol.space, VSPACE_TYPE_HA, top, sizeof(top)), 0) << log.All();
    EXPECT_STREQ(top, "/dev/mapper/vol1-origin");
    const std::string back = "old-uuid=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n";
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus), back);
    EXPECT_EQ(Dm(), (Lines{"remove vol1-origin", "create vol1-origin"}));
    EXPECT_EQ(Table(1), "0 2097152 snapshot-origin /dev/md2\n");
    EXPECT_EQ(HaState(), "");
    // There is one create line although two were tried: the second was refused before the library
    // was asked.
    EXPECT_EQ(HaJournal(), "create /dev/md2 /dev/md2\nname /dev/md2\ndelete /dev/md2\n");
}

TEST_F(HaLayer, AFailedDeviceLeavesTheOriginOverTheSpace)
{
    ASSERT_EQ(VELMSpaceSnapshotOriginCreate(&vol.space), 0);
    EnvSet fail("FAKE_HA_FAIL", "create");
    char top[VSPACE_DEV_MAX] = "";
    EXPECT_EQ(VELMVSpaceCreate(&vol.space, VSPACE_TYPE_HA, nullptr, top, sizeof(top)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    // top is filled in on failure too: the origin taken off for the attempt has been made again
    // over /dev/md2 and is still the top device.
    EXPECT_STREQ(top, "/dev/mapper/vol1-origin");
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus),
              "old-uuid=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n");
    EXPECT_EQ(Dm(), (Lines{"create vol1-origin", "remove vol1-origin", "create vol1-origin"}));
    EXPECT_EQ(Table(2), "0 2097152 snapshot-origin /dev/md2\n");
}

TEST_F(HaLayer, APoolCannotGetTheLayer)
{
    // The refusal here is for the space type, so the code is VSPACE_ERR_REFUSED rather than the
    // VSPACE_ERR_NOT_SUPPORTED given when the service is down.
    vol.space.spaceType = SPACE_TYPE_POOL;
    EXPECT_EQ(VELMVSpaceCanDo(&vol.space, VSPACE_ACTION_CREATE, VSPACE_TYPE_HA, nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_REFUSED);
    EXPECT_EQ(HaJournal(), "");
}

}  // namespace
