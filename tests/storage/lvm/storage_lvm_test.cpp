// LVM records, the readers of the LVM tools' output and the LVM commands, against fake
// tools that record their argument vectors.
#include <gtest/gtest.h>
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../../storage/extdisk/extdisk_int.hpp"
#include "../../../storage/storage_int.hpp"
#include "../readdir_fails.hpp"
#include "fakes.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/velminfo.h"

using velmtest::FakePrograms;
using velmtest::FakeRule;
using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// Runs the library against a sandbox in which the LVM tools are fakes. A fake with no rules
// succeeds and prints nothing; a test installs rules of argument pattern, output, exit status and
// script, then compares the recorded calls and the files left behind.
class Lvm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port masks are held outside the fixture, so they are dropped before and after each
        // test; otherwise masks read from another test's configuration could decide which disks
        // are internal.
        velm::ExtDiskPortMasksReset();
        sb.Write("/dev/null", "");
        sb.Mkdir("/var/log");
        // One bit per disk letter: 0x3 makes sda and sdb internal, 0x4 makes sdc USB and 0x8 makes
        // sdd eSATA, which RemoveAllTouchesOnlyTheAppliancesOwnDisks relies on.
        sb.Write("/etc.defaults/velminfo.conf",
                 "supportraid=\"yes\"\ninternalportcfg=\"0x3\"\nusbportcfg=\"0x4\"\n"
                 "esataportcfg=\"0x8\"\n");
        for (const char *tool : {"/sbin/vgs", "/sbin/pvs", "/sbin/lvs", "/sbin/vgchange",
                                 "/sbin/vgextend", "/sbin/vgremove", "/sbin/lvextend",
                                 "/sbin/lvremove", "/sbin/pvcreate", "/sbin/pvremove", "/sbin/lvm",
                                 "/sbin/dmsetup", "/bin/umount"})
            fakes.Install(tool);
    }
    void TearDown() override
    {
        velm::ExtDiskPortMasksReset();
        // Undoes the PLATClockVirtual of the volume path removal tests, so the next test sees real
        // time.
        PLATClockReal();
    }
    std::string P(const std::string &abs) const { return sb.Path(abs); }

    Sandbox sb;
    FakePrograms fakes{sb};
};

TEST_F(Lvm, PathParseTakesGroupAndVolumeAndNothingElse)
{
    LVM_PATH_INFO info;
    ASSERT_EQ(VELMLvmPathParse("/dev/vg1/volume_2", &info), 0);
    EXPECT_EQ(info.vgNum, 1);
    EXPECT_STREQ(info.szVGName, "vg1");
    EXPECT_STREQ(info.szVGPath, "/dev/vg1");
    EXPECT_STREQ(info.szLVName, "volume_2");
    // info still holds volume_2 from the parse before, so an empty volume name here must have been
    // written by this parse.
    ASSERT_EQ(VELMLvmPathParse("/dev/vg3", &info), 0);
    EXPECT_EQ(info.vgNum, 3);
    EXPECT_STREQ(info.szLVName, "");
    // Near misses: no number, a number followed by a letter, an eleven-digit number beyond a
    // 32-bit int, a sign, an empty volume name after the slash, and a path with one part too many.
    const char *bad[] = {"/dev/md2", "/dev/vg", "/dev/vgx", "/dev/vg1/../..", "/dev/vg1/",
                         "/dev/vg1/a/b", "/dev/vg1x", "/dev/vg12345678901", "/dev/vg-1"};
    for (const char *path : bad) {
        LogCapture log;
        EXPECT_EQ(VELMLvmPathParse(path, &info), -1) << path;
        EXPECT_TRUE(log.Contains(std::string("Unsupported vg path: ") + path)) << path;
    }
    std::string longName = "/dev/vg1/" + std::string(257, 'a');
    EXPECT_EQ(VELMLvmPathParse(longName.c_str(), &info), -1);
    EXPECT_EQ(VELMLvmPathParse(nullptr, &info), -1);
}

TEST_F(Lvm, CommandsRunTheirArgumentVectors)
{
    const std::string vg1 = P("/dev/vg1");
    const std::string md2 = P("/dev/md2");
    // Each row pairs a call with the exact arguments its tool must receive; paths arrive with the
    // sandbox root in front. For the volume expansion, size 0 means all of the group (-l100%VG)
    // and 1024 becomes --size 1024M.
    const struct {
        const char *tool;
        int (*run)();
        std::vector<std::string> argv;
    } cases[] = {
        {"/sbin/vgchange", [] { return VELMLvmVGActivate("/dev/vg1"); }, {"-ay", vg1}},
        {"/sbin/vgchange", [] { return VELMLvmVGActivate(nullptr); }, {"-ay"}},
        {"/sbin/vgchange", [] { return VELMLvmVGDeactivate("/dev/vg1"); }, {"-an", vg1}},
        {"/sbin/vgextend", [] { return VELMLvmVGExpand("/dev/vg1", "/dev/md2"); }, {vg1, md2}},
        {"/sbin/lvextend",
         [] { return VELMLvmLVExpand("/dev/vg1", "volume_1", 0); },
         {"--alloc", "inherit", vg1 + "/volume_1", "-l100%VG"}},
        {"/sbin/lvextend",
         [] { return VELMLvmLVExpand("/dev/vg1", "volume_1", 1024); },
         {"--alloc", "inherit", vg1 + "/volume_1", "--size", "1024M"}},
        {"/sbin/lvremove", [] { return VELMLvmLVRemove("/dev/vg1", "iscsi_1"); },
         {"-f", vg1 + "/iscsi_1"}},
        {"/sbin/pvcreate", [] { return VELMLvmPVCreate("/dev/md2"); },
         {"-ff", "-y", "--metadatasize", "512K", md2}},
        {"/sbin/pvremove", [] { return VELMLvmPVRemove("/dev/md2"); }, {"-ff", "-y", md2}},
        {"/sbin/lvm", [] { return VELMLvmPVScan(); }, {"pvscan"}},
    };
    for (const auto &c : cases) {
        // Rows share tools, so calls left by an earlier row have to go before this one is counted.
        fakes.ClearCalls(c.tool);
        EXPECT_EQ(c.run(), 0) << c.tool;
        auto calls = fakes.Calls(c.tool);
        ASSERT_EQ(calls.size(), 1u) << c.tool;
        EXPECT_EQ(calls[0], c.argv) << c.tool;
        // Any exit code but 0 fails the command.
        fakes.Install(c.tool, {{"*", "", 5, ""}});
        LogCapture log;
        EXPECT_EQ(c.run(), -1) << c.tool;
        EXPECT_TRUE(log.Contains("Failed to")) << c.tool;
        fakes.Install(c.tool);
    }
}

