// Free names of spaces (volume paths, md devices, volume groups, reuse identifiers, SSD
// cache names) over the sandbox's space map, arrays, build files, meta status file and
// layer table; and the names of a pool's logical volumes.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "../../../storage/ebox/ebox_int.hpp"
#include "../../../storage/space/space_prep_int.hpp"
#include "../raid/raid_fixture.hpp"
#include "../readdir_fails.hpp"
#include "../vspace/vspace_recording.hpp"
#include "velm/fcache.h"
#include "velm/space_prep.h"
#include "vlib/velminfo.h"

namespace {

// Prepares the places where names of spaces can be in use and checks which names the library then
// offers as free. The fixture writes a space map, device nodes, build files and a meta status file
// into a sandbox, and one helper collects the names of a single request, or "-1" when it failed. A
// source that cannot be read has to fail the request, because a name counted free by mistake could
// belong to an existing space. A second fixture adds a pool metadata store and checks the
// translation between logical volume names and what they refer to, in both directions.
std::string VolumeSpace(const char *md, const char *volume)
{
    // Adding 5 skips "/dev/", so /dev/md2 gets the uuid u-md2. The argument must therefore begin
    // with that prefix.
    return std::string("<space path=\"") + md + "\" reference=\"" + volume + "\" >\n<device>\n<raid path=\"" + md +
           "\" uuid=\"u-" + (md + 5) + "\" level=\"raid1\" version=\"1.2\">\n</raid>\n</device>\n<reference>\n"
           "<volume path=\"" + volume + "\" dev_path=\"" + md + "\">\n</volume>\n</reference>\n</space>\n";
}

// A pool at vg with one array and its logical volumes (name, reference, kind 1 or 2).
std::string PoolSpace(const char *vg, const char *md, const std::vector<std::array<std::string, 3>> &lvs)
{
    // Volumes and iSCSI targets are gathered apart because the map keeps them in separate groups.
    // For example {"volume_2", "/volume2", "1"} in /dev/vg1 becomes a volume with the path
    // /volume2 and the dev_path /dev/vg1/volume_2.
    std::string volumes, luns;
    for (const auto &lv : lvs) {
        std::string leaf = lv[2] == "1" ? "volume" : "iscsitrg";
        std::string line = "<" + leaf + " path=\"" + lv[1] + "\" dev_path=\"" + vg + "/" + lv[0] + "\">\n</" + leaf + ">\n";
        (lv[2] == "1" ? volumes : luns) += line;
    }
    return std::string("<space path=\"") + vg + "\" reference=\"@storage_pool\" >\n<device>\n<lvm path=\"" + vg +
           "\" uuid=\"VG-" + (vg + 5) + "\" designed_pv_counts=\"1\" status=\"normal\" total_size=\"4000\" "
           "free_size=\"0\" pe_size=\"4194304\">\n<raids>\n<raid path=\"" + md + "\" uuid=\"p-" + (md + 5) +
           "\" level=\"raid5\" version=\"1.2\">\n</raid>\n</raids>\n</lvm>\n</device>\n<reference>\n<volumes>\n" +
           volumes + "</volumes>\n<iscsitrgs>\n" + luns + "</iscsitrgs>\n</reference>\n</space>\n";
}

class SpaceNames : public raidtest::RaidTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the sandbox is there for
        // everything in between. The support values are reset after the configuration is written,
        // so that they are taken from this file and not from an earlier test.
        raidtest::RaidTest::SetUp();
        velm::EBoxSupportReset();
        sb.Write("/etc.defaults/velminfo.conf", "supportraid=\"yes\"\ninternalportcfg=\"0xf\"\n");
        VLIBCConfSupportReset();
        list = VLIBCSzListAlloc(128);
    }
    void TearDown() override
    {
        VLIBCSzListFree(list);
        velm::EBoxSupportReset();
        raidtest::RaidTest::TearDown();
    }
    // Each call replaces the whole map, so a test passes all its spaces at once.
    void Map(const std::string &spaces) const
    {
        sb.Write("/tmp/space/space_mapping.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n" + spaces + "</spaces>\n");
    }
    /* The names pushed by one call, or "-1" when it failed. */
    std::vector<std::string> Free(int kind, int count)
    {
        // Emptying the shared list first keeps the names of an earlier call out of this result. A
        // failure is returned as "-1", which differs from the empty vector of a request that
        // succeeded without names.
        VLIBCSzListReset(list);
        if (VELMSpacePathUnusedGet(kind, count, &list) != 0)
            return {"-1"};
        std::vector<std::string> out;
        for (int i = 0; i < list->nItem; ++i)
            out.push_back(VLIBCSzListGet(list, i));
        return out;
    }
    using Names = std::vector<std::string>;
    PVLIB_SZLIST list = nullptr;
};

