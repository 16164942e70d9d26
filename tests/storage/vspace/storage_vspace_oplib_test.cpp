// The walks and single-layer steps of the layer operation library over a recording
// implementation table: which device each step hands to which layer, what the layer map
// holds afterwards, and the results of bad input.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vspace_recording.hpp"

using velmtest::LogCapture;
using velmtest::Sandbox;
using velmtest::VSpaceConf;
using velmtest::VSpaceRecorder;
using velmtest::VSpaceTestSpace;
using Lines = std::vector<std::string>;

namespace {

// The layers from the bottom up are HA, SNAPSHOT_ORG and FCACHE, on top of the array /dev/md2.
// Unless a test sets another reply, the recorder answers a create or load of the upper two with
// these same names.
constexpr const char *kHa = "/dev/drbd2";
constexpr const char *kOrigin = "/dev/mapper/vol1-origin";
constexpr const char *kCache = "/dev/mapper/cachedev_1";

// Tells a key that is absent, "(none)", from one stored with an empty value.
std::string Value(const VLIB_SZHASH *p, const char *key)
{
    const char *v = VLIBCSzHashGetValue(p, key);
    return v ? v : "(none)";
}

// Fixture for tests of a space on /dev/md2. The map holds "SPACE", "REFERENCE" and a device per
// live layer; the recorder notes the calls that reach the layers and answers them with results set
// through Reply. A test usually fills the map with Layers, sets replies, calls the library, then
// compares the recorded steps, the map and the output buffer.
class VSpaceOpLib : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/tmp");
        sb.Mkdir("/etc/space");
        rec.Install(table.data());
        map = VLIBCSzHashAlloc(1024);
        VLIBCErrSet(0);
    }
    void TearDown() override { VLIBCSzHashFree(map); }
    /* The map of /dev/md2 with the given layers (name, device, ...). */
    void Layers(std::initializer_list<const char *> kv)
    {
        // Clearing returns the map and setting takes its address, so the pointer to use is the one
        // held afterwards; TearDown frees that one.
        map = VLIBCSzHashClear(map);
        VLIBCSzHashSetValue(&map, "SPACE", "/dev/md2");
        VLIBCSzHashSetValue(&map, "REFERENCE", "/volume1");
        for (auto it = kv.begin(); it != kv.end(); it += 2)
            VLIBCSzHashSetValue(&map, it[0], it[1]);
    }
    // Members are initialized in the order declared, and the recorder takes the sandbox, so the
    // sandbox has to come first.
    Sandbox sb;
    std::array<VSPACE_IMPLEMENT, 4> table = VSpaceRecorder::Table();
    VSpaceRecorder rec{sb};
    VSpaceTestSpace ts;
    SPACE_INFO *s = &ts.space;
    PVLIB_SZHASH map = nullptr;
    char out[128] = "";
};