TEST_F(Lvm, ExpandKeepsTheToolsOutputInItsLog)
{
    fakes.Install("/sbin/lvextend", {{"*", "Extending logical volume volume_1\n", 0, ""}});
    ASSERT_EQ(VELMLvmLVExpand("/dev/vg1", "volume_1", 0), 0);
    EXPECT_EQ(sb.Read("/var/log/lv_log_expand"), "Extending logical volume volume_1\n");
}

TEST_F(Lvm, MissingArgumentsRunNothing)
{
    EXPECT_EQ(VELMLvmVGExpand("/dev/vg1", nullptr), -1);
    EXPECT_EQ(VELMLvmVGExpand(nullptr, "/dev/md2"), -1);
    EXPECT_EQ(VELMLvmLVExpand(nullptr, "volume_1", 0), -1);
    EXPECT_EQ(VELMLvmLVRemove("/dev/vg1", nullptr), -1);
    EXPECT_EQ(VELMLvmPVCreate(nullptr), -1);
    EXPECT_EQ(VELMLvmPVRemove(nullptr), -1);
    EXPECT_EQ(VELMLvmRemove(nullptr, nullptr), -1);
    EXPECT_EQ(VELMLvmRmLVPath(nullptr), -1);
    // /sbin/pvs is among them because VELMLvmRmLVPath lists the PVs to find the volume, and a null
    // path must stop it before that.
    for (const char *tool : {"/sbin/vgextend", "/sbin/lvextend", "/sbin/lvremove", "/sbin/pvcreate",
                             "/sbin/pvremove", "/sbin/pvs"})
        EXPECT_TRUE(fakes.Calls(tool).empty()) << tool;
}

TEST_F(Lvm, GroupRemovalTakesOnlyAGroupFolderAndFollowsNoLink)
{
    sb.Write("/dev/vg1/volume_1", "");
    sb.Write("/keep/data", "precious");
    // A link out of the group folder: the removal must delete the link itself and not go into
    // /keep, whose file is checked afterwards.
    ASSERT_EQ(symlink(P("/keep").c_str(), P("/dev/vg1/link").c_str()), 0);
    for (const char *bad : {"/dev/md2", "/dev/vg1/../..", "/dev/vg1/..", "/dev/vgx"}) {
        LogCapture log;
        EXPECT_EQ(VELMLvmVGRemove(bad), -1) << bad;
        EXPECT_TRUE(log.Contains("Bad parameters")) << bad;
    }
    EXPECT_TRUE(fakes.Calls("/sbin/vgremove").empty());
    ASSERT_EQ(VELMLvmVGRemove("/dev/vg1"), 0);
    EXPECT_EQ(fakes.CallLines("/sbin/vgremove"), std::vector<std::string>{"-f " + P("/dev/vg1")});
    EXPECT_FALSE(sb.Exists("/dev/vg1"));
    EXPECT_EQ(sb.Read("/keep/data"), "precious");

    // When vgremove fails the group may still be live, so its folder has to stay.
    fakes.Install("/sbin/vgremove", {{"*", "", 5, ""}});
    sb.Mkdir("/dev/vg2");
    LogCapture log;
    EXPECT_EQ(VELMLvmVGRemove("/dev/vg2"), -1);
    EXPECT_TRUE(log.Contains("Failed to vgremove '/dev/vg2'"));
    EXPECT_TRUE(sb.Exists("/dev/vg2"));
}

// Only a name that is not there is nothing to remove: a path that cannot be looked up (a
// loop of links on the way, a name too long) may still name a live folder.
TEST_F(Lvm, TreeThatCannotBeLookedUpIsNoneRemoved)
{
    // The link names itself, so looking up anything below it gives ELOOP. The link alone could
    // still be examined by lstat, which is why the path has one more part.
    ASSERT_EQ(symlink("loop", P("/dev/loop").c_str()), 0);
    const struct {
        const char *name;
        std::string path;
        int err;
    } ways[] = {{"link loop", P("/dev/loop/vg1"), ELOOP},
                {"name too long", P("/dev/") + std::string(NAME_MAX + 1, 'v'), ENAMETOOLONG}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        struct stat st;
        // Confirms that the lookup really fails this way on the test's file system; otherwise the
        // removal would be tested on some other condition.
        ASSERT_EQ(lstat(way.path.c_str(), &st), -1);
        ASSERT_EQ(errno, way.err);
        EXPECT_EQ(velm::RemoveTree(way.path), -1);
    }
    EXPECT_EQ(velm::RemoveTree(P("/dev/vg9")), 0);  // not there
}