TEST_F(SpaceNames, VolumePaths)
{
    // No map has been written yet, and numbering starts at 1.
    EXPECT_EQ(Free(SPACE_NAME_VOLUME, 2), (Names{"/volume1", "/volume2"}));
    Healthy(4, 5, {"sda5", "sdb5", "sdc5"});  // a pool without an active array is no space
    // Numbers 1 and 3 are held by spaces of their own and number 2 by a volume inside a pool, so
    // the first free one is 4. The pool counts only because its array md4 was made active above.
    Map(VolumeSpace("/dev/md2", "/volume1") + VolumeSpace("/dev/md3", "/volume3") +
        PoolSpace("/dev/vg1", "/dev/md4", {{"volume_2", "/volume2", "1"}}));
    EXPECT_EQ(Free(SPACE_NAME_VOLUME, 3), (Names{"/volume4", "/volume5", "/volume6"}));
    // Nothing is reserved: the same names come again.
    EXPECT_EQ(Free(SPACE_NAME_VOLUME, 1), (Names{"/volume4"}));
    velmtest::LogCapture log;
    EXPECT_EQ(Free(SPACE_NAME_VOLUME, 0), (Names{"-1"}));
    EXPECT_TRUE(log.Contains("Bad parameters, pathCount: 0"));
    // The map breaks off in the middle of a tag. Treating it as empty would offer /volume1 again
    // although it may be in use.
    sb.Write("/tmp/space/space_mapping.xml", "<spaces><space");
    EXPECT_EQ(Free(SPACE_NAME_VOLUME, 1), (Names{"-1"}));
    EXPECT_TRUE(log.Contains("Failed to enum volume info"));
}

TEST_F(SpaceNames, VolumePathsOfAModelWithoutRaidButWithExpansionUnits)
{
    sb.Write("/etc.defaults/velminfo.conf", "supportraid=\"no\"\ninternalportcfg=\"0xf\"\n");
    VLIBCConfSupportReset();
    // Until the simulated bios answers the request below, this model gets the ordinary first name.
    EXPECT_EQ(Free(SPACE_NAME_VOLUME, 1), (Names{"/volume1"}));
    sb.Write("/dev/velmbios", "");
    char request[32];
    // The request number is computed by the ioctl macro, so it is printed into the table at run
    // time, followed by the answer 1.
    snprintf(request, sizeof(request), "0x%lx 1\n", (unsigned long)_IOR('K', 0x29, int));
    sb.Write("/simbios/requests", request);
    // With that answer the numbering starts at 2, although no map lists a /volume1.
    EXPECT_EQ(Free(SPACE_NAME_VOLUME, 2), (Names{"/volume2", "/volume3"}));
}

TEST_F(SpaceNames, ArraysActiveOrBeingBuiltByOthers)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    Healthy(4, 1, {"sdc3", "sdd3"});
    // With md2 and md4 active, the free numbers are 3 and 5: gaps are filled before higher numbers
    // are used.
    EXPECT_EQ(Free(SPACE_NAME_MD, 2), (Names{"/dev/md3", "/dev/md5"}));
    // A build of another live process holds its path (letter case ignored); the calling
    // process's own build does not.
    pid_t other = fork();
    // The child only waits, providing the id of another process that is alive. It must never
    // return into the test code, hence _exit.
    if (other == 0) {
        pause();
        _exit(0);
    }
    sb.Write("/tmp/space/space_building_" + std::to_string(other) + "_1",
             "pid=" + std::to_string(other) + "\npath=/DEV/MD3\nspace_type=1\n");
    sb.Write("/tmp/space/space_building_" + std::to_string(getpid()) + "_2",
             "pid=" + std::to_string(getpid()) + "\npath=/dev/md5\nspace_type=1\n");
    // The other process's build holds md3 and md4 is active, while md5 is still offered because
    // its build file carries the caller's own id.
    EXPECT_EQ(Free(SPACE_NAME_MD, 2), (Names{"/dev/md5", "/dev/md6"}));
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    // Build files that cannot be read fail the call.
    ASSERT_EQ(system(("rm -rf " + sb.Path("/tmp/space")).c_str()), 0);
    // The link points to itself, so opening the folder fails with an error other than its absence.
    // The real folder had to be removed first to free the name.
    ASSERT_EQ(symlink("space", sb.Path("/tmp/space").c_str()), 0);
    velmtest::LogCapture log;
    EXPECT_EQ(Free(SPACE_NAME_MD, 1), (Names{"-1"}));
    EXPECT_TRUE(log.Contains("failed to parse building space file"));
    EXPECT_EQ(Free(SPACE_NAME_MD, 0), (Names{"-1"}));
}

