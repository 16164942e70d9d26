// The flash-cache layer over the stand-in flash-cache library: the largest cache two
// devices may get, a cache made, loaded from its SSD space, unloaded and removed, its
// configuration following the volume, and the layer through the layer operations.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../ssd/ssd_fixture.hpp"
#include "../vspace/vspace_recording.hpp"
#include "fcache_layer/fcache_layer.hpp"
#include "velm/space_ops.h"
#include "velm/vspace.h"
#include "velm/vspace_op.h"
#include "vlib/velminfo.h"

using Lines = std::vector<std::string>;

namespace {

// One GiB counted in KiB, 2^20, the unit of the sizes FlashCache_MaxSizeGet returns: 4 * kGiBKiB
// is 4194304.
constexpr uint64_t kGiBKiB = 1ull << 20;

// Each test starts with a volume on md4 (RAID UUID bb:04, reference /volume2) and an SSD space on
// md5 (RAID UUID cc:05). Tests put caches and configurations into the library with State, make one
// of its calls fail with Fail, and read the calls it got from the journal.
class FcacheLayer : public ssdtest::SsdTest {
protected:
    void SetUp() override
    {
        SsdTest::SetUp();
        PlaceLibrary();
        sb.Mkdir("/tmp/lock");
        sb.Mkdir("/etc/space");
        sb.LinkTool("/bin/cp", "cp");
        // The LVM tools find no volume on the SSD space's array when it is deleted.
        for (const char *tool : {"/sbin/pvs", "/sbin/lvm"})
            fakes.Install(tool);
        Memory(4 * kGiBKiB, kGiBKiB, 0, 0);  // memory for 256 GiB of cache
        // The minimum has to be lowered because the caches here are 4 GiB at most: without this
        // key it is 10 GiB and every creation would be refused.
        sb.Write("/etc/velminfo.conf", "min_cache_size_gb=\"1\"\n");
        // The volume's device stands as a plain device: the space record carries its RAID UUID.
        sb.Write("/dev/md4", "");
        Healthy(5, 1, {"sdc1", "sdd1"});
        // Both members carry the UUID cc:05, the same as the SSD space's record and the
        // configurations. A load looks the SSD space up by that UUID, so the three must be changed
        // together.
        for (const char *m : {"/dev/sdc1", "/dev/sdd1"})
            Examine(m, raidtest::Examine12(m, "cc:05", "velm:5", "Active device 0", "raid1"));
        // The block counts are in KiB: 2097152 is a disk of 2 GiB and 1048576 a partition of 1
        // GiB.
        sb.Write("/proc/partitions", "major minor  #blocks  name\n\n   8   32 2097152 sdc\n   8   33 1048576 sdc1\n"
                                     "   8   48 2097152 sdd\n   8   49 1048576 sdd1\n");
        // The SSD is the smaller of the two devices, so the largest cache is its 4 GiB. The
        // 4194304 in the journal lines the tests expect comes from here.
        SizeGiB("/dev/md4", 8);
        SizeGiB("/dev/md5", 4);
        // The reference of the SSD space, @ssd_cache:bb:04, ends in the RAID UUID of the volume it
        // serves.
        sb.Write("/tmp/space/space_mapping.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n" +
                     MdSpace("/dev/md4", "/volume2", "bb:04", "<volume path=\"/volume2\" dev_path=\"/dev/md4\">\n</volume>\n") +
                     MdSpace("/dev/md5", "@ssd_cache:bb:04", "cc:05", "") + "</spaces>\n");
        // The volume is filled in by hand and must agree with its record in the mapping: the layer
        // works from the path, reference and RAID UUID held here.
        strcpy(vol.space.szPath, "/dev/md4");
        strcpy(vol.space.szPoolPath, "/dev/md4");
        strcpy(vol.space.szReference, "/volume2");
        strcpy(vol.raid.szUUID, "bb:04");
    }
    // One space element of the mapping file. The path serves both the space and its RAID device,
    // and refs goes in unescaped, so it has to be well-formed XML or empty, as for the SSD space.
    static std::string MdSpace(const char *path, const char *reference, const char *uuid, const std::string &refs)
    {
        return std::string("<space path=\"") + path + "\" reference=\"" + reference + "\" >\n<device>\n<raid path=\"" +
               path + "\" uuid=\"" + uuid + "\" level=\"raid1\" version=\"1.2\">\n</raid>\n</device>\n<reference>\n" +
               refs + "</reference>\n</space>\n";
    }
    // A device's size is the length of its file: 4 GiB is 4 << 30 = 4294967296 bytes. The file
    // must exist already, since resize_file throws when it does not.
    void SizeGiB(const std::string &dev, uint64_t gib) const
    {
        std::filesystem::resize_file(sb.Path(dev), gib << 30);
    }
    /* A configuration of /volume2's cache on md5 (the stand-in's conf line). */
    static std::string ConfLine(const char *reference, const char *raidUuid, int mode,
                                const char *backing = "/dev/md4")
    {
        // The fields run in the order SSD space UUID, SSD device, RAID UUID of the volume, backing
        // device, reference, mode, three parameters, name, disk list and healthy. Strings are led
        // by an equals sign, numbers are not; the disk list is left empty.
        return std::string("conf\t=cc:05\t=/dev/md5\t=") + raidUuid + "\t=" + backing + "\t=" + reference + "\t" +
               std::to_string(mode) + "\t1\t2\t3\t=ssd_1\t=\t1\n";
    }
    // Only the start of a line has to match, so a test may leave off the arguments it does not
    // care about. The search covers all calls since the journal was last emptied, which matters
    // where a test expects a call to be absent.
    bool Journaled(const std::string &prefix) const
    {
        Lines j = Journal();
        return std::any_of(j.begin(), j.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
    }
    FCACHE_CONF Conf(int mode = 0)
    {
        // The record owns nothing: its strings are the fixture's arrays, so it must not outlive
        // the test. The disk list stays null from the zero initialisation and shows as (null) in
        // the journal.
        FCACHE_CONF c{};
        c.szSsdSpaceUUID = ssdUuid;
        c.szCacheDevice = ssdDev;
        c.szRaidUUID = raidUuid;
        c.szBackingDevice = backing;
        c.szReference = reference;
        c.mode = mode;
        c.param1 = 1;
        c.param2 = 2;
        c.param3 = 3;
        c.szName = name;
        c.healthy = 1;
        return c;
    }
    // These are arrays and not literals because the record's string fields are plain char
    // pointers.
    char ssdUuid[8] = "cc:05", ssdDev[16] = "/dev/md5", raidUuid[8] = "bb:04", backing[16] = "/dev/md4";
    char reference[16] = "/volume2", name[8] = "ssd_1";
    velmtest::VSpaceTestSpace vol;
    velmtest::LogCapture log;
    // Empty at the start, so that a test can tell when a call wrote no device.
    char out[VSPACE_DEV_MAX] = "";
};

TEST_F(FcacheLayer, LargestCacheIsTheSmallestOfLimitDevicesAndMemory)
{
    EXPECT_EQ(FlashCache_MaxSizeGet("/dev/md5", "/dev/md4"), 4 * kGiBKiB);  // the SSD is the smaller
    EXPECT_EQ(FlashCache_MaxSizeGet("/dev/md4", "/dev/md5"), 4 * kGiBKiB);  // the backing device is
    // A limit of 1 GiB is below the 4 GiB SSD and decides the result, while 5 GiB is above it and
    // changes nothing. "0" and text that is no number act as no limit at all.
    struct Case {
        const char *limit;
        uint64_t kib;
    } cases[] = {{"1", kGiBKiB}, {"0", 4 * kGiBKiB}, {"5", 4 * kGiBKiB},
                 {"99999999999999999999", 4 * kGiBKiB},  // held, never wrapped to a small limit
                 {"17592186044417", 4 * kGiBKiB},        // 2^44 + 1 GiB would wrap to 1 GiB in KiB
                 {"abc", 4 * kGiBKiB}};
    for (const Case &c : cases) {
        sb.Write("/etc.defaults/velminfo.conf", std::string("max_cache_gb=\"") + c.limit + "\"\n");
        EXPECT_EQ(FlashCache_MaxSizeGet("/dev/md5", "/dev/md4"), c.kib) << c.limit;
    }
    // The configured limit is taken away again, so that memory alone brings the result down next.
    sb.Write("/etc.defaults/velminfo.conf", "");
    State("meta_per_block\t2048\n");  // memory now serves 2 GiB
    EXPECT_EQ(FlashCache_MaxSizeGet("/dev/md5", "/dev/md4"), 2 * kGiBKiB);
    sb.Write("/etc/velminfo.conf", "");  // at least 10 GiB or nothing
    EXPECT_EQ(FlashCache_MaxSizeGet("/dev/md5", "/dev/md4"), 0u);
    // The 10 GiB minimum still holds and would give 0 by itself, so it is the logged line that
    // shows the missing device was the reason.
    EXPECT_EQ(FlashCache_MaxSizeGet("/dev/md9", "/dev/md4"), 0u);
    EXPECT_TRUE(log.Contains("Failed to get size of [/dev/md9]"));
}

TEST_F(FcacheLayer, CreateMakesTheCacheAndStoresItsConfiguration)
{
    FCACHE_CONF conf = Conf();
    // The three values are the device to work on, the space, and an extra whose meaning depends on
    // the operation: the configuration for a create or load, the device under the cache for a
    // delete.
    VSPACE_OP_INPUT in{"/dev/md4", &vol.space, &conf};
    ASSERT_EQ(FlashCache_Create(&in, out), 0) << log.All();
    EXPECT_STREQ(out, "/dev/mapper/cachedev_md4");
    Lines j = Journal();
    ASSERT_GE(j.size(), 2u);
    // The size asked for is the largest one allowed, 4194304 KiB = 4 GiB. It is followed by mode 0
    // and the parameters 1, 2 and 3 of the configuration.
    EXPECT_TRUE(Journaled("VELMFlashCacheCreate\t{/dev/md5,/dev/md4,0,0,4194304,0,1,2,3}\t128")) << j[0];
    // The configuration is stored as well, for without it a later load would have nothing to start
    // from. The prefix ends after the name, so the disk list and health are not checked.
    EXPECT_TRUE(Journaled("VELMFlashCacheConfigSet\t{cc:05,/dev/md5,bb:04,/dev/md4,/volume2,0,1,2,3,ssd_1,"));

    VSPACE_OP_INPUT bare{"/dev/md4", &vol.space, nullptr};
    // The device and the journal are emptied, or what the first creation left would hide whether
    // the second one did anything.
    strcpy(out, "");
    sb.Write("/.fcache/journal", "");
    EXPECT_EQ(FlashCache_Create(&bare, out), 0);  // no configuration: no cache
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(Journal().empty());

    State("meta_per_block\t2048\n");  // memory for 2 GiB, below the 10 GiB minimum
    sb.Write("/etc/velminfo.conf", "");
    // A largest size of 0 makes the creation fail; it does not go on with a smaller cache.
    EXPECT_EQ(FlashCache_Create(&in, out), -1);
    EXPECT_TRUE(log.Contains("Failed to get max cache size"));
    EXPECT_EQ(FlashCache_Create(nullptr, out), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(FcacheLayer, ThroughTheLayerOperationsAndBackOut)
{
    sb.Write("/etc.defaults/velminfo.conf", "support_ssd_cache=\"yes\"\n");
    VLIBCConfSupportReset();
    // In this mode the cache is kept on the SSD when it is unloaded, so the delete further on has
    // to destroy it there too.
    FCACHE_CONF conf = Conf(FCACHE_MODE_LOAD);
    ASSERT_EQ(VELMVSpaceCreate(&vol.space, VSPACE_TYPE_FCACHE, &conf, out, sizeof(out)), 0)
        << log.All();
    EXPECT_STREQ(out, "/dev/mapper/cachedev_md4");
    // The status line is keyed by the volume's RAID UUID and names the layers from the bottom up,
    // with the reference last.
    const std::string line = "bb:04=\"SPACE:/dev/md4,FCACHE:/dev/mapper/cachedev_md4,REFERENCE:/volume2\"\n";
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus), line);
    EXPECT_STREQ(vol.space.szTopLayerPath, "/dev/mapper/cachedev_md4");

    int alive = 0;
    // No device is given: the question is answered from the space alone.
    VSPACE_OP_INPUT q{nullptr, &vol.space, nullptr};
    EXPECT_EQ(FlashCache_IsAlive(&q, &alive), 0);
    EXPECT_EQ(alive, 1);

    sb.Write("/.fcache/journal", "");
    ASSERT_EQ(VELMVSpaceDelete(&vol.space, VSPACE_TYPE_FCACHE, out, sizeof(out)), 0) << log.All();
    EXPECT_STREQ(out, "/dev/md4");
    // Lookups and frees are dropped by name, and everything else is compared as a whole list, so
    // an added, missing or reordered call fails the test.
    Lines ops;
    for (const std::string &l : Journal())
        if (l.find("Free") == std::string::npos && l.find("ConfigGet") == std::string::npos &&
            l.find("ConfSearch") == std::string::npos && l.find("CountByMem") == std::string::npos &&
            l.find("CacheSizeGet") == std::string::npos)
            ops.push_back(l);
    // The order matters: the cache must be unloaded before its SSD is destroyed, and the
    // configuration goes last because an interrupted removal is finished from it. The stored mode
    // is 0 here although the cache was made with FCACHE_MODE_LOAD.
    EXPECT_EQ(ops, (Lines{"VELMFlashCacheStatGet\t{6,0,0,/dev/mapper/cachedev_md4,(null)}",
                          "VELMFlashCacheDoSysctls\t4\t0\t/dev/md5\t/dev/md4",
                          "VELMFlashCacheUnload\t/dev/mapper/cachedev_md4",
                          // the configuration no longer says kept, then the SSD is destroyed
                          "VELMFlashCacheConfigSet\t{cc:05,/dev/md5,bb:04,/dev/md4,/volume2,0,1,2,3,ssd_1,(null),0,0,1}",
                          "VELMFlashCacheDestroy\t/dev/md5",
                          "VELMFlashCacheConfigDelete\t{5,0,0,(null),/volume2}"}));
    // A space without a cache makes the question fail; it is not answered with alive set to 0.
    EXPECT_EQ(FlashCache_IsAlive(&q, &alive), -1);
    EXPECT_TRUE(log.Contains("no flashcache found for space [/dev/md4]"));
}

/* Without a configuration the layer stands empty over the volume: recorded, yet no cache
 * the delete of all layers would have to take off. */
TEST_F(FcacheLayer, ALayerMadeWithoutConfigurationStandsEmpty)
{
    sb.Write("/etc.defaults/velminfo.conf", "support_ssd_cache=\"yes\"\n");
    VLIBCConfSupportReset();
    ASSERT_EQ(VELMVSpaceCreate(&vol.space, VSPACE_TYPE_FCACHE, nullptr, out, sizeof(out)), 0) << log.All();
    // The FCACHE entry is there but names no device, which sets this apart from a volume that has
    // no such layer recorded.
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus), "bb:04=\"SPACE:/dev/md4,FCACHE:,REFERENCE:/volume2\"\n");
    EXPECT_FALSE(Journaled("VELMFlashCacheCreate"));
    // Starts at -1 so that the 0 checked below can only have been written by the call.
    int mask = -1;
    ASSERT_EQ(VELMVSpaceLayerNumGet(&vol.space, &mask), 0);
    EXPECT_EQ(mask, 0);
    EXPECT_STREQ(vol.space.szTopLayerPath, "");