TEST_F(Lvm, RemoveDevTakesTheGroupsMapperEntriesOnly)
{
    // vg20-volume_1 begins with vg2 as well, so the match has to include the dash after the group
    // name.
    for (const char *name : {"vg2-volume_1", "vg2-iscsi_1", "vg20-volume_1", "vg1-volume_1"})
        sb.Write(std::string("/dev/mapper/") + name, "");
    sb.Write("/dev/vg2/volume_1", "");
    VELMLvmRemoveDev("/dev/vg2");
    EXPECT_EQ(sb.List("/dev/mapper"), (std::vector<std::string>{"vg1-volume_1", "vg20-volume_1"}));
    auto calls = fakes.CallLines("/sbin/dmsetup");
    // The order in which a folder is listed is not fixed, so the calls are sorted before
    // comparing.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"remove vg2-iscsi_1", "remove vg2-volume_1"}));
    EXPECT_FALSE(sb.Exists("/dev/vg2"));

    // A path that only begins like a group's climbs nowhere.
    sb.Write("/dev/keep", "x");
    VELMLvmRemoveDev("/dev/vg1/../..");
    VELMLvmRemoveDev("/dev/vg");
    VELMLvmRemoveDev(nullptr);
    EXPECT_TRUE(sb.Exists("/dev/keep"));
    EXPECT_TRUE(sb.Exists("/dev/mapper/vg1-volume_1"));
    // Still the two calls from before: none of the three rejected arguments reached dmsetup.
    EXPECT_EQ(fakes.Calls("/sbin/dmsetup").size(), 2u);
}

// Each removal only once the one before it worked: a group still there keeps its physical
// volumes and its devices, a device dmsetup could not remove keeps its node.
TEST_F(Lvm, RemoveStopsAtTheFirstFailedRemoval)
{
    sb.Write("/dev/mapper/vg3-volume_1", "");
    PVLIB_SZLIST pvs = VLIBCSzListAlloc(512);
    VLIBCSzListPush(&pvs, "/dev/md3");
    VLIBCSzListPush(&pvs, "/dev/md4");
    const std::vector<std::string> both = {"-ff -y " + P("/dev/md3"), "-ff -y " + P("/dev/md4")};
    // The steps run as vgremove, pvremove for each PV, then dmsetup. With md3 failing, md4 is not
    // tried, so pvremoves holds one entry; with dmsetup failing, both PVs have been handled but
    // the mapper node stays.
    const struct {
        const char *tool, *pattern;
        std::vector<std::string> pvremoves;
        bool devices;  // whether dmsetup was asked
    } cases[] = {
        {"/sbin/vgremove", "*", {}, false},
        {"/sbin/pvremove", "*/dev/md3", {both[0]}, false},
        {"/sbin/dmsetup", "remove vg3-volume_1", both, true},
    };
    for (const auto &c : cases) {
        // All three tools go back to success with empty call lists, since an earlier row leaves
        // one of them failing.
        for (const char *tool : {"/sbin/vgremove", "/sbin/pvremove", "/sbin/dmsetup"}) {
            fakes.Install(tool);
            fakes.ClearCalls(tool);
        }
        // Goes ahead of the default rule, so calls that match the pattern exit 5 and the others
        // still succeed.
        fakes.Prepend(c.tool, {c.pattern, "", 5, ""});
        VLIBCErrSet(0);
        EXPECT_EQ(VELMLvmRemove("/dev/vg3", pvs), -1) << c.tool;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD) << c.tool;
        EXPECT_EQ(fakes.CallLines("/sbin/pvremove"), c.pvremoves) << c.tool;
        EXPECT_EQ(fakes.Calls("/sbin/dmsetup").size(), c.devices ? 1u : 0u) << c.tool;
        EXPECT_TRUE(sb.Exists("/dev/mapper/vg3-volume_1")) << c.tool;
    }
    fakes.Install("/sbin/dmsetup");
    // A listing of /dev/mapper that fails part way may have missed the group's devices.
    fakes.ClearCalls("/sbin/dmsetup");
    // Cleared again right after the call and before the checks, as the retry below needs the full
    // listing.
    gReaddirFailsIn = P("/dev/mapper");
    VLIBCErrSet(0);
    const int rc = VELMLvmRemove("/dev/vg3", pvs);
    gReaddirFailsIn.clear();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    EXPECT_TRUE(fakes.Calls("/sbin/dmsetup").empty());
    EXPECT_TRUE(sb.Exists("/dev/mapper/vg3-volume_1"));
    // With the listing readable again the same arguments succeed, so a run that stopped part way
    // can be repeated.
    EXPECT_EQ(VELMLvmRemove("/dev/vg3", pvs), 0);
    EXPECT_FALSE(sb.Exists("/dev/mapper/vg3-volume_1"));
    VLIBCSzListFree(pvs);
}