TEST_F(SpaceNames, VolumeGroups)
{
    sb.Write("/dev/vg1", "");
    sb.Write("/dev/mapper/vg2-volume_1", "");  // only the mapper entries are left of vg2
    sb.Write("/dev/mapper/vg30-lv", "");       // vg3 is not vg30
    Healthy(2, 5, {"sda5", "sdb5", "sdc5"});
    // A pool holds its group, so vg4 is taken. The space at /dev/vg5/volume_1 is a volume and does
    // not hold vg5. With vg1 taken by its node and vg2 by its mapper entry, 3, 5 and 6 remain.
    Map(PoolSpace("/dev/vg4", "/dev/md2", {}) + VolumeSpace("/dev/md3", "/volume1") +
        VolumeSpace("/dev/vg5/volume_1", "/volume2"));
    EXPECT_EQ(Free(SPACE_NAME_VG, 3), (Names{"/dev/vg3", "/dev/vg5", "/dev/vg6"}));
    sb.Write("/dev/vg1000", "");
    // The high kind passes over the free low numbers such as vg3 and goes on after vg1000.
    EXPECT_EQ(Free(SPACE_NAME_VG_HIGH, 1), (Names{"/dev/vg1001"}));
    // Asking for no groups succeeds with an empty list, whereas the volume and array kinds refuse
    // a count of 0.
    EXPECT_EQ(Free(SPACE_NAME_VG, 0), Names{});
    // /dev/mapper listed only part way may hide a group's entries: no name is handed out.
    gReaddirFailsIn = sb.Path("/dev/mapper");
    // The result is stored and checked only after the switch is cleared, so the simulated failure
    // covers this one call.
    const Names partWay = Free(SPACE_NAME_VG, 1);
    gReaddirFailsIn.clear();
    EXPECT_EQ(partWay, (Names{"-1"}));
    // So may one that cannot be opened at all (a loop of links in its place).
    const std::string mapper = sb.Path("/dev/mapper"), aside = sb.Path("/dev/mapper.kept");
    // The real folder is moved aside and put back before the result is checked, because the calls
    // that follow need its entries again.
    ASSERT_EQ(rename(mapper.c_str(), aside.c_str()), 0);
    ASSERT_EQ(symlink("mapper", mapper.c_str()), 0);
    const Names unopened = Free(SPACE_NAME_VG, 1);
    ASSERT_EQ(unlink(mapper.c_str()), 0);
    ASSERT_EQ(rename(aside.c_str(), mapper.c_str()), 0);
    EXPECT_EQ(unopened, (Names{"-1"}));
    // A map that cannot be read fails the call instead of counting a name free.
    sb.Write("/tmp/space/space_mapping.xml", "<spaces><space");
    velmtest::LogCapture log;
    EXPECT_EQ(Free(SPACE_NAME_VG, 1), (Names{"-1"}));
    EXPECT_TRUE(log.Contains("Failed to enum pool info"));
    // The internal function is called directly, since the fixture's helper cannot pass a null
    // list.
    EXPECT_EQ(SpacePathUnusedVgGet(1, 1, nullptr), -1);
}