    sb.Write("/.fcache/journal", "");
    // Only the record has to go: the volume's own device is handed back and the library gets no
    // call at all.
    ASSERT_EQ(VELMVSpaceDeleteAll(&vol.space, out, sizeof(out)), 0) << log.All();
    EXPECT_STREQ(out, "/dev/md4");
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus), "");
    EXPECT_TRUE(Journal().empty()) << sb.Read("/.fcache/journal");
}

TEST_F(FcacheLayer, DeleteStopsAtTheFirstFailure)
{
    // A cache line holds the cache device, the SSD, the backing device, a size, the mode and one
    // more field. Here the cache runs in mode 0 and has a matching configuration.
    State("cache\t=/dev/mapper/cachedev_md4\t=/dev/md5\t=/dev/md4\t1048576\t0\t1\n" + ConfLine("/volume2", "bb:04", 0));
    // For a delete the extra is the device under the cache; the cast is needed because the field
    // is an untyped pointer that is not const.
    VSPACE_OP_INPUT in{"/dev/mapper/cachedev_md4", &vol.space, (void *)"/dev/md4"};
    Fail("VELMFlashCacheUnload");
    EXPECT_EQ(FlashCache_Delete(&in), -1);
    EXPECT_TRUE(log.Contains("failed to unload cache [/dev/mapper/cachedev_md4]."));
    // The configuration must survive a failed unload, since the cache it describes is still
    // running.
    EXPECT_FALSE(Journaled("VELMFlashCacheConfigDelete"));
    EXPECT_FALSE(Journaled("VELMFlashCacheDoSysctls"));  // mode 0: nothing kept on the SSD
    // With the failure lifted the same input is used again, and the removal goes through. In mode
    // 0 that needs no destroy.
    sb.Write("/.fcache/fail", "");
    ASSERT_EQ(FlashCache_Delete(&in), 0);
    EXPECT_FALSE(Journaled("VELMFlashCacheDestroy"));
    // Neither the cache nor its configuration is left: removed, nothing to do.
    sb.Write("/.fcache/journal", "");
    EXPECT_EQ(FlashCache_Delete(&in), 0);
    EXPECT_TRUE(log.Contains("neither cache [/dev/mapper/cachedev_md4] nor configuration of /volume2 left"));
    // With nothing left to remove, the only calls allowed are those that look something up or give
    // memory back.
    for (const std::string &call : Journal())
        EXPECT_TRUE(call.find("Get") != std::string::npos || call.find("Search") != std::string::npos ||
                    call.find("Free") != std::string::npos)
            << call;
    VSPACE_OP_INPUT noUnder{"/dev/mapper/cachedev_md4", &vol.space, nullptr};
    EXPECT_EQ(FlashCache_Delete(&noUnder), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

// A removal cut off at any step is finished by the next call, which takes a cache unloaded
// already off from its configuration: nothing of the cache, its SSD or its configuration is
// left, and the SSD a cache was kept on is destroyed once.
TEST_F(FcacheLayer, EachStepFailingOnceIsFinishedByTheNextCall)
{
    const std::string stopFails = fakes.StateDir(raidtest::kMdadm) + "/stop.fails";
    // The stop of an array fails once: the mark file makes the tool exit with 1 and is deleted in
    // the same go, so the next stop succeeds without the test having to step in.
    fakes.Prepend(raidtest::kMdadm, {"-S *", "", 0, "if [ -e \"$FAKE_STATE/stop.fails\" ]; then rm -f \"$FAKE_STATE/stop.fails\"; exit 1; fi"});
    // Storing the changed configuration is not among these steps;
    // TheSsdIsMarkedNotKeptBeforeItIsDestroyed makes that one fail.
    const char *steps[] = {"VELMFlashCacheDoSysctls", "VELMFlashCacheUnload", "VELMFlashCacheDestroy",
                           "SSD space delete", "VELMFlashCacheConfigDelete"};
    VSPACE_OP_INPUT in{"/dev/mapper/cachedev_md4", &vol.space, (void *)"/dev/md4"};
    for (int mode : {0, FCACHE_MODE_LOAD}) {
        for (const std::string step : steps) {
            // In mode 0 these two calls are not made, so a failure set on them would never show
            // and the first delete would succeed.
            if (mode != FCACHE_MODE_LOAD && (step == "VELMFlashCacheDoSysctls" || step == "VELMFlashCacheDestroy"))
                continue;
            SCOPED_TRACE(step + " of mode " + std::to_string(mode));
            // Each round puts the full state back: a running cache, its configuration and, for a
            // cache kept on the SSD, the line of the SSD that holds it.
            State("cache\t=/dev/mapper/cachedev_md4\t=/dev/md5\t=/dev/md4\t1048576\t" + std::to_string(mode) + "\t1\n" +
                  (mode == FCACHE_MODE_LOAD ? "ssd\t=/dev/md5\t=/dev/md4\t1048576\n" : "") +
                  ConfLine("/volume2", "bb:04", mode));
            sb.Write("/.fcache/journal", "");
            fakes.ClearCalls(raidtest::kMdadm);
            // Deleting the SSD space goes through mdadm and not through the library, so its
            // failure is set with the mark file.
            if (step == "SSD space delete")
                sb.Write(stopFails, "");
            else
                Fail(step);
            EXPECT_EQ(FlashCache_Delete(&in), -1);
            sb.Write("/.fcache/fail", "");
            // Once the unload is done no cache device is left to find, and the next call has only
            // the configuration to go by. After a failure in one of the first two steps the cache
            // is still running.
            bool unloaded = step != "VELMFlashCacheDoSysctls" && step != "VELMFlashCacheUnload";
            if (unloaded) {  // a retry that cannot read the configuration does nothing
                Fail("VELMFlashCacheConfigGet");
                const std::string before = sb.Read("/.fcache/state");
                EXPECT_EQ(FlashCache_Delete(&in), -1);
                EXPECT_EQ(sb.Read("/.fcache/state"), before);
                sb.Write("/.fcache/fail", "");
            }
            EXPECT_EQ(FlashCache_Delete(&in), 0) << log.All();
            EXPECT_EQ(sb.Read("/.fcache/state"), "");
            Lines j = Journal();
            // The count spans the failed call and the retry. If the destroy itself failed, it is
            // journaled twice; if a later step failed, the SSD was destroyed already and the retry
            // must not do it again, giving 1; in mode 0 it is 0.
            EXPECT_EQ(std::count(j.begin(), j.end(), "VELMFlashCacheDestroy\t/dev/md5"),
                      mode != FCACHE_MODE_LOAD ? 0 : step == "VELMFlashCacheDestroy" ? 2 : 1);
            Lines stops = fakes.CallLines(raidtest::kMdadm);
            // Whichever step failed, the array of the SSD space has been stopped by the end.
            EXPECT_NE(std::find(stops.begin(), stops.end(), "-S /dev/md5"), stops.end());
            // A further call after a finished removal succeeds as well, so callers may repeat a
            // delete freely.
            EXPECT_EQ(FlashCache_Delete(&in), 0);
        }
    }
}

// The configuration of a cache kept on its SSD says the SSD is no longer kept before the SSD
// is destroyed: a removal whose mark could not be stored, then cut off at a later step, is
// finished by the next calls with the SSD destroyed once (the library refuses to destroy an
// SSD it no longer holds); a cache kept so is not unloaded while the configurations cannot
// be read.
TEST_F(FcacheLayer, TheSsdIsMarkedNotKeptBeforeItIsDestroyed)
{
    const std::string stopFails = fakes.StateDir(raidtest::kMdadm) + "/stop.fails";
    fakes.Prepend(raidtest::kMdadm, {"-S *", "", 0, "if [ -e \"$FAKE_STATE/stop.fails\" ]; then rm -f \"$FAKE_STATE/stop.fails\"; exit 1; fi"});
    VSPACE_OP_INPUT in{"/dev/mapper/cachedev_md4", &vol.space, (void *)"/dev/md4"};
    // A running cache in mode 1, the SSD that holds it, and a configuration that says it is kept
    // there.
    const std::string kept = "cache\t=/dev/mapper/cachedev_md4\t=/dev/md5\t=/dev/md4\t1048576\t1\t1\n"
                             "ssd\t=/dev/md5\t=/dev/md4\t1048576\n" + ConfLine("/volume2", "bb:04", FCACHE_MODE_LOAD);
    State(kept);
    Fail("VELMFlashCacheConfigGet");
    EXPECT_EQ(FlashCache_Delete(&in), -1);
    EXPECT_EQ(sb.Read("/.fcache/state"), kept);
    EXPECT_FALSE(Journaled("VELMFlashCacheUnload"));

    // Two failures together: the changed configuration cannot be stored, and the first stop of the
    // SSD's array fails.
    Fail("VELMFlashCacheConfigSet");
    sb.Write(stopFails, "");
    EXPECT_EQ(FlashCache_Delete(&in), -1);
    sb.Write("/.fcache/fail", "");
    int calls = 0;
    // At most three more tries are made. The counter grows only on a failure, so it reaches 3 only
    // when all of them failed.
    while (calls < 3 && FlashCache_Delete(&in) != 0)
        ++calls;
    EXPECT_LT(calls, 3) << log.All();
    EXPECT_EQ(sb.Read("/.fcache/state"), "");
    Lines j = Journal();
    // The journal is not emptied anywhere in this test, so the single destroy is counted over all
    // the removals.
    EXPECT_EQ(std::count(j.begin(), j.end(), "VELMFlashCacheDestroy\t/dev/md5"), 1);
}

// The SSD space of a removal finished from the configuration is the one of its UUID: another
// array at the same path since is not deleted.
TEST_F(FcacheLayer, AFinishedRemovalDeletesOnlyTheSsdSpaceOfItsConfiguration)
{
    // A configuration without a cache line is what a removal leaves when it is cut off after the
    // unload.
    State(ConfLine("/volume2", "bb:04", 0));
    // The array at /dev/md5 now has the UUID dd:05 and serves another volume, while the
    // configuration still names cc:05 at that path. A match by path alone would delete the wrong
    // space.
    sb.Write("/tmp/space/space_mapping.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n" +
                                                 MdSpace("/dev/md5", "@ssd_cache:bb:09", "dd:05", "") + "</spaces>\n");
    for (const char *m : {"/dev/sdc1", "/dev/sdd1"})
        Examine(m, raidtest::Examine12(m, "dd:05", "velm:5", "Active device 0", "raid1"));
    fakes.ClearCalls(raidtest::kMdadm);
    VSPACE_OP_INPUT in{"/dev/mapper/cachedev_md4", &vol.space, (void *)"/dev/md4"};
    EXPECT_EQ(FlashCache_Delete(&in), 0) << log.All();
    EXPECT_EQ(sb.Read("/.fcache/state"), "");
    // No array is stopped at all, yet the configuration is gone: an SSD space that is no longer
    // there does not hold up the removal.
    for (const std::string &call : fakes.CallLines(raidtest::kMdadm))
        EXPECT_EQ(call.rfind("-S", 0), std::string::npos) << call;
}

TEST_F(FcacheLayer, LoadRefreshesTheConfigurationFromTheSsdSpace)
{
    State(ConfLine("/volume2", "bb:04", 0));
    // The list comes from the library and stays with the test until it is given back through
    // FlashCache_ConfFree.
    FCACHE_CONF *list = static_cast<FCACHE_CONF *>(FlashCache_ConfGet());
    ASSERT_NE(list, nullptr);
    VSPACE_OP_INPUT in{"/dev/md4", &vol.space, list};
    // In mode 0 nothing is kept on the SSD, so loading means making the cache anew with the stored
    // parameters.
    ASSERT_EQ(FlashCache_Load(&in, out), 0) << log.All();
    EXPECT_STREQ(out, "/dev/mapper/cachedev_md4");
    EXPECT_TRUE(Journaled("VELMFlashCacheCreate\t{/dev/md5,/dev/md4,0,0,4194304,0,1,2,3}")) << log.All();
    // sdc and sdd are bays 3 and 4 of the internal container, in the array's member order.
    std::string disks = list->szDiskList ? list->szDiskList : "";
    // Either order is accepted here, but the configuration stored must then carry the very same
    // string.
    EXPECT_TRUE(disks == "0-3,0-4" || disks == "0-4,0-3") << disks;
    EXPECT_TRUE(Journaled("VELMFlashCacheConfigSet\t{cc:05,/dev/md5,bb:04,/dev/md4,/volume2,0,1,2,3,ssd_1," + disks +
                          ","))
        << sb.Read("/.fcache/journal");
    EXPECT_EQ(list->healthy, 1);

    // The record's strings are heap memory, so the old one is freed and the new one comes from
    // strdup; a literal could not be released along with the list.
    free(list->szSsdSpaceUUID);
    list->szSsdSpaceUUID = strdup("zz:99");
    EXPECT_EQ(FlashCache_Load(&in, out), -1);
    EXPECT_EQ(VLIBCErrGet(), VSPACE_ERR_STEP);
    EXPECT_TRUE(log.Contains("No SSD Cache space found, UUID: zz:99"));
    FlashCache_ConfFree(list);
    VSPACE_OP_INPUT noConf{"/dev/md4", &vol.space, nullptr};
    EXPECT_EQ(FlashCache_Load(&noConf, out), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(FcacheLayer, LoadOfACrashedSsdRecordsItUnhealthyAndStartsNothing)
{
    // A stripe of two that lost sdd1.
    Array(5, "major_version=1\nminor_version=2\nlevel=0\nsize=1048576\nbytes=4294967296\nraid_disks=2\n"
             "active_disks=1\nspare_disks=0\nstatus=2\nsync=0 0 0\n");
    // A stripe has no redundancy, so one lost member of two means the array has crashed, where the
    // mirror used by the other tests would only be degraded.
    std::filesystem::remove_all(sb.Path(MemberDir(5, "sdd1")));
    SizeGiB("/dev/md5", 4);
    State(ConfLine("/volume2", "bb:04", 0));
    FCACHE_CONF *list = static_cast<FCACHE_CONF *>(FlashCache_ConfGet());
    ASSERT_NE(list, nullptr);
    VSPACE_OP_INPUT in{"/dev/md4", &vol.space, list};
    EXPECT_EQ(FlashCache_Load(&in, out), -1);
    // The caller's record is changed too, besides the stored one, although the load fails.
    EXPECT_EQ(list->healthy, 0);
    EXPECT_TRUE(log.Contains("SSD cache crashed, skip loading")) << log.All();
    EXPECT_NE(sb.Read("/.fcache/state").find("\t0\n"), std::string::npos);  // stored with healthy 0
    EXPECT_FALSE(Journaled("VELMFlashCacheCreate"));
    EXPECT_STREQ(out, "");
    FlashCache_ConfFree(list);
}

TEST_F(FcacheLayer, LoadOfModeOneTakesTheCacheKeptOnTheSsd)
{
    // An SSD line without a cache line is a cache that was unloaded but kept on its SSD.
    State("ssd\t=/dev/md5\t=/dev/md4\t1048576\n" + ConfLine("/volume2", "bb:04", FCACHE_MODE_LOAD));
    FCACHE_CONF *list = static_cast<FCACHE_CONF *>(FlashCache_ConfGet());
    ASSERT_NE(list, nullptr);
    VSPACE_OP_INPUT in{"/dev/md4", &vol.space, list};
    ASSERT_EQ(FlashCache_Load(&in, out), 0) << log.All();
    EXPECT_STREQ(out, "/dev/mapper/cachedev_md4");
    // The kept cache is taken up with a load call. A create would start a new one in its place, so
    // none may appear.
    EXPECT_TRUE(Journaled("VELMFlashCacheLoad\t/dev/md5\t/dev/md4\t128"));
    EXPECT_FALSE(Journaled("VELMFlashCacheCreate"));
    FlashCache_ConfFree(list);
}

TEST_F(FcacheLayer, ChangeEditsTheRecordOfTheChangedSpace)
{
    // The record of the other volume stands first, so a change that simply edited the head of the
    // list would be caught.
    State(ConfLine("/volume7", "ee:07", 0, "/dev/md7") + ConfLine("/volume2", "bb:04", 0));
    // The values are the kind of change, the space, its present RAID UUID, the new RAID UUID and
    // the new reference; a change fills in only the new value it needs.
    VSPACE_CHANGE_INPUT ref{VSPACE_CHANGE_REFERENCE, &vol.space, "bb:04", nullptr, "/volume3"};
    ASSERT_EQ(FlashCache_Change(&ref), 0) << log.All();
    std::string state = sb.Read("/.fcache/state");
    EXPECT_NE(state.find("=ee:07\t=/dev/md7\t=/volume7\t"), std::string::npos) << state;  // untouched
    EXPECT_NE(state.find("=bb:04\t=/dev/md4\t=/volume3\t"), std::string::npos) << state;
    // A changed reference is written into the record under the same RAID UUID, so no old record
    // has to be deleted.
    EXPECT_FALSE(Journaled("VELMFlashCacheConfigDelete"));

    // The record is found by the reference the space carries, so the space has to follow the
    // change just made or the next one would find nothing.
    strcpy(vol.space.szReference, "/volume3");
    sb.Write("/.fcache/journal", "");
    VSPACE_CHANGE_INPUT same{VSPACE_CHANGE_RAID_UUID, &vol.space, "bb:04", "bb:04", nullptr};
    ASSERT_EQ(FlashCache_Change(&same), 0);
    EXPECT_FALSE(Journaled("VELMFlashCacheConfigDelete"));  // the same RAID UUID deletes nothing

    VSPACE_CHANGE_INPUT raid{VSPACE_CHANGE_RAID_UUID, &vol.space, "bb:04", "bb:44", nullptr};
    ASSERT_EQ(FlashCache_Change(&raid), 0);
    // Without a cache line for the volume its SSD space is not found: only logged.
    EXPECT_TRUE(log.Contains("failed to get SSD Space by space path [/dev/md4]"));
    // A new RAID UUID does need a delete, made by the old UUID; otherwise a record under bb:04
    // would stay behind.
    EXPECT_TRUE(Journaled("VELMFlashCacheConfigDelete\t{2,0,0,bb:04,(null)}"));
    state = sb.Read("/.fcache/state");
    EXPECT_NE(state.find("=bb:44\t=/dev/md4\t=/volume3\t"), std::string::npos) << state;
    EXPECT_EQ(state.find("=bb:04\t"), std::string::npos) << state;

    strcpy(vol.space.szReference, "/volume9");
    EXPECT_EQ(FlashCache_Change(&ref), -1);  // no record of this space
    EXPECT_TRUE(log.Contains("No cache config found for space [/volume9]"));
    VSPACE_CHANGE_INPUT noRef{VSPACE_CHANGE_REFERENCE, &vol.space, "bb:44", nullptr, nullptr};
    strcpy(vol.space.szReference, "/volume3");
    EXPECT_EQ(FlashCache_Change(&noRef), -1);
    // Kind 4 succeeds with no new value given, while kind 0 is refused as no change at all.
    VSPACE_CHANGE_INPUT other{4, &vol.space, "bb:44", nullptr, nullptr};
    EXPECT_EQ(FlashCache_Change(&other), 0);
    VSPACE_CHANGE_INPUT none{0, &vol.space, "bb:44", nullptr, nullptr};
    EXPECT_EQ(FlashCache_Change(&none), -1);
}

TEST_F(FcacheLayer, CanDoAndTheSmallQuestions)
{
    FCACHE_CONF conf = Conf();
    // Every combination is tried, 4 types by 7 actions by 2 flags by 2 configurations, which makes
    // 112 cases.
    for (int type : {SPACE_TYPE_VOLUME, SPACE_TYPE_ISCSI, SPACE_TYPE_POOL, SPACE_TYPE_SSD_CACHE}) {
        for (int action : {0, 1, 2, 3, 4, 11, 12}) {
            for (int flags : {0, 1}) {
                for (void *c : {(void *)nullptr, (void *)&conf}) {
                    VSPACE_CAN_DO_INPUT in{type, c, action, flags};
                    // Only volumes and iSCSI spaces can have the layer. Actions 0, 2 and 4 also
                    // need a configuration unless flags is set: a volume with action 2 and no
                    // configuration gives 0 with flags 0 and 1 with flags 1.
                    bool lun = type == SPACE_TYPE_VOLUME || type == SPACE_TYPE_ISCSI;
                    bool needsConf = action == 0 || action == 2 || action == 4;
                    int want = lun && (flags || !needsConf || c) ? 1 : 0;
                    EXPECT_EQ(FlashCache_CanDo(&in), want) << type << " " << action << " " << flags << " " << c;
                }
            }
        }
    }
    EXPECT_EQ(FlashCache_CanDo(nullptr), 0);
    EXPECT_EQ(FlashCache_Init(0), 0);
    EXPECT_EQ(FlashCache_Slot13(), 1);
    EXPECT_EQ(FlashCache_IsSupport(), 0);
    sb.Write("/etc.defaults/velminfo.conf", "support_ssd_cache=\"yes\"\n");
    VLIBCConfSupportReset();
    EXPECT_EQ(FlashCache_IsSupport(), 1);

    State(ConfLine("/volume2", "bb:04", 0));
    void *list = FlashCache_ConfGet();
    void *found = nullptr;
    VSPACE_CONF_QUERY q{&vol.space, list};
    // The search has three answers: 1 with a record found, 0 when there is no list to search, and
    // -1 when the query itself is missing.
    EXPECT_EQ(FlashCache_ConfSearch(&q, &found), 1);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(static_cast<FCACHE_CONF *>(found)->szReference, "/volume2");
    VSPACE_CONF_QUERY empty{&vol.space, nullptr};
    EXPECT_EQ(FlashCache_ConfSearch(&empty, &found), 0);
    EXPECT_EQ(FlashCache_ConfSearch(nullptr, &found), -1);
    FlashCache_ConfFree(list);
    // Freeing a null list is allowed.
    FlashCache_ConfFree(nullptr);
    EXPECT_TRUE(Journaled("VELMFlashCacheConfigFree"));

    EXPECT_EQ(FlashCache_UnLoad(nullptr), -1);
    VSPACE_OP_INPUT gone{"/dev/mapper/cachedev_md9", &vol.space, nullptr};
    EXPECT_EQ(FlashCache_UnLoad(&gone), -1);
    EXPECT_TRUE(log.Contains("failed to unload flashcache /dev/mapper/cachedev_md9"));
}

TEST_F(FcacheLayer, MissingInputsAreRefusedBeforeTheLibraryIsAsked)
{
    FCACHE_CONF conf = Conf();
    int alive = 0;
    void *found = nullptr;
    // Each input lacks exactly one thing, so a refusal can be traced to that field.
    VSPACE_OP_INPUT noSpace{"/dev/md4", nullptr, &conf}, noDevice{nullptr, &vol.space, &conf},
        noExtra{"/dev/mapper/cachedev_md4", &vol.space, nullptr};
    VSPACE_CHANGE_INPUT change{VSPACE_CHANGE_REFERENCE, nullptr, "bb:04", nullptr, "/volume3"};
    VSPACE_CONF_QUERY query{nullptr, &conf};
    struct Case {
        const char *call;
        std::function<int()> run;
    } cases[] = {
        {"Create without space", [&] { return FlashCache_Create(&noSpace, out); }},
        {"Create without device", [&] { return FlashCache_Create(&noDevice, out); }},
        {"Load without input", [&] { return FlashCache_Load(nullptr, out); }},
        {"Load without device", [&] { return FlashCache_Load(&noDevice, out); }},
        {"Delete without input", [&] { return FlashCache_Delete(nullptr); }},
        {"Delete without device under", [&] { return FlashCache_Delete(&noExtra); }},
        {"UnLoad without device", [&] { return FlashCache_UnLoad(&noDevice); }},
        {"Change without input", [&] { return FlashCache_Change(nullptr); }},
        {"Change without space", [&] { return FlashCache_Change(&change); }},
        {"IsAlive without input", [&] { return FlashCache_IsAlive(nullptr, &alive); }},
        {"IsAlive without space", [&] { return FlashCache_IsAlive(&noSpace, &alive); }},
        {"ConfSearch without space", [&] { return FlashCache_ConfSearch(&query, &found); }},
    };
    for (const Case &c : cases) {
        // The error code and the log are cleared before each case, or the refusal of the case
        // before would pass for this one's.
        VLIBCErrSet(0);
        log.Clear();
        EXPECT_EQ(c.run(), -1) << c.call;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << c.call;
        EXPECT_TRUE(log.Contains("bad parameters")) << c.call;
    }
    // The output values still hold what they started with, so a refused call writes neither of
    // them.
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(found, nullptr);
    // This call returns a size and has no -1 to give, so 0 stands for the refusal.
    EXPECT_EQ(FlashCache_MaxSizeGet(nullptr, "/dev/md4"), 0u);
    EXPECT_EQ(FlashCache_MaxSizeGet("/dev/md5", nullptr), 0u);
    EXPECT_TRUE(Journal().empty()) << sb.Read("/.fcache/journal");
}

/* Free SSD cache names through the real layer table: the names the library's
 * configurations carry are taken, and the list it handed out goes back to it. */
TEST_F(FcacheLayer, FreeCacheNamesSkipTheNamesOfTheLibrarysConfigurations)
{
    std::string named = ConfLine("/volume2", "bb:04", 0);
    // Only the name changes, from ssd_1 to ssd_3. With the other record still named ssd_1 there is
    // a gap at ssd_2, and the three free names are 2, 4 and 5.
    named.replace(named.find("=ssd_1"), 6, "=ssd_3");
    State(ConfLine("/volume7", "ee:07", 0, "/dev/md7") + named);
    PVLIB_SZLIST list = VLIBCSzListAlloc(128);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(VELMSpacePathUnusedGet(SPACE_NAME_SSD, 3, &list), 0) << log.All();
    Lines names;
    for (int i = 0; i < list->nItem; ++i)
        names.push_back(VLIBCSzListGet(list, i));
    EXPECT_EQ(names, (Lines{"ssd_2", "ssd_4", "ssd_5"}));
    EXPECT_TRUE(Journaled("VELMFlashCacheConfigGet"));
    EXPECT_TRUE(Journaled("VELMFlashCacheConfigFree"));

    // A library that cannot list its configurations lists none: every name is free.
    Fail("VELMFlashCacheConfigGet");
    // The list is emptied so that its item count covers this call alone.
    VLIBCSzListReset(list);
    ASSERT_EQ(VELMSpacePathUnusedGet(SPACE_NAME_SSD, 1, &list), 0);
    ASSERT_EQ(list->nItem, 1);
    // ssd_1 is still taken in the library's state; it comes out as free only because the
    // configurations could not be read.
    EXPECT_STREQ(VLIBCSzListGet(list, 0), "ssd_1");
    VLIBCSzListFree(list);
}

/* All three rows at once: a snapshot origin put under a cache takes the cache off the
 * volume, stands over the volume's device, and the cache is made again over it. */
TEST_F(FcacheLayer, ASnapshotOriginGoesUnderTheCache)
{
    // The keys are added to what the file already holds, so the defaults set up earlier stay.
    sb.Write("/etc.defaults/velminfo.conf",
             sb.Read("/etc.defaults/velminfo.conf") + "support_ssd_cache=\"yes\"\nsupportsnapshot=\"yes\"\n");
    // Writing replaces the whole file, so the lowered minimum size has to be repeated next to the
    // new key.
    sb.Write("/etc/velminfo.conf", "min_cache_size_gb=\"1\"\nenable_snapshot_origin=\"yes\"\n");
    VLIBCConfSupportReset();
    sb.Mkdir("/dev/mapper");
    fakes.Install("/sbin/dmsetup",
                  {{"create *", "", 0, ": > \"${FAKE_STATE%/.fake/*}/dev/mapper/$2\""},
                   {"remove *", "", 0, "rm -f \"${FAKE_STATE%/.fake/*}/dev/mapper/$2\""}},
                  true);
    FCACHE_CONF conf = Conf();
    ASSERT_EQ(VELMVSpaceCreate(&vol.space, VSPACE_TYPE_FCACHE, &conf, out, sizeof(out)), 0) << log.All();
    sb.Write("/.fcache/journal", "");
    ASSERT_EQ(VELMVSpaceCreate(&vol.space, VSPACE_TYPE_SNAPSHOT_ORG, nullptr, out, sizeof(out)), 0) << log.All();
    // The device handed back is the top of the rebuilt stack, the cache, and not the origin the
    // call was made for. Its name follows the device under it: vol2-origin gives
    // cachedev_vol2-origin.
    EXPECT_STREQ(out, "/dev/mapper/cachedev_vol2-origin");
    // The cache made again over the origin is recorded under its new device.
    const std::string line =
        "bb:04=\"SPACE:/dev/md4,SNAPSHOT_ORG:/dev/mapper/vol2-origin,FCACHE:/dev/mapper/cachedev_vol2-origin,"
        "REFERENCE:/volume2\"\n";
    EXPECT_EQ(sb.Read(velmtest::kVSpaceStatus), line);
    EXPECT_EQ(sb.Read(velmtest::kVSpaceCopy), line);
    EXPECT_STREQ(vol.space.szTopLayerPath, "/dev/mapper/cachedev_vol2-origin");
    EXPECT_EQ(fakes.CallLines("/sbin/dmsetup"), (Lines{"create vol2-origin"}));
    // The table is passed on standard input. Its length is in sectors of 512 bytes: 16777216 of
    // them are the 8 GiB of /dev/md4.
    EXPECT_EQ(fakes.Stdin("/sbin/dmsetup", 0), "0 16777216 snapshot-origin /dev/md4\n");
    EXPECT_TRUE(Journaled("VELMFlashCacheUnload\t/dev/mapper/cachedev_md4"));
    // The SSD, size, mode and parameters are those of the first cache; only the backing device is
    // new, the origin in place of /dev/md4.
    EXPECT_TRUE(Journaled("VELMFlashCacheCreate\t{/dev/md5,/dev/mapper/vol2-origin,0,0,4194304,0,1,2,3}"))
        << sb.Read("/.fcache/journal");
    EXPECT_STREQ(vol.space.szSnapOriginPath, "/dev/mapper/vol2-origin");
}

}  // namespace