TEST_F(Lvm, GroupEnumerationReadsGroupsWithTheirVolumes)
{
    const std::string vg1 = P("/dev/vg1"), vg2 = P("/dev/vg2");
    // vgs answers three kinds of query: the groups, then for each group its PVs and its volumes.
    // vg2 has a blank line after its PV, which must not count, and a volume line of bare
    // separators, which must give no volume.
    fakes.Install("/sbin/vgs",
                  {{"--noheading -o vg_name,vg_uuid,vg_size,vg_free,vg_extent_size --separator | "
                    "--unit b",
                    "  vg1|AAA-1|1000B|200B|4194304B\n  vg2|BBB-2|5000B|0B|4096B\n",
                    0, ""},
                   {"--noheading -o pv_name " + vg1, "  /dev/md2\n  /dev/md3\n", 0, ""},
                   {"--noheading -o pv_name " + vg2, "  /dev/md4\n\n", 0, ""},
                   {"--noheading " + vg1 + " -o lv_name,lv_uuid,lv_size *",
                    "  volume_1|LV-1|600\n  iscsi_1|LV-2|100\n", 0, ""},
                   {"--noheading " + vg2 + " -o lv_name,lv_uuid,lv_size *", "    ||\n", 0, ""}});
    LVM_VG_SB_LIST *pList = nullptr;
    ASSERT_EQ(VELMLvmVGSBEnum(&pList), 2);
    ASSERT_NE(pList, nullptr);
    // Nodes go to the head: the last group read comes first.
    LVM_VG_SB *g2 = pList->pVG, *g1 = pList->pNext->pVG;
    EXPECT_EQ(pList->pNext->pNext, nullptr);
    EXPECT_STREQ(g1->szName, "vg1");
    EXPECT_STREQ(g1->szPath, "/dev/vg1");
    EXPECT_STREQ(g1->szUUID, "AAA-1");
    // The trailing B that vgs prints is dropped: 1000B becomes 1000.
    EXPECT_EQ(g1->ullSize, 1000u);
    EXPECT_EQ(g1->ullFree, 200u);
    EXPECT_EQ(g1->ullExtentSize, 4194304u);
    ASSERT_EQ(g1->pPVList->nItem, 2);
    EXPECT_STREQ(VLIBCSzListGet(g1->pPVList, 1), "/dev/md3");
    ASSERT_NE(g1->pLVList, nullptr);
    // Volumes keep the order of the listing, unlike the groups: volume_1 first, then iscsi_1.
    EXPECT_STREQ(g1->pLVList->szName, "volume_1");
    EXPECT_STREQ(g1->pLVList->szPath, "/dev/vg1/volume_1");
    EXPECT_STREQ(g1->pLVList->szUUID, "LV-1");
    EXPECT_EQ(g1->pLVList->ullSize, 600u);
    ASSERT_NE(g1->pLVList->pNext, nullptr);
    EXPECT_STREQ(g1->pLVList->pNext->szPath, "/dev/vg1/iscsi_1");
    EXPECT_EQ(g2->pPVList->nItem, 1);
    EXPECT_EQ(g2->pLVList, nullptr);

    LVM_VG_SB *found = nullptr;
    // A filter holds a UUID and a PV path, and either may be null. The last one matches no group,
    // and found, which still points at vg2 from the search before, must come back null.
    LVM_VG_SB_FILTER byUUID{"AAA-1", nullptr}, byPV{nullptr, "/dev/md4"}, none{"x", "/dev/md9"};
    EXPECT_EQ(VELMLvmVGSBListSearch(pList, &byUUID, &found), 1);
    EXPECT_EQ(found, g1);
    EXPECT_EQ(VELMLvmVGSBListSearch(pList, &byPV, &found), 1);
    EXPECT_EQ(found, g2);
    EXPECT_EQ(VELMLvmVGSBListSearch(pList, &none, &found), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(VELMLvmVGSBListSearch(pList, nullptr, &found), -1);
    EXPECT_EQ(VELMLvmVGSBListSearch(pList, &byPV, nullptr), -1);
    VELMLvmVGSBListFree(pList);
}

// A listing that failed, was killed or was cut short is no list of fewer groups or volumes.
TEST_F(Lvm, GroupEnumerationFailsOnAnyListingItCannotTakeWhole)
{
    const std::string vg1 = P("/dev/vg1");
    const std::string groups = "  vg1|AAA-1|1000B|200B|4194304B\n", pvs = "  /dev/md2\n",
                      lvs = "  volume_1|LV-1|600\n  iscsi_1|LV-2|100\n";
    const std::string gRule = "--noheading -o vg_name*", pRule = "--noheading -o pv_name " + vg1,
                      lRule = "--noheading " + vg1 + " -o lv_name*";
    // A tool that exits non-zero or is killed gives VLIB_ERR_CHILD even if its output looks
    // complete; exit 0 with output that cannot be taken gives VLIB_ERR_MALFORMED. Half of groups
    // is its first 16 characters, ending in |1000 without the B. The cut in lvs is at 39 / 2 + 6 =
    // 25 characters, which leaves the first line whole and then the start of the second, isc.
    const struct {
        std::string pattern, output;
        int status;
        std::string script;
        int code;
    } cases[] = {
        {gRule, groups, 1, "", VLIB_ERR_CHILD},
        {gRule, "", 5, "", VLIB_ERR_CHILD},
        {gRule, "", 0, "kill -KILL $$", VLIB_ERR_CHILD},
        {gRule, groups.substr(0, groups.size() / 2), 0, "", VLIB_ERR_MALFORMED},
        {gRule, groups + "  broken|line\n", 0, "", VLIB_ERR_MALFORMED},
        {gRule, "  vg1|AAA-1|10x0B|200B|4194304B\n", 0, "", VLIB_ERR_MALFORMED},
        {pRule, pvs, 5, "", VLIB_ERR_CHILD},
        {pRule, "", 0, "", VLIB_ERR_MALFORMED},
        {pRule, "", 0, "kill -KILL $$", VLIB_ERR_CHILD},
        {pRule, pvs.substr(0, 5), 0, "", VLIB_ERR_MALFORMED},
        {lRule, lvs, 1, "", VLIB_ERR_CHILD},
        {lRule, "", 5, "", VLIB_ERR_CHILD},
        {lRule, lvs.substr(0, lvs.size() / 2 + 6), 0, "", VLIB_ERR_MALFORMED},
        {lRule, "  volume_1|LV-1|6k0\n", 0, "", VLIB_ERR_MALFORMED},
    };
    for (const auto &c : cases) {
        // The broken rule comes first and hides its good counterpart, while the other two queries
        // work, so the failure must come from this listing.
        fakes.Install("/sbin/vgs", {{c.pattern, c.output, c.status, c.script},
                                    {gRule, groups, 0, ""}, {pRule, pvs, 0, ""}, {lRule, lvs, 0, ""}});
        LVM_VG_SB_LIST *pList = nullptr;
        VLIBCErrSet(0);
        EXPECT_EQ(VELMLvmVGSBEnum(&pList), -1) << c.pattern << " " << c.output;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.pattern << " " << c.output;
        EXPECT_EQ(pList, nullptr);
    }
}

TEST_F(Lvm, GroupEnumerationFailures)
{
    // No rule gives the PVs of vg1 yet, so the first run ends at the PV query; the rules added
    // below let the second run get as far as the volumes.
    fakes.Install("/sbin/vgs", {{"*vg_name*", "  vg1|AAA|1B|1B|1B\n", 0, ""}});
    LVM_VG_SB_LIST *pList = nullptr;
    {
        LogCapture log;
        EXPECT_EQ(VELMLvmVGSBEnum(&pList), -1);
        EXPECT_TRUE(log.Contains("Failed to get pv by doing"));
    }
    fakes.Prepend("/sbin/vgs", {"*pv_name*", "  /dev/md2\n", 0, ""});
    fakes.Prepend("/sbin/vgs", {"*lv_name*", "  volume_1\n", 0, ""});
    {
        LogCapture log;
        EXPECT_EQ(VELMLvmVGSBEnum(&pList), -1);
        EXPECT_TRUE(log.Contains("Failed to get lv_name lv_uuid from '  volume_1'"));
    }
    EXPECT_EQ(pList, nullptr);
    // Without rules vgs succeeds and prints nothing, which is a valid listing of no groups: 0, not
    // -1.
    fakes.Install("/sbin/vgs");
    EXPECT_EQ(VELMLvmVGSBEnum(&pList), 0);
    EXPECT_EQ(pList, nullptr);
}

TEST_F(Lvm, GroupEnumerationWithoutRaidRunsNothing)
{
    sb.Write("/etc.defaults/velminfo.conf", "supportraid=\"no\"\n");
    // Drops the remembered support answers, so supportraid is read again from the file just
    // written.
    VLIBCConfSupportReset();
    EXPECT_EQ(VELMLvmIsSupported(), 0);
    LVM_VG_SB_LIST *pList = nullptr;
    EXPECT_EQ(VELMLvmVGSBEnum(&pList), 0);
    EXPECT_EQ(pList, nullptr);
    EXPECT_TRUE(fakes.Calls("/sbin/vgs").empty());
}

TEST_F(Lvm, PVLinesKeepTheirFieldPlaces)
{
    // An empty field keeps its place: in /dev/md3||UUID-2|1 the group is missing and the UUID is
    // still the third field. usbvg is not vg with a number, so its path stays empty while its UUID
    // is kept.
    const struct {
        const char *line;
        const char *pv, *vgPath, *uuid;
        int count;
    } cases[] = {
        {"  /dev/md2|vg1|UUID-1|2\n", "/dev/md2", "/dev/vg1", "UUID-1", 2},
        {"  /dev/md3||UUID-2|1", "/dev/md3", "", "UUID-2", 1},
        {"  /dev/sdq1|usbvg|UUID-3|1", "/dev/sdq1", "", "UUID-3", 1},
        {"  /dev/md5|||0", "/dev/md5", "", "", 0},
    };
    for (const auto &c : cases) {
        LVM_PV_SB pv;
        // Fills the record with junk, so a field the parser leaves alone shows up instead of
        // reading as empty.
        memset(&pv, 'x', sizeof(pv));
        ASSERT_EQ(VELMLvmPVParseLine(c.line, &pv), 0) << c.line;
        EXPECT_STREQ(pv.szPVPath, c.pv) << c.line;
        EXPECT_STREQ(pv.szVGPath, c.vgPath) << c.line;
        EXPECT_STREQ(pv.szVGUUID, c.uuid) << c.line;
        EXPECT_EQ(pv.pvCount, c.count) << c.line;
    }
    LVM_PV_SB pv;
    EXPECT_EQ(VELMLvmPVParseLine(nullptr, &pv), -1);
    EXPECT_EQ(VELMLvmPVParseLine("x", &pv), -1);
    // A line cut short, or run together with another, names no group it can be trusted for.
    for (const char *line : {"  /dev/md5", "  /dev/md2|vg1|UUID-1", "  /dev/md2|vg1|UUID-1|", "  /dev/md2|vg1|U|2|x",
                             "  |vg1|UUID-1|2"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMLvmPVParseLine(line, &pv), -1) << line;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED) << line;
    }

    // The listing has blank lines between its two records; they are skipped, whereas the short
    // lines above are errors.
    fakes.Install("/sbin/pvs", {{"--noheading -o pv_name,vg_name,vg_uuid,pv_count --separator |",
                                 "  /dev/md2|vg1|U1|2\n\n \n  /dev/md3|vg1|U1|2\n", 0, ""}});
    LVM_PV_SB_LIST *pList = nullptr;
    ASSERT_EQ(VELMLvmPVSBEnum(&pList), 2);
    // New records go to the head here too, so md3, read last, comes first.
    EXPECT_STREQ(pList->pPV->szPVPath, "/dev/md3");
    EXPECT_STREQ(pList->pNext->pPV->szPVPath, "/dev/md2");
    VELMLvmPVSBListFree(pList);
    // Three ways to be incomplete: a good line but exit 5, a last line cut after vg, and a tool
    // killed before it prints.
    for (const FakeRule &bad : std::vector<FakeRule>{{"*", "  /dev/md2|vg1|U1|2\n", 5, ""},
                                                     {"*", "  /dev/md2|vg1|U1|2\n  /dev/md3|vg", 0, ""},
                                                     {"*", "", 0, "kill -KILL $$"}}) {
        fakes.Install("/sbin/pvs", {bad});
        pList = nullptr;
        EXPECT_EQ(VELMLvmPVSBEnum(&pList), -1) << bad.output;
        EXPECT_EQ(pList, nullptr);
    }
}