TEST_F(SpaceNames, ReuseIdentifiers)
{
    EXPECT_EQ(Free(SPACE_NAME_REUSE, 1), (Names{"reuse_1"}));  // no meta status file
    sb.Write("/tmp/space/space_meta.status",
             "[/dev/md2]\ndesc=\"a\"\nreuse_space_id=\"reuse_1\"\n[/dev/vg1]\nreuse_space_id=\"reuse_3\"\n");
    // Identifiers 1 and 3 are in use, one by an array and one by a group, so 2 and 4 are free.
    EXPECT_EQ(Free(SPACE_NAME_REUSE, 2), (Names{"reuse_2", "reuse_4"}));
    EXPECT_EQ(Free(SPACE_NAME_REUSE, 0), Names{});
    EXPECT_EQ(Free(SPACE_NAME_REUSE, -3), Names{});
    char id[16];
    // The single form gives the first name of the list form. Neither reserves it, so reuse_2 comes
    // back again.
    ASSERT_EQ(VELMSpaceReuseIdGet(id, sizeof(id)), 0);
    EXPECT_STREQ(id, "reuse_2");
    // A buffer too small for the name: refused, never cut to another space's identifier.
    char small[7];
    // reuse_2 has 7 characters and needs 8 bytes with its terminator, one more than this buffer
    // holds.
    EXPECT_EQ(VELMSpaceReuseIdGet(small, sizeof(small)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    EXPECT_EQ(VELMSpaceReuseIdGet(nullptr, 16), -1);
    EXPECT_EQ(VELMSpaceReuseIdGet(id, 0), -1);
}

TEST_F(SpaceNames, ReuseIdentifierWanted)
{
    // A volume or iSCSI space wants an identifier only outside a pool. The pool and unused types
    // want one in the rows tried here, while the SSD cache and type 0 do not.
    struct Case {
        int type, inPool, want;
    } cases[] = {{SPACE_TYPE_POOL, 0, 1}, {SPACE_TYPE_UNUSED, 1, 1}, {SPACE_TYPE_VOLUME, 0, 1},
                 {SPACE_TYPE_VOLUME, 1, 0}, {SPACE_TYPE_ISCSI, 0, 1},  {SPACE_TYPE_ISCSI, 1, 0},
                 {SPACE_TYPE_SSD_CACHE, 0, 0}, {0, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(SpaceIsReuseIdWanted(c.type, c.inPool), c.want) << c.type << " " << c.inPool;
}

// The configurations and their counter are global because the layer table holds plain function
// pointers, which have no way to carry a test's state.
FCACHE_CONF gCaches[2];
int gCachesLive = 0;

void *CachesGet()
{
    // Counts lists handed out and not yet freed, so a test can check that the caller gives each
    // one back.
    ++gCachesLive;
    return &gCaches[0];
}

void CachesFree(void *p)
{
    // Only the head that was handed out counts as a return. Freeing the second node or a null
    // pointer leaves the balance open, and the check in the test would then fail.
    if (p == &gCaches[0])
        --gCachesLive;
}

void *NoCaches()
{
    return nullptr;
}

TEST_F(SpaceNames, SsdCacheNames)
{
    velmtest::VSpaceRecorder rec(sb);
    std::array<VSPACE_IMPLEMENT, 4> table = velmtest::VSpaceRecorder::Table();
    VSPACE_IMPLEMENT *fcache = nullptr;
    // The row is found by its type so that the test does not depend on the table's order.
    for (VSPACE_IMPLEMENT &row : table)
        if (row.type == VSPACE_TYPE_FCACHE)
            fcache = &row;
    ASSERT_NE(fcache, nullptr);
    fcache->pfnConfGet = NoCaches;
    fcache->pfnConfFree = CachesFree;
    rec.Install(table.data());
    // The flash-cache row lists no configuration: every name is free.
    EXPECT_EQ(Free(SPACE_NAME_SSD, 2), (Names{"ssd_1", "ssd_2"}));
    char n1[] = "ssd_1", n3[] = "ssd_3";
    gCaches[0] = FCACHE_CONF{};
    gCaches[1] = FCACHE_CONF{};
    // The chain lists ssd_3 before ssd_1. The expected names 2, 4 and 5 show that the order in use
    // does not matter, and that the second node is read as well as the head.
    gCaches[0].szName = n3;
    gCaches[0].pNext = &gCaches[1];
    gCaches[1].szName = n1;
    fcache->pfnConfGet = CachesGet;
    // The row's function was changed, so the table is installed once more before the next request.
    rec.Install(table.data());
    EXPECT_EQ(Free(SPACE_NAME_SSD, 3), (Names{"ssd_2", "ssd_4", "ssd_5"}));
    EXPECT_EQ(gCachesLive, 0);  // the configurations were freed
    EXPECT_EQ(Free(SPACE_NAME_SSD, 0), Names{});
}

TEST_F(SpaceNames, BadKindsAndLists)
{
    velmtest::LogCapture log;
    EXPECT_EQ(Free(7, 1), (Names{"-1"}));
    EXPECT_TRUE(log.Contains("Bad parameters: type=7"));
    EXPECT_EQ(Free(0, 1), (Names{"-1"}));
    EXPECT_EQ(VELMSpacePathUnusedGet(SPACE_NAME_MD, 1, nullptr), -1);
    // A null list behind a valid address is refused just like a null address; no list is created
    // for the caller.
    PVLIB_SZLIST none = nullptr;
    EXPECT_EQ(VELMSpacePathUnusedGet(SPACE_NAME_MD, 1, &none), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

// Logical volume names of pools.
class PoolLvNames : public SpaceNames {
protected:
    // Cuts or pads the text with zero bytes to exactly the width. A text as long as the width is
    // left without a terminator.
    static std::string Field(const std::string &text, size_t width)
    {
        std::string f = text.substr(0, width);
        f.resize(width, '\0');
        return f;
    }
    /* The pool metadata store of vg1 with these records. */
    void Store(const std::vector<std::pair<std::string, std::string>> &records) const
    {
        uint32_t n = (uint32_t)records.size();
        // The header is 64 bytes of magic, then the version and the record count as four bytes
        // each, highest byte first. Each record after it takes 2048 bytes, half for the key and
        // half for the value.
        std::string img = Field("VELMARIS_POOL_META_SUPER_BLOCK", 64) + std::string{0, 0, 0, 1} +
                          std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        for (const auto &r : records)
            img += Field(r.first, 1024) + Field(r.second, 1024);
        sb.Write("/dev/vg1/velm_vg_reserved_area", img);
    }
    std::string Parse(const char *name, int *pKind, const VELM_BLOCK *pBlock = nullptr, int cb = 64)
    {
        SPACE_POOL_LV_PARSE_REQ req = {pBlock, name, "/dev/vg1"};
        // The output and the kind start from values no successful parse gives, so a test can see
        // whether the call wrote to them. The size passed in may be smaller than the buffer but
        // must not exceed its 64 bytes.
        char out[64] = "unchanged";
        *pKind = -7;
        if (VELMSpacePoolLvNameParse(&req, out, cb, pKind) != 0)
            return "-1";
        return out;
    }
    std::string Name(const char *target, const char *preset = nullptr, int cb = 64)
    {
        // The preset is a name the caller would like to use, and null means that it has none.
        SPACE_POOL_LV_NAME_REQ req = {target, "/dev/vg1", preset};
        char out[64] = "unchanged";
        if (VELMSpacePoolLvNameGet(&req, out, cb) != 0)
            return "-1";
        return out;
    }
};

TEST_F(PoolLvNames, ParseByName)
{
    Store({{"iscsi_4", "iqn.2026-12.com.velm:lun4"}});
    int kind = 0;
    // A volume's reference follows from its number alone, while an iSCSI name has to be looked up
    // in the store.
    EXPECT_EQ(Parse("volume_12", &kind), "/volume12");
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(Parse("iscsi_4", &kind), "iqn.2026-12.com.velm:lun4");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(Parse("iscsi_5", &kind), "");  // no record: no target
    EXPECT_EQ(kind, 2);
    // The store's own volume is neither a volume nor a target: the call succeeds with kind 0 and
    // leaves the output alone.
    EXPECT_EQ(Parse("velm_vg_reserved_area", &kind), "unchanged");
    EXPECT_EQ(kind, 0);
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    // With a block given, type and reference are taken from it and not from the name. That is what
    // makes "lv" usable here, and without a block the same name fails below.
    block->spaceType = SPACE_TYPE_ISCSI;
    strcpy(block->szReference, "iqn.2026-12.com.velm:whole");
    EXPECT_EQ(Parse("lv", &kind, block), "iqn.2026-12.com.velm:whole");
    EXPECT_EQ(kind, SPACE_TYPE_ISCSI);
    VELMSpaceBlockFree(block);
    velmtest::LogCapture log;
    EXPECT_EQ(Parse("lv", &kind), "-1");
    EXPECT_EQ(Parse("snapshot_1", &kind), "-1");
    EXPECT_TRUE(log.Contains("Unknown lv name 'snapshot_1'"));
    // A reference that does not fit is refused, never cut to another volume's path.
    EXPECT_EQ(Parse("volume_12", &kind, nullptr, 9), "-1");
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    // /volume1 fills the 9 bytes exactly with its terminator; /volume12 above needed 10.
    EXPECT_EQ(Parse("volume_1", &kind, nullptr, 9), "/volume1");
    unlink(sb.Path("/dev/vg1/velm_vg_reserved_area").c_str());
    // A store that cannot be opened is an error, unlike a store that merely has no record for the
    // name.
    EXPECT_EQ(Parse("iscsi_4", &kind), "-1");
    EXPECT_TRUE(log.Contains("failed to get pool meta from '/dev/vg1', key: 'iscsi_4'"));
    SPACE_POOL_LV_PARSE_REQ bad = {nullptr, nullptr, "/dev/vg1"};
    char out[8];
    EXPECT_EQ(VELMSpacePoolLvNameParse(&bad, out, sizeof(out), &kind), -1);
    EXPECT_EQ(VELMSpacePoolLvNameParse(nullptr, out, sizeof(out), &kind), -1);
}

TEST_F(PoolLvNames, NameByTarget)
{
    Store({{"iscsi_4", "iqn.2026-12.com.velm:lun4"}});
    Healthy(2, 5, {"sda5", "sdb5", "sdc5"});
    // The map holds iscsi_0 and iscsi_1, so a new target gets iscsi_2. The store is asked first:
    // the target recorded there keeps its name iscsi_4.
    Map(PoolSpace("/dev/vg1", "/dev/md2",
                  {{"iscsi_0", "iqn.a", "2"}, {"iscsi_1", "iqn.b", "2"}, {"volume_1", "/volume1", "1"}}));
    EXPECT_EQ(Name("/volume12"), "volume_12");
    EXPECT_EQ(Name("lv"), "lv");
    EXPECT_EQ(Name("iqn.2026-12.com.velm:lun4"), "iscsi_4");
    EXPECT_EQ(Name("iqn.2026-12.com.velm:new"), "iscsi_2");
    EXPECT_EQ(Name("iqn.2026-12.com.velm:new", ""), "iscsi_2");
    EXPECT_EQ(Name("iqn.2026-12.com.velm:new", "iscsi_9"), "iscsi_9");
    // The name volume_12 has 9 characters and lacks room for its terminator.
    EXPECT_EQ(Name("/volume12", nullptr, 9), "-1");
    velmtest::LogCapture log;
    // A group the map does not know.
    SPACE_POOL_LV_NAME_REQ other = {"iqn.x", "/dev/vg7", nullptr};
    // The other group gets a copy of a valid store, so the look-up passes that stage and fails on
    // the map, which is the message expected below.
    sb.Write("/dev/vg7/velm_vg_reserved_area", sb.Read("/dev/vg1/velm_vg_reserved_area"));
    char out[32];
    EXPECT_EQ(VELMSpacePoolLvNameGet(&other, out, sizeof(out)), -1);
    EXPECT_TRUE(log.Contains("Failed to get space info: space path='/dev/vg7'"));
    EXPECT_TRUE(log.Contains("failed to get new lv name for /dev/vg7"));
    SPACE_POOL_LV_NAME_REQ noVg = {"iqn.x", nullptr, nullptr};
    EXPECT_EQ(VELMSpacePoolLvNameGet(&noVg, out, sizeof(out)), -1);
    EXPECT_EQ(VELMSpacePoolLvNameGet(nullptr, out, sizeof(out)), -1);
}

TEST_F(PoolLvNames, EveryIscsiNameTaken)
{
    Store({});
    std::vector<std::array<std::string, 3>> lvs;
    // All numbers from 0 to 999 are taken, and the search must give up instead of going on to
    // iscsi_1000.
    for (int i = 0; i < 1000; ++i)
        lvs.push_back({"iscsi_" + std::to_string(i), "iqn." + std::to_string(i), "2"});
    Healthy(2, 5, {"sda5", "sdb5", "sdc5"});
    Map(PoolSpace("/dev/vg1", "/dev/md2", lvs));
    velmtest::LogCapture log;
    EXPECT_EQ(Name("iqn.new"), "-1");
    // Without this check a map that failed to load would pass for one with no number left.
    EXPECT_FALSE(log.Contains("Failed to get space info"));
    EXPECT_TRUE(log.Contains("failed to get new lv name for /dev/vg1"));
}

}  // namespace