TEST_F(VSpaceOpLib, DeviceUnderALayerIsTheNearestPresentOneBelow)
{
    // The second row shows that an empty device counts as an absent layer, so the search goes on
    // down to HA. In the third row neither the layer itself nor the one above it matters, and the
    // answer falls through to "SPACE". No row of the table has type 3.
    struct Case {
        int type;
        std::vector<const char *> layers;
        int rc;
        const char *under;
    } cases[] = {
        {VSPACE_TYPE_FCACHE, {"HA", kHa, "SNAPSHOT_ORG", kOrigin}, 0, kOrigin},
        {VSPACE_TYPE_FCACHE, {"HA", kHa, "SNAPSHOT_ORG", ""}, 0, kHa},
        {VSPACE_TYPE_SNAPSHOT_ORG, {"SNAPSHOT_ORG", kOrigin, "FCACHE", kCache}, 0, "/dev/md2"},
        {VSPACE_TYPE_HA, {"HA", kHa}, 0, "/dev/md2"},
        {3, {}, -1, ""},
    };
    for (const Case &c : cases) {
        map = VLIBCSzHashClear(map);
        VLIBCSzHashSetValue(&map, "SPACE", "/dev/md2");
        for (size_t i = 0; i < c.layers.size(); i += 2)
            VLIBCSzHashSetValue(&map, c.layers[i], c.layers[i + 1]);
        out[0] = '\0';
        EXPECT_EQ(VSpaceUnderDevGet(c.type, map, out, sizeof(out)), c.rc) << c.type;
        EXPECT_STREQ(out, c.under) << c.type;
    }
    // Reads the code left by the last case, so the row with the unknown type has to stay at the
    // end.
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_NO_IMPLEMENT);

    map = VLIBCSzHashClear(map);  // neither a layer below nor "SPACE"
    EXPECT_EQ(VSpaceUnderDevGet(VSPACE_TYPE_FCACHE, map, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
    Layers({"HA", kHa});
    // "/dev/drbd2" needs 11 bytes with its terminator and does not fit in 6.
    char small[6] = "keep";
    EXPECT_EQ(VSpaceUnderDevGet(VSPACE_TYPE_FCACHE, map, small, sizeof(small)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_STREQ(small, "keep");  // never cut
}

TEST_F(VSpaceOpLib, UnloadAboveGoesTopDownAndLeavesTheMap)
{
    Layers({"HA", kHa, "SNAPSHOT_ORG", kOrigin, "FCACHE", kCache});
    // Layers above HA are unloaded and HA itself stays. Mode 1 answers with the device under HA,
    // /dev/md2, and mode 2 below with HA's own device. The map keeps its entries, which is why the
    // second call can go through the same layers again.
    ASSERT_EQ(VSpaceUnloadAbove("old-uuid", s, VSPACE_TYPE_HA, map, 1, out, sizeof(out)), 0);
    EXPECT_EQ(rec.Ops(), (Lines{"FCACHE.UnLoad /dev/mapper/cachedev_1", "SNAPSHOT_ORG.UnLoad /dev/mapper/vol1-origin"}));
    EXPECT_STREQ(out, "/dev/md2");
    EXPECT_EQ(Value(map, "FCACHE"), kCache);
    ASSERT_EQ(VSpaceUnloadAbove("old-uuid", s, VSPACE_TYPE_HA, map, 2, out, sizeof(out)), 0);
    EXPECT_STREQ(out, kHa);

    rec.Clear();
    rec.Reply("SNAPSHOT_ORG.UnLoad", -1);
    strcpy(out, "x");
    EXPECT_EQ(VSpaceUnloadAbove("old-uuid", s, VSPACE_TYPE_HA, map, 1, out, sizeof(out)), -1);
    // The cache went and the failing origin was tried, which makes two steps. The output is not
    // written on failure.
    EXPECT_EQ(rec.Ops().size(), 2u);
    EXPECT_STREQ(out, "x");
    EXPECT_EQ(VSpaceUnloadAbove("old-uuid", s, VSPACE_TYPE_ALL, map, 1, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_NO_IMPLEMENT);
    EXPECT_EQ(rec.Ops().size(), 2u);  // a type without a row unloads nothing
}

TEST_F(VSpaceOpLib, ReloadAboveLoadsBottomUpOnTheDeviceReached)
{
    Layers({"HA", kHa, "SNAPSHOT_ORG", kOrigin, "FCACHE", kCache});
    rec.Reply("FCACHE.ConfSearch", 0);
    // The origin comes back under another name than the map holds, to prove that the next layer is
    // put on the device just returned and not on the recorded one.
    rec.Reply("SNAPSHOT_ORG.Load", 0, "/dev/mapper/vol1-origin-b");
    // Starts from the device given, /dev/drbd9, not from the HA device in the map: the origin
    // loads on it, then the cache on the origin's new device, whose own device is the answer.
    ASSERT_EQ(VSpaceReloadAbove(VSPACE_TYPE_HA, "/dev/drbd9", "old-uuid", s, map, out, sizeof(out)), 0);
    EXPECT_EQ(rec.Ops(), (Lines{"SNAPSHOT_ORG.Load /dev/drbd9 conf=conf-SNAPSHOT_ORG",
                                "FCACHE.Load /dev/mapper/vol1-origin-b conf=-"}));  // not found: no configuration
    EXPECT_STREQ(out, kCache);
    // Configurations looked up for the walk have been released again; the same holds after the
    // failed load below.
    EXPECT_EQ(rec.ConfsLive(), 0);

    rec.Clear();
    rec.Reply("SNAPSHOT_ORG.Load", -1);
    EXPECT_EQ(VSpaceReloadAbove(VSPACE_TYPE_HA, "/dev/drbd9", "old-uuid", s, map, out, sizeof(out)), -1);
    EXPECT_EQ(rec.Ops(), Lines{"SNAPSHOT_ORG.Load /dev/drbd9 conf=conf-SNAPSHOT_ORG"});
    // After a failure the output names the device reached so far. The first load failed, so that
    // is still the starting device.
    EXPECT_STREQ(out, "/dev/drbd9");
    EXPECT_EQ(rec.ConfsLive(), 0);
    EXPECT_EQ(VSpaceReloadAbove(VSPACE_TYPE_HA, "/dev/drbd9", nullptr, s, map, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(VSpaceOpLib, CreateAndLoadRecordTheNewDeviceInTheMap)
{
    // Starting from an empty map shows that the step also enters "SPACE" and "REFERENCE" from the
    // space itself.
    map = VLIBCSzHashClear(map);
    VSpaceConf conf{"given"};
    ASSERT_EQ(VSpaceLayerCreate(VSPACE_TYPE_SNAPSHOT_ORG, "/dev/md2", s, &conf, &map, out, sizeof(out)), 0);
    EXPECT_STREQ(out, kOrigin);
    EXPECT_EQ(Value(map, "SNAPSHOT_ORG"), kOrigin);
    EXPECT_EQ(Value(map, "SPACE"), "/dev/md2");
    EXPECT_EQ(Value(map, "REFERENCE"), "/volume1");
    // A null configuration is passed on as none; this call does not look one up.
    ASSERT_EQ(VSpaceLayerLoad(VSPACE_TYPE_FCACHE, s, kOrigin, nullptr, &map, out, sizeof(out)), 0);
    EXPECT_EQ(Value(map, "FCACHE"), kCache);
    EXPECT_EQ(rec.Ops(), (Lines{"SNAPSHOT_ORG.Create /dev/md2 conf=given", "FCACHE.Load /dev/mapper/vol1-origin conf=-"}));
    EXPECT_FALSE(rec.DirtyOutput());

    // A failing load that records nothing of its own leaves 0x8100; the map keeps its value.
    rec.Reply("HA.Load", -1);
    VLIBCErrSet(0);
    EXPECT_EQ(VSpaceLayerLoad(VSPACE_TYPE_HA, s, "/dev/md2", nullptr, &map, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    EXPECT_EQ(Value(map, "HA"), "(none)");
    // A layer's own failure value does not come through: -7 becomes -1, and the map gets no entry.
    rec.Reply("HA.Create", -7);
    EXPECT_EQ(VSpaceLayerCreate(VSPACE_TYPE_HA, "/dev/md2", s, nullptr, &map, out, sizeof(out)), -1);
    EXPECT_EQ(Value(map, "HA"), "(none)");
    EXPECT_EQ(VSpaceLayerLoad(3, s, "/dev/md2", nullptr, &map, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_NO_IMPLEMENT);

    LogCapture log;
    EXPECT_EQ(VSpaceLayerLoad(VSPACE_TYPE_HA, s, nullptr, nullptr, &map, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // The message states for each argument whether it was null, so the log alone shows which one
    // was missing.
    EXPECT_TRUE(log.Contains("Bad Parameters, space(Not NULL), under(NULL), hash(Not NULL), hash content(Not NULL)"))
        << log.All();
}

// Covers the choice between the two steps. Support is asked first, then the layer's consent:
// request 2 for loading, 0 for creating. Loading wins where both are allowed, and if neither is,
// the call is refused without a step.
TEST_F(VSpaceOpLib, LoadOrCreateAsksTheLayerWhichOneItMayDo)
{
    struct Case {
        const char *name;
        int support;
        int mayLoad;
        int mayCreate;
        int rc;
        int err;
        Lines ops;
    } cases[] = {
        {"load", 1, 1, 1, 0, 0, {"FCACHE.Load /dev/md2 conf=conf-FCACHE"}},
        {"create", 1, 0, 1, 0, 0, {"FCACHE.Create /dev/md2 conf=conf-FCACHE"}},
        {"neither", 1, 0, 0, -1, VSPACE_ERR_REFUSED, {}},
        {"unsupported", 0, 1, 1, -1, VSPACE_ERR_NOT_SUPPORTED, {}},
    };
    const VSPACE_IMPLEMENT *row = VSpaceImplementFind(VSPACE_TYPE_FCACHE);
    ASSERT_NE(row, nullptr);
    for (const Case &c : cases) {
        Layers({});
        rec.Clear();
        rec.Reply("FCACHE.IsSupport", c.support);
        rec.Reply("FCACHE.CanDo.2", c.mayLoad);
        rec.Reply("FCACHE.CanDo.0", c.mayCreate);
        // A mark that must still be there when no device was brought up.
        strcpy(out, "none");
        EXPECT_EQ(VSpaceLayerLoadOrCreate(row, "/dev/md2", s, nullptr, &map, out, sizeof(out)), c.rc) << c.name;
        EXPECT_EQ(rec.Ops(), c.ops) << c.name;
        EXPECT_STREQ(out, c.rc == 0 ? kCache : "none") << c.name;
        EXPECT_EQ(Value(map, "FCACHE"), c.rc == 0 ? kCache : "(none)") << c.name;
        if (c.rc < 0) {
            EXPECT_EQ(VLIBCErrGet(), c.err) << c.name;
        }
        EXPECT_EQ(rec.ConfsLive(), 0) << c.name;
    }
    // The recorder still holds the last case, "unsupported". Calls includes the questions put to a
    // layer, Ops just the steps that act on a device, so Calls is needed to show that the consent
    // was not asked for.
    EXPECT_EQ(rec.Calls(), Lines{"FCACHE.IsSupport"});  // unsupported: nothing more asked

    VSpaceConf mine{"mine"};
    rec.Reply("FCACHE.IsSupport", 1);
    rec.Clear();
    // A configuration from the caller is used in place of a looked-up one, and this function
    // accepts a null output buffer of size 0.
    ASSERT_EQ(VSpaceLayerLoadOrCreate(row, "/dev/md2", s, &mine, &map, nullptr, 0), 0);
    EXPECT_EQ(rec.Ops(), Lines{"FCACHE.Load /dev/md2 conf=mine"});
    EXPECT_EQ(VSpaceLayerLoadOrCreate(nullptr, "/dev/md2", s, nullptr, &map, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(VSpaceOpLib, UnloadAndRemoveOfOneLayer)
{
    Layers({"SNAPSHOT_ORG", kOrigin, "FCACHE", kCache});
    // Unload: the name leaves the map, the device under it comes out.
    rec.Reply("FCACHE.UnLoad", -1);
    // A failed unload leaves the name in the map, since the layer is still there.
    EXPECT_EQ(VSpaceLayerUnload(VSPACE_TYPE_FCACHE, kCache, s, &map, out, sizeof(out)), -1);
    EXPECT_EQ(Value(map, "FCACHE"), kCache);
    rec.Reply("FCACHE.UnLoad", 0);
    ASSERT_EQ(VSpaceLayerUnload(VSPACE_TYPE_FCACHE, kCache, s, &map, out, sizeof(out)), 0);
    EXPECT_STREQ(out, kOrigin);
    EXPECT_EQ(Value(map, "FCACHE"), "(none)");

    // Unload after the layer's consent.
    rec.Clear();
    // Request 3 asks the layer for consent to be unloaded. A refusal comes before any step, so the
    // device is not touched.
    rec.Reply("SNAPSHOT_ORG.CanDo.3", 0);
    const VSPACE_IMPLEMENT *origin = VSpaceImplementFind(VSPACE_TYPE_SNAPSHOT_ORG);
    EXPECT_EQ(VSpaceLayerUnloadChecked(origin, kOrigin, s, map), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_REFUSED);
    EXPECT_EQ(rec.Ops(), Lines{});
    rec.Reply("SNAPSHOT_ORG.CanDo.3", 1);
    // The map is passed by value here, yet the name is removed from it, as with the plain unload.
    ASSERT_EQ(VSpaceLayerUnloadChecked(origin, kOrigin, s, map), 0);
    EXPECT_EQ(rec.Ops(), Lines{"SNAPSHOT_ORG.UnLoad /dev/mapper/vol1-origin"});
    EXPECT_EQ(Value(map, "SNAPSHOT_ORG"), "(none)");

    // Remove: on failure the layer's device stays the answer.
    Layers({"HA", kHa, "SNAPSHOT_ORG", kOrigin});
    rec.Clear();
    rec.Reply("SNAPSHOT_ORG.Delete", -1);
    EXPECT_EQ(VSpaceLayerRemove(VSPACE_TYPE_SNAPSHOT_ORG, kOrigin, s, &map, out, sizeof(out)), -1);
    EXPECT_STREQ(out, kOrigin);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    EXPECT_EQ(VSpaceLayerRemove(3, kOrigin, s, &map, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_NO_IMPLEMENT);
    EXPECT_STREQ(out, kOrigin);
    rec.Reply("SNAPSHOT_ORG.Delete", 0);
    // The layer is told which device lies under it, and that device, HA's, becomes the answer. Its
    // name leaves the map only now that the delete has succeeded.
    ASSERT_EQ(VSpaceLayerRemove(VSPACE_TYPE_SNAPSHOT_ORG, kOrigin, s, &map, out, sizeof(out)), 0);
    EXPECT_STREQ(out, kHa);
    EXPECT_EQ(Value(map, "SNAPSHOT_ORG"), "(none)");
    // The last step is compared because the failed delete from before is recorded as well.
    EXPECT_EQ(rec.Ops().back(), "SNAPSHOT_ORG.Delete /dev/mapper/vol1-origin under=/dev/drbd2");
}

TEST_F(VSpaceOpLib, UnloadAllTopDownWithTheMaskOfWhatWent)
{
    Layers({"HA", kHa, "SNAPSHOT_ORG", kOrigin, "FCACHE", kCache});
    // Preset to a value that is no set of layers, so the checks prove the mask was written, even
    // on failure.
    int mask = -1;
    rec.Reply("SNAPSHOT_ORG.UnLoad", -1);
    EXPECT_EQ(VSpaceUnloadAll(s, &map, out, sizeof(out), &mask), -1);
    // The cache went before the origin failed: the mask names just the cache, and the output names
    // the origin as the topmost device still alive.
    EXPECT_EQ(mask, VSPACE_TYPE_FCACHE);
    EXPECT_STREQ(out, kOrigin);

    rec.Clear();
    rec.Reply("SNAPSHOT_ORG.UnLoad", 0);
    ASSERT_EQ(VSpaceUnloadAll(s, &map, out, sizeof(out), &mask), 0);
    // The mask covers the current call alone. The cache left the map in the first attempt, so the
    // second one finds two layers and does not repeat the cache.
    EXPECT_EQ(mask, VSPACE_TYPE_SNAPSHOT_ORG | VSPACE_TYPE_HA);
    EXPECT_STREQ(out, "/dev/md2");
    EXPECT_EQ(rec.Ops(), (Lines{"SNAPSHOT_ORG.UnLoad /dev/mapper/vol1-origin", "HA.UnLoad /dev/drbd2"}));
    EXPECT_EQ(Value(map, "HA"), "(none)");
    // With no layer left the call succeeds, and a mask of 0 says nothing was unloaded.
    ASSERT_EQ(VSpaceUnloadAll(s, &map, out, sizeof(out), &mask), 0);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(VSpaceUnloadAll(s, &map, out, sizeof(out), nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(VSpaceOpLib, SizeUpdateBottomUpOverTheMask)
{
    Layers({"HA", kHa, "SNAPSHOT_ORG", kOrigin, "FCACHE", kCache});
    // Layers in the mask are updated from the bottom up, each told the device under it, so HA has
    // its new size before the origin on top of it asks. The cache is outside the mask, and the
    // answer is the device of the highest layer updated.
    ASSERT_EQ(VSpaceUpdateSize(s, VSPACE_TYPE_HA | VSPACE_TYPE_SNAPSHOT_ORG, map, out, sizeof(out)), 0);
    EXPECT_EQ(rec.Ops(), (Lines{"HA.UpdateSize under=/dev/md2", "SNAPSHOT_ORG.UpdateSize under=/dev/drbd2"}));
    EXPECT_STREQ(out, kOrigin);
    // An empty mask is no error: nothing is updated and the answer is the array itself.
    ASSERT_EQ(VSpaceUpdateSize(s, 0, map, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/md2");
    EXPECT_EQ(VSpaceUpdateSize(s, VSPACE_TYPE_FCACHE, map, out, sizeof(out)), -1);  // the cache has none
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_NO_IMPLEMENT);
    rec.Reply("HA.UpdateSize", -1);
    EXPECT_EQ(VSpaceUpdateSize(s, VSPACE_TYPE_ALL, map, out, sizeof(out)), -1);
    // HA is in the mask but not in the map. The call fails without a step, so the origin, which is
    // alive, is not updated either.
    Layers({"SNAPSHOT_ORG", kOrigin});
    rec.Clear();
    EXPECT_EQ(VSpaceUpdateSize(s, VSPACE_TYPE_HA | VSPACE_TYPE_SNAPSHOT_ORG, map, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);  // HA is not alive
    EXPECT_EQ(rec.Ops(), Lines{});

    EXPECT_EQ(VSpaceCanUpdateSize(VSPACE_TYPE_HA | VSPACE_TYPE_SNAPSHOT_ORG), 1);
    // The full mask includes the cache, which has no size update, so the answer is 0. Asking
    // beforehand avoids starting a walk that cannot finish.
    EXPECT_EQ(VSpaceCanUpdateSize(VSPACE_TYPE_ALL), 0);
}

TEST_F(VSpaceOpLib, ChangeTellsEveryLayerAndReportsAFailure)
{
    // This table gives each layer a Change function; the fixture's own has one for the cache
    // alone.
    std::array<VSPACE_IMPLEMENT, 4> every = VSpaceRecorder::Table(true);
    rec.Install(every.data());
    rec.Reply("HA.Change", -3);
    VLIBCErrSet(0);
    // HA fails first, yet the cache is still told. The failure is reported at the end as -1 with a
    // general step error, not as HA's -3. SNAPSHOT_ORG is outside the mask and hears nothing.
    EXPECT_EQ(VSpaceChange(s, VSPACE_CHANGE_RAID_UUID, nullptr, "old-uuid", "new-uuid", VSPACE_TYPE_HA | VSPACE_TYPE_FCACHE),
              -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    EXPECT_EQ(rec.Ops(), (Lines{"HA.Change flags=2 uuid=old-uuid raid=new-uuid ref=-",
                                "FCACHE.Change flags=2 uuid=old-uuid raid=new-uuid ref=-"}));
    rec.Reply("HA.Change", 0);
    EXPECT_EQ(VSpaceChange(s, VSPACE_CHANGE_REFERENCE, "/volume2", "old-uuid", nullptr, VSPACE_TYPE_ALL), 0);

    // Also puts the fixture's table back before the local one goes out of scope.
    rec.Install(table.data());  // HA and the origin have no Change: nothing to change, no failure
    rec.Clear();
    EXPECT_EQ(VSpaceChange(s, VSPACE_CHANGE_REFERENCE, "/volume2", "old-uuid", nullptr, VSPACE_TYPE_ALL), 0);
    EXPECT_EQ(rec.Ops(), Lines{"FCACHE.Change flags=1 uuid=old-uuid raid=- ref=/volume2"});
}

TEST_F(VSpaceOpLib, SetAndFillWritesTheLineAndFillsTheSpace)
{
    Layers({"SNAPSHOT_ORG", kOrigin, "FCACHE", kCache});
    ASSERT_EQ(VSpaceLayerSetAndFill("old-uuid", map, s, out, sizeof(out)), 0);
    // One line per space, keyed by the uuid: the array first, then the live layers from the bottom
    // up, then the reference. A second file receives the same text.
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus),
              "old-uuid=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,FCACHE:/dev/mapper/cachedev_1,"
              "REFERENCE:/volume1\"\n");
    EXPECT_EQ(sb.Read(velmtest::kVSpaceCopy), sb.Read(velmtest::kVSpaceStatus));
    EXPECT_STREQ(out, kCache);
    // The space itself is filled too: the top layer is the cache, and the origin has a field of
    // its own.
    EXPECT_STREQ(s->szTopLayerPath, kCache);
    EXPECT_STREQ(s->szSnapOriginPath, kOrigin);

    // A space without layers needs no line: the entry written above is removed, the file is left
    // empty, and the array is the answer.
    Layers({});
    ASSERT_EQ(VSpaceLayerSetAndFill("old-uuid", map, s, out, sizeof(out)), 0);
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus), "");
    EXPECT_STREQ(out, "/dev/md2");
    // A comma separates the items of the line, so a device name that contains one cannot be stored
    // and the call fails.
    Layers({"HA", "/dev/a,b"});
    EXPECT_EQ(VSpaceLayerSetAndFill("old-uuid", map, s, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    EXPECT_EQ(VSpaceLayerSetAndFill("old-uuid", map, nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(VSpaceOpLib, StageCheckFiltersAWalkAroundTheTarget)
{
    // A bottom-up walk over the three layers with SNAPSHOT_ORG as the target.
    auto walk = [](int stage) {
        std::string acted;
        int reached = 0;
        int stop = 0;
        for (int type : {VSPACE_TYPE_HA, VSPACE_TYPE_SNAPSHOT_ORG, VSPACE_TYPE_FCACHE}) {
            if (stop)
                break;
            // Reached and stop are carried from one call to the next: the check records in them
            // that the target was met and whether the walk may end. The walk therefore has to go
            // in layer order and keep both variables until it is over.
            if (VSpaceStageCheck(stage, type, VSPACE_TYPE_SNAPSHOT_ORG, &reached, &stop))
                acted += VSpaceLayerNameGet(type) + std::string(" ");
        }
        return acted + (reached ? "reached" : "") + (stop ? " stopped" : "");
    };
    // The target is SNAPSHOT_ORG. BELOW acts on HA and stops at the target without acting on it;
    // ABOVE passes HA and the target, then acts on the cache; FROM acts on the target alone and
    // stops.
    EXPECT_EQ(walk(VSPACE_STAGE_BELOW), "HA reached stopped");
    EXPECT_EQ(walk(VSPACE_STAGE_ABOVE), "FCACHE reached");
    EXPECT_EQ(walk(VSPACE_STAGE_FROM), "SNAPSHOT_ORG reached stopped");
    LogCapture log;
    // An unknown stage acts on no layer and does not mark the target as reached, so a walk with it
    // does nothing apart from the log entry.
    EXPECT_EQ(walk(4), "");
    EXPECT_TRUE(log.Contains("Unknown stage"));
    EXPECT_EQ(walk(9), "");
    int reached = 0;
    EXPECT_EQ(VSpaceStageCheck(VSPACE_STAGE_BELOW, 1, 2, &reached, nullptr), 0);
}

TEST_F(VSpaceOpLib, ConfigurationLookupsByLayerType)
{
    // Two levels: a type has a list of configurations ("confs-"), and a search with a space and
    // that list yields the single one for the space ("conf-").
    EXPECT_STREQ(static_cast<VSpaceConf *>(VSpaceConfGet(VSPACE_TYPE_FCACHE))->name, "confs-FCACHE");
    VSpaceConf list{"confs-FCACHE"};
    VSPACE_CONF_QUERY q{s, &list};
    EXPECT_STREQ(static_cast<VSpaceConf *>(VSpaceConfSearch(VSPACE_TYPE_FCACHE, &q))->name, "conf-FCACHE");
    // A search that finds nothing gives null, which callers take as having no configuration.
    rec.Reply("FCACHE.ConfSearch", 0);
    EXPECT_EQ(VSpaceConfSearch(VSPACE_TYPE_FCACHE, &q), nullptr);
    rec.Clear();
    // Freeing null is allowed and does not reach the layer, so a caller need not test the result
    // of a search first.
    VSpaceConfFree(VSPACE_TYPE_FCACHE, nullptr);
    EXPECT_EQ(rec.Calls(), Lines{});
    VSpaceConfFree(VSPACE_TYPE_FCACHE, &list);
    EXPECT_EQ(rec.Calls(), Lines{"FCACHE.ConfFree confs-FCACHE"});
    // For a type without a row the lookups give null.
    EXPECT_EQ(VSpaceConfGet(3), nullptr);
    EXPECT_EQ(VSpaceConfSearch(3, &q), nullptr);
    EXPECT_EQ(VSpaceImplementFind(0), nullptr);
    ASSERT_NE(VSpaceImplementFind(VSPACE_TYPE_HA), nullptr);
    EXPECT_STREQ(VSpaceImplementFind(VSPACE_TYPE_HA)->szName, "HA");
}

TEST_F(VSpaceOpLib, NullArgumentsAreRefused)
{
    Layers({"FCACHE", kCache});
    int mask = 0;
    // Each entry spoils one or more arguments: a null pointer, a buffer size of 0, or an unload
    // mode of 3 where 1 and 2 are the ones used elsewhere. The name is printed on failure to tell
    // the entries apart.
    std::vector<std::pair<const char *, std::function<int()>>> calls = {
        {"under dev", [&] { return VSpaceUnderDevGet(VSPACE_TYPE_FCACHE, nullptr, out, sizeof(out)); }},
        {"under dev size", [&] { return VSpaceUnderDevGet(VSPACE_TYPE_FCACHE, map, out, 0); }},
        {"unload above", [&] { return VSpaceUnloadAbove("u", nullptr, VSPACE_TYPE_HA, map, 1, out, sizeof(out)); }},
        {"unload above mode", [&] { return VSpaceUnloadAbove("u", s, VSPACE_TYPE_HA, map, 3, out, sizeof(out)); }},
        {"reload above", [&] { return VSpaceReloadAbove(VSPACE_TYPE_HA, nullptr, "u", s, map, out, sizeof(out)); }},
        {"create", [&] { return VSpaceLayerCreate(VSPACE_TYPE_HA, "/dev/md2", s, nullptr, &map, nullptr, 0); }},
        {"load", [&] { return VSpaceLayerLoad(VSPACE_TYPE_HA, nullptr, "/dev/md2", nullptr, &map, out, 1); }},
        {"unload", [&] { return VSpaceLayerUnload(VSPACE_TYPE_FCACHE, nullptr, s, &map, out, sizeof(out)); }},
        {"unload checked", [&] { return VSpaceLayerUnloadChecked(nullptr, kCache, s, map); }},
        {"remove", [&] { return VSpaceLayerRemove(VSPACE_TYPE_FCACHE, kCache, s, nullptr, out, sizeof(out)); }},
        {"unload all", [&] { return VSpaceUnloadAll(s, &map, nullptr, 0, &mask); }},
        {"update size", [&] { return VSpaceUpdateSize(nullptr, 1, map, out, sizeof(out)); }},
        {"set and fill", [&] { return VSpaceLayerSetAndFill(nullptr, map, s, out, sizeof(out)); }},
        {"create space", [&] { return VELMVSpaceCreate(nullptr, VSPACE_TYPE_FCACHE, nullptr, out, sizeof(out)); }},
        {"delete space", [&] { return VELMVSpaceDelete(nullptr, VSPACE_TYPE_FCACHE, out, sizeof(out)); }},
        {"delete all", [&] { return VELMVSpaceDeleteAll(nullptr, out, sizeof(out)); }},
    };
    for (auto &c : calls) {
        // Cleared before each call, or the code from the previous entry would hide one that sets
        // none.
        VLIBCErrSet(0);
        EXPECT_EQ(c.second(), -1) << c.first;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << c.first;
    }
    // Arguments are checked before a layer is asked anything, so a refused call has no side
    // effects on the layers.
    EXPECT_EQ(rec.Calls(), Lines{});
}

}  // namespace