TEST_F(Lvm, VolumePathIsTakenFromTheLineOfThatVeryPV)
{
    // The md20 line comes first to catch a match by prefix. The first md2 line has a group but no
    // volume, so the search must go on to the next md2 line.
    fakes.Install("/sbin/pvs", {{"-o pv_name,vg_name,lv_name,origin --noheading --separator :",
                                 "  /dev/md20:vg2:volume_2:\n  /dev/md2:vg1::\n"
                                 "  /dev/md2:vg1:volume_1:\n  /dev/md7:vg7\n",
                                 0, ""}});
    char buf[64];
    ASSERT_EQ(VELMLvmGetLVPath("/dev/md2", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/dev/vg1/volume_1");
    ASSERT_EQ(VELMLvmGetLVPath("/dev/md20", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/dev/vg2/volume_2");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMLvmGetLVPath("/dev/md9", buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND) << "only a listing that names none is \"none\"";
    LogCapture log;
    // The md7 line names a group and no volume, so the call fails and logs the group it found.
    EXPECT_EQ(VELMLvmGetLVPath("/dev/md7", buf, sizeof(buf)), -1);
    EXPECT_TRUE(log.Contains("pvg=vg7"));
    // /dev/vg1/volume_1 needs 17 characters and the terminator; 10 bytes must give an error and
    // not a cut path.
    EXPECT_EQ(VELMLvmGetLVPath("/dev/md2", buf, 10), -1);
    // A listing that failed proves nothing about md9, so the code must differ from the
    // VLIB_ERR_NOT_FOUND above.
    fakes.Install("/sbin/pvs", {{"*", "", 5, ""}});
    VLIBCErrSet(0);
    EXPECT_EQ(VELMLvmGetLVPath("/dev/md9", buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
}

TEST_F(Lvm, LVUUIDIsTheTrimmedFirstLine)
{
    fakes.Install("/sbin/lvs", {{"*", "  Xy12-ab  \nsecond\n", 0, ""}});
    char buf[64] = "old";
    ASSERT_EQ(VELMLvmLVUUIDGet("/dev/vg1/volume_1", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "Xy12-ab");
    EXPECT_EQ(fakes.CallLines("/sbin/lvs"),
              std::vector<std::string>{"--noheading -o lv_uuid " + P("/dev/vg1/volume_1")});
    VLIBCErrSet(0);
    EXPECT_EQ(VELMLvmLVUUIDGet("/dev/vg1/volume_1", buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMLvmLVUUIDGet(nullptr, buf, 4), -1);
    // An lvs that ends well but prints no UUID gives none: an empty one would key the
    // space's layer line.
    for (const char *printed : {"", "   \n", "\nXy12-ab\n"}) {
        // The last of the three has a UUID on its second line; the empty first line must still
        // decide.
        fakes.Install("/sbin/lvs", {{"*", printed, 0, ""}});
        VLIBCErrSet(0);
        EXPECT_EQ(VELMLvmLVUUIDGet("/dev/vg1/volume_1", buf, sizeof(buf)), -1) << printed;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED) << printed;
    }
}

TEST_F(Lvm, RmLVPathOfAPVWithoutVolumeRemovesNothing)
{
    fakes.Install("/sbin/pvs", {{"*", "  /dev/md20:vg2:volume_2:\n  /dev/md2:::\n", 0, ""}});
    // md2 is listed with an empty group and volume, so there is nothing to take down and the call
    // succeeds.
    EXPECT_EQ(VELMLvmRmLVPath("/dev/md2"), 0);
    for (const char *tool : {"/sbin/lvremove", "/sbin/vgremove", "/sbin/pvremove", "/bin/umount"})
        EXPECT_TRUE(fakes.Calls(tool).empty()) << tool;
    // A listing that failed says nothing about the PV: nothing is removed, and no "none".
    fakes.Install("/sbin/pvs", {{"*", "", 5, ""}});
    EXPECT_EQ(VELMLvmRmLVPath("/dev/md2"), -1);
    EXPECT_TRUE(fakes.Calls("/sbin/lvremove").empty());
}

TEST_F(Lvm, RmLVPathTakesSnapshotsVolumeGroupAndPV)
{
    // With the virtual clock the pause made on the way can be counted by PLATPauseCount below
    // without real waiting.
    PLATClockVirtual(1000);
    fakes.Install("/sbin/pvs", {{"*", "  /dev/md2:vg1:volume_1:\n", 0, ""}});
    fakes.Install("/sbin/vgs", {{"--noheading -o pv_name *", "  /dev/md2\n", 0, ""}});
    // The snapshot's device is the volume's name with snap added. The aufs row has another device,
    // and volume_10 shares its first characters with volume_1; neither may be unmounted.
    sb.Write("/proc/mounts", "/dev/vg1/volume_1 /volume1 ext4 rw 0 0\n"
                             "/dev/vg1/volume_1snap /volume1/@snap ext4 ro 0 0\n"
                             "none /volume1/@aufs aufs rw 0 0\n"
                             "/dev/vg1/volume_10 /volume10 ext4 rw 0 0\n");
    sb.Mkdir("/volume1/@snap");
    ASSERT_EQ(VELMLvmRmLVPath("/dev/md2"), 0);
    EXPECT_EQ(fakes.CallLines("/bin/umount"),
              std::vector<std::string>{"-f -k " + P("/volume1/@snap")});
    EXPECT_EQ(PLATPauseCount(), 1u);
    EXPECT_FALSE(sb.Exists("/volume1/@snap"));
    // The snapshot goes before its volume. The group and then the PV follow, an order that
    // RmLVPathStopsAtTheFirstFailedRemoval confirms by failing one step after another.
    EXPECT_EQ(fakes.CallLines("/sbin/lvremove"),
              (std::vector<std::string>{"-f " + P("/dev/vg1/volume_1snap"),
                                        "-f " + P("/dev/vg1/volume_1")}));
    EXPECT_EQ(fakes.CallLines("/sbin/vgremove"), std::vector<std::string>{"-f " + P("/dev/vg1")});
    EXPECT_EQ(fakes.CallLines("/sbin/pvremove"), std::vector<std::string>{"-f " + P("/dev/md2")});
}

// The first removal that fails ends it: nothing below a volume still there is taken away.
TEST_F(Lvm, RmLVPathStopsAtTheFirstFailedRemoval)
{
    PLATClockVirtual(1000);
    fakes.Install("/sbin/pvs", {{"*", "  /dev/md2:vg1:volume_1:\n", 0, ""}});
    fakes.Install("/sbin/vgs", {{"--noheading -o pv_name *", "  /dev/md2\n", 0, ""}});
    sb.Write("/proc/mounts", "/dev/vg1/volume_1snap /volume1/@snap ext4 ro 0 0\n");
    const std::string snap = "-f " + P("/dev/vg1/volume_1snap"), volume = "-f " + P("/dev/vg1/volume_1");
    // Each row fails one step further down and expects the removals reached by then. The patterns
    // match to the end of the arguments, so *volume_1 lets the removal of volume_1snap pass and
    // stops at the volume itself.
    const struct {
        const char *tool, *pattern;
        std::vector<std::string> lvremoves;
        size_t vgremoves;
    } cases[] = {
        {"/bin/umount", "*", {}, 0},
        {"/sbin/lvremove", "*volume_1snap", {snap}, 0},
        {"/sbin/lvremove", "*volume_1", {snap, volume}, 0},
        {"/sbin/vgremove", "*", {snap, volume}, 1},
    };
    for (const auto &c : cases) {
        // A run whose umount worked removes this folder, so it is made again for each row.
        sb.Mkdir("/volume1/@snap");
        for (const char *tool : {"/bin/umount", "/sbin/lvremove", "/sbin/vgremove", "/sbin/pvremove"}) {
            fakes.Install(tool);
            fakes.ClearCalls(tool);
        }
        fakes.Prepend(c.tool, {c.pattern, "", 5, ""});
        VLIBCErrSet(0);
        EXPECT_EQ(VELMLvmRmLVPath("/dev/md2"), -1) << c.tool << " " << c.pattern;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
        EXPECT_EQ(fakes.CallLines("/sbin/lvremove"), c.lvremoves) << c.tool << " " << c.pattern;
        EXPECT_EQ(fakes.Calls("/sbin/vgremove").size(), c.vgremoves) << c.tool << " " << c.pattern;
        EXPECT_TRUE(fakes.Calls("/sbin/pvremove").empty()) << c.tool << " " << c.pattern;
    }
}

// A group over md2 and md3 holds md3's volumes too: taken down from md2 it would lose the
// volume mounted on md3. Nothing is removed, nor when the group's PVs cannot be listed.
TEST_F(Lvm, RmLVPathLeavesAGroupThatSpansOtherPVs)
{
    fakes.Install("/sbin/pvs", {{"*", "  /dev/md2:vg1:volume_1:\n", 0, ""}});
    sb.Write("/proc/mounts", "/dev/vg1/volume_2 /volume2 ext4 rw 0 0\n");
    // Two PVs in the group give VLIB_ERR_REFUSED. A failed listing gives VLIB_ERR_CHILD, and one
    // that is empty or lacks its last newline gives VLIB_ERR_MALFORMED, because a PV might be
    // missing from it.
    const struct {
        const char *listing;
        int status;
        int code;
    } cases[] = {{"  /dev/md2\n  /dev/md3\n", 0, VLIB_ERR_REFUSED}, {"  /dev/md2\n", 5, VLIB_ERR_CHILD},
                 {"  /dev/md2\n  /dev/md3", 0, VLIB_ERR_MALFORMED}, {"", 0, VLIB_ERR_MALFORMED}};
    for (const auto &c : cases) {
        fakes.Install("/sbin/vgs", {{"--noheading -o pv_name *", c.listing, c.status, ""}});
        VLIBCErrSet(0);
        EXPECT_EQ(VELMLvmRmLVPath("/dev/md2"), -1) << c.listing;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.listing;
        for (const char *tool : {"/sbin/lvremove", "/sbin/vgremove", "/sbin/pvremove", "/bin/umount"})
            EXPECT_TRUE(fakes.Calls(tool).empty()) << tool;
    }
}

TEST_F(Lvm, RemoveAllTouchesOnlyTheAppliancesOwnDisks)
{
    // sda and sdb internal, sdc USB, sdd eSATA. A PV disappears once pvremove ran on it.
    const std::string list = "$FAKE_STATE/pvs";
    // The fake PVs live in a file that pvs prints and pvremove edits, so later listings see what
    // earlier removals did.
    sb.Write(fakes.StateDir("/sbin/pvs") + "/pvs",
             "  /dev/sda5|vg1|U1|2\n  /dev/sdb5|vg1|U1|2\n  /dev/sdc1|vg2|U2|1\n"
             "  /dev/sdd1|vg3|U3|1\n");
    fakes.Install("/sbin/pvs", {{"*", "", 0, "cat " + list}});
    // $3 is the path that follows -ff -y. sed strips the sandbox root from it, and grep -v then
    // drops the line of that PV from the list.
    fakes.Install("/sbin/pvremove",
                  {{"*", "", 0,
                    "pv=$(echo \"$3\" | sed 's|.*/dev/|/dev/|'); f=" + sb.Path(fakes.StateDir("/sbin/pvs")) +
                        "/pvs; grep -v \"  $pv|\" $f > $f.new; mv $f.new $f"}});
    ASSERT_EQ(VELMLvmRemoveAll(), 0);
    auto removed = fakes.CallLines("/sbin/pvremove");
    // sdb5 goes first because the PV list puts the last line read at its head. sdc1 and sdd1 are
    // passed over as USB and eSATA disks, although they hold groups too.
    EXPECT_EQ(removed, (std::vector<std::string>{"-ff -y " + P("/dev/sdb5"), "-ff -y " + P("/dev/sda5")}));
    // vgremove runs for vg1 twice, once for each of its two PVs.
    EXPECT_EQ(fakes.CallLines("/sbin/vgremove"),
              (std::vector<std::string>{"-f " + P("/dev/vg1"), "-f " + P("/dev/vg1")}));
    EXPECT_EQ(fakes.Calls("/sbin/lvm").size(), 2u);
}

TEST_F(Lvm, RemoveAllEndsWhenAPassRemovesNothing)
{
    // pvs keeps naming sda5 and pvremove keeps failing, so a loop that waited for an empty listing
    // would not end; at most two removal calls are allowed.
    fakes.Install("/sbin/pvs", {{"*", "  /dev/sda5|vg1|U1|1\n", 0, ""}});
    fakes.Install("/sbin/pvremove", {{"*", "", 5, ""}});
    EXPECT_EQ(VELMLvmRemoveAll(), -1);
    EXPECT_LE(fakes.Calls("/sbin/pvremove").size(), 2u);
    fakes.Install("/sbin/lvm", {{"*", "", 3, ""}});
    LogCapture log;
    EXPECT_EQ(VELMLvmRemoveAll(), -1);
    // The wait status of the scan: exit code 3 shifted into its byte.
    EXPECT_TRUE(log.Contains("Failed to '/sbin/lvm pvscan', errno=[768]"));
}

TEST_F(Lvm, RecordsShareAndCopy)
{
    LVM_VG_INFO *pVG = VELMLvmVGInfoAlloc();
    ASSERT_NE(pVG, nullptr);
    ASSERT_NE(pVG->pPVList, nullptr);
    EXPECT_EQ(pVG->pPVList->nItem, 0);
    for (const char *name : {"volume_1", "iscsi_1"}) {
        LVM_LV_INFO *pLV = VELMLvmLVInfoAlloc();
        ASSERT_NE(pLV, nullptr);
        snprintf(pLV->szName, sizeof(pLV->szName), "%s", name);
        VELMLvmLVInfoListAppend(&pVG->pLVList, pLV);
    }
    // The copy has nodes of its own in the same order, so it can be freed while the group keeps
    // its list.
    LVM_LV_INFO *pCopy = VELMLvmLVInfoListDup(pVG->pLVList);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_NE(pCopy, pVG->pLVList);
    EXPECT_STREQ(pCopy->szName, "volume_1");
    ASSERT_NE(pCopy->pNext, nullptr);
    EXPECT_NE(pCopy->pNext, pVG->pLVList->pNext);
    EXPECT_STREQ(pCopy->pNext->szName, "iscsi_1");
    EXPECT_EQ(pCopy->pNext->pNext, nullptr);
    VELMLvmLVInfoListFree(pCopy);
    // Two owners: the first free lowers the count to 1 and leaves the record usable, the second
    // releases it, after which pVG must not be read.
    pVG->refCount = 2;
    VELMLvmVGInfoFree(pVG);
    EXPECT_EQ(pVG->refCount, 1);  // still held by the second owner
    VELMLvmVGInfoFree(pVG);
    LVM_VG_SB *pSB = VELMLvmVGSBAlloc();
    ASSERT_NE(pSB, nullptr);
    EXPECT_NE(pSB->pPVList, nullptr);
    VELMLvmVGSBFree(pSB);
    EXPECT_EQ(VELMLvmPVSBListPush(nullptr, nullptr), -1);
}

}  // namespace
