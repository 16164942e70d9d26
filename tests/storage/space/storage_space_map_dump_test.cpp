// The space map writer: the document byte for byte against golden texts (from records and
// from the live arrays, super blocks and volume groups of the sandbox), read back with the
// map reader; the history copies with their members, the meta status file, and the files
// kept whole when a write fails.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../../storage/space/build_int.hpp"
#include "../raid/raid_fixture.hpp"
#include "case_name.hpp"
#include "cut_sweep.hpp"
#include "powercut.hpp"
#include "platform/clock.h"
#include "sfdisk_fake.hpp"
#include "sized_mount.hpp"
#include "space_block_image.hpp"
#include "space_test_records.hpp"
#include "velm/space_ops.h"
#include "vlib/filelock.h"
#include "vlib/velminfo.h"

using velmtest::LogCapture;

namespace {

// Byte offset at which Block() lays a super block into a disk image. The images are 40000 bytes,
// so a block has 19520 bytes of room behind it. The cut-short input further down truncates a disk
// to 20500 bytes, which leaves the first 20 bytes of the block.
constexpr size_t kAt = 20480;
// Opening line of each expected map. It stands apart because the golden texts, the hand-written
// current map and the empty maps all start with it.
const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The bytes of a version 5 super block.
std::string V5Block(int type, const std::string &ref, const std::string &desc, const std::string &reuse, int hasLVM,
                    const std::string &vg, const std::string &vgUUID, int pvs, const std::vector<std::string> &uuids)
{
    // The arguments fill the record field by field and Bytes() turns it into the on-disk form.
    // Note that designedPVs and the list of array UUIDs are given separately, so a caller
    // describing a pool of two arrays has to pass 2 and both UUIDs.
    spacetest::V5 b;
    b.spaceType = type;
    b.reference = ref;
    b.description = desc;
    b.reuseId = reuse;
    b.hasLVM = hasLVM;
    b.vgPath = vg;
    b.vgUUID = vgUUID;
    b.designedPVs = pvs;
    b.uuids = uuids;
    return b.Bytes();
}

// Fixture for whole dumps: a sandbox with four blank disks, a model that supports RAID, a scripted
// vgs and an /etc folder. A test adds arrays, super blocks and groups, calls the dump, then
// compares the files it left or parses them into list.
class MapDump : public raidtest::RaidTest {
protected:
    // The base fixture goes first because it prepares the sandbox that every later step writes
    // into. The disks are filled with zeros so that they are long enough for Block() to patch, and
    // so that a disk without a block reads as blank rather than as an absent device.
    void SetUp() override
    {
        raidtest::RaidTest::SetUp();
        Model(true);
        for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"})
            sb.Write(disk, std::string(40000, '\0'));
        fakes.Install("/sbin/vgs");
        sb.Mkdir("/etc");
    }
    // The parsed list is released and the configuration state reset before the base class takes
    // its part of the fixture down, so a model chosen by one test does not carry over into the
    // next.
    void TearDown() override
    {
        VELMSpaceInfoListFree(list);
        VLIBCConfSupportReset();
        raidtest::RaidTest::TearDown();
    }
    // Writes the model's configuration and resets the support values after the write, in that
    // order, so that a second call within a test takes effect. BasicVolumeOfAModelWithoutRaid
    // relies on this: SetUp has already chosen a model with RAID when it switches to one without.
    void Model(bool raid) const
    {
        sb.Write("/etc.defaults/velminfo.conf", std::string("internalportcfg=\"0xf\"\nesataportcfg=\"0x10\"\n"
                                                            "usbportcfg=\"0x20\"\nsupportraid=\"") +
                                                    (raid ? "yes" : "no") + "\"\n");
        VLIBCConfSupportReset();
    }
    // Builds a healthy array and gives each member an examine report with the same array UUID,
    // which is where the UUID in the map comes from. Every member reports "Active device 0",
    // whatever its place in the list, so the slots 0 and 1 expected in the history copy cannot
    // come from this text.
    void ArrayWithUUID(int n, int mdLevel, const std::vector<std::string> &members, const std::string &uuid)
    {
        Healthy(n, mdLevel, members);
        for (const std::string &m : members)
            Examine("/dev/" + m, raidtest::Examine12("/dev/" + m, uuid, "velm:" + std::to_string(n), "Active device 0"));
    }
    // Overwrites the bytes at kAt in each listed disk and leaves the rest alone. The disk must
    // already be at least kAt bytes long, as std::string::replace throws on a start beyond the
    // end. A block that fits into the space behind kAt leaves the image's size unchanged.
    void Block(const std::vector<std::string> &disks, const std::string &bytes) const
    {
        for (const std::string &d : disks) {
            std::string img = sb.Read(d);
            img.replace(kAt, bytes.size(), bytes);
            sb.Write(d, img);
        }
    }
    // One volume group as the LVM tools report it.
    void Group(const std::string &name, const std::string &uuid, const std::string &pvs, const std::string &lvs) const
    {
        // Three vgs queries are answered here: the groups, then the physical and the logical
        // volumes of this one group, whose patterns hold its name. The sizes are fixed at
        // 8589934592 total, 4194304 free and 4194304 per extent, and turn up in the expected maps
        // without the B suffix.
        fakes.Prepend("/sbin/vgs", {"*vg_name,vg_uuid*", "  " + name + "|" + uuid + "|8589934592B|4194304B|4194304B\n", 0, ""});
        fakes.Prepend("/sbin/vgs", {"*pv_name */dev/" + name, pvs, 0, ""});
        fakes.Prepend("/sbin/vgs", {"*/dev/" + name + " -o lv_name*", lvs, 0, ""});
    }
    std::string Map() const { return sb.Read("/tmp/space/space_mapping.xml"); }
    // md4 lost its members; the current map and the meta status file still describe its space.
    void MemberlessMd4() const
    {
        // The array still has its two designed disks but no active or spare one, and its md folder
        // has no member entries. No disk can therefore supply a super block for it, and its
        // reference, description and reuse id have to come from the two files written below.
        Array(4, "major_version=1\nminor_version=2\nlevel=1\nraid_disks=2\nactive_disks=0\nspare_disks=0\nstatus=2\n"
                 "sync=0 0 0\n");
        sb.Mkdir("/sys/block/md4/md");
        sb.Write("/tmp/space/space_mapping.xml",
                 std::string(kDecl) + "<spaces>\n<space path=\"/dev/md4\" reference=\"/volume3\" >\n<device>\n"
                                      "<raid path=\"/dev/md4\" uuid=\"44:44\" level=\"raid1\" version=\"1.2\">\n</raid>\n"
                                      "</device>\n<reference>\n<volume path=\"/volume3\" dev_path=\"/dev/md4\">\n"
                                      "</volume>\n</reference>\n</space>\n</spaces>\n");
        sb.Write("/tmp/space/space_meta.status", "[/dev/md4]\n\t desc=\"old disk\"\n\t reuse_space_id=\"reuse_9\"\n");
    }
    // Parses the current map into list and returns the parser's result, which is the number of
    // spaces on success. The former list is released first, so a test may call this repeatedly and
    // TearDown frees just the last one.
    int ReadBack()
    {
        VELMSpaceInfoListFree(list);
        list = nullptr;
        return VELMSpaceMapFileParse("/tmp/space/space_mapping.xml", &list);
    }
    // Works out the name the dump gives its history copy, from the local time to the second. It
    // holds only while the clock stands where it stood during the dump, so a test has to ask
    // before it moves the virtual clock.
    std::string HistoryName() const
    {
        time_t now = PLATTimeNow();
        struct tm t;
        localtime_r(&now, &t);
        char stamp[32];
        strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &t);
        return std::string("/etc/space/space_history_") + stamp + ".xml";
    }

    SPACE_INFO *list = nullptr;
};

// Golden map of one RAID 1 volume without a volume group. It carries neither the member disks,
// which belong to the history copy, nor the description and reuse id, which go to the meta status
// file. The blank before the closing bracket of the space tag is part of the format.
const std::string kRaid1Map = std::string(kDecl) +
                              "<spaces>\n"
                              "\t<space path=\"/dev/md2\" reference=\"/volume1\" >\n"
                              "\t\t<device>\n"
                              "\t\t\t<raid path=\"/dev/md2\" uuid=\"11111111:22222222:33333333:44444444\" level=\"raid1\" "
                              "version=\"1.2\">\n"
                              "\t\t\t</raid>\n"
                              "\t\t</device>\n"
                              "\t\t<reference>\n"
                              "\t\t\t<volume path=\"/volume1\" dev_path=\"/dev/md2\">\n"
                              "\t\t\t</volume>\n"
                              "\t\t</reference>\n"
                              "\t</space>\n"
                              "</spaces>\n";

TEST_F(MapDump, Raid1VolumeWithoutGroup)
{
    ArrayWithUUID(2, 1, {"sda3", "sdb3"}, "11111111:22222222:33333333:44444444");
    // The description and reuse id are set to visible values so that the test can show where they
    // end up: in space_meta.status and not in the map. The UUID in the block has to equal the one
    // the array reports, because that ties the block to md2.
    Block({"/dev/sda", "/dev/sdb"}, V5Block(1, "/volume1", "home", "reuse_1", 0, "", "", 0,
                                            {"11111111:22222222:33333333:44444444"}));
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    EXPECT_EQ(Map(), kRaid1Map);
    EXPECT_EQ(sb.Read("/tmp/space/space_meta.status"), "[/dev/md2]\n\t desc=\"home\"\n\t reuse_space_id=\"reuse_1\"\n");
    EXPECT_FALSE(sb.Exists("/tmp/space/space_mapping.xml.tmp"));
    // Reading the file back shows that the parser accepts the exact text and restores the type,
    // which has no attribute of its own in the document: a reference of /volume1 comes back as
    // SPACE_TYPE_VOLUME.
    ASSERT_EQ(ReadBack(), 1);
    EXPECT_STREQ(list->szPath, "/dev/md2");
    EXPECT_EQ(list->spaceType, (int)SPACE_TYPE_VOLUME);
    EXPECT_STREQ(list->szReference, "/volume1");
    ASSERT_NE(list->pRaidList, nullptr);
    EXPECT_STREQ(list->pRaidList->pInfo->szUUID, "11111111:22222222:33333333:44444444");
    EXPECT_EQ(list->pRaidList->pInfo->level, (RAID_LEVEL_BIT)RAID_LEVEL_1);
}

TEST_F(MapDump, HistoryCopyListsTheMembers)
{
    velmtest::InstallSfdiskFake(sb);
    // Only sda gets a partition table. That gives the two members different results in the
    // expected text: partition_version 7 for sda3 and 0 for sdb3.
    sb.Write("/.fake/sfdisk/sda", "/dev/sda1 256 4980735 4980480 fd x\n/dev/sda2 4980736 9175039 4194304 fd x\n");
    sb.Write("/sys/block/sda/device/model", "WD40EFRX-68N32N0\n");
    sb.Write("/sys/block/sdb/device/model", "ST4000VN008\n");
    ArrayWithUUID(2, 1, {"sda3", "sdb3"}, "11111111:22222222:33333333:44444444");
    Block({"/dev/sda", "/dev/sdb"}, V5Block(1, "/volume1", "", "", 0, "", "", 0, {"11111111:22222222:33333333:44444444"}));
    LogCapture log;
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    // The serial number cannot be read in the sandbox. The failure is logged and the attribute
    // stays empty, but the dump still counts as a success, so a disk that gives no serial does not
    // cost the user the history copy.
    EXPECT_TRUE(log.Contains("SmartFirmAndSerialRead failed"));
    std::string history = sb.Read(HistoryName());
    std::string raidLine = "\t\t\t<raid path=\"/dev/md2\" uuid=\"11111111:22222222:33333333:44444444\" level=\"raid1\" "
                           "version=\"1.2\">\n";
    std::string want = kRaid1Map;
    // The expected history is the plain map with a disks element inserted right behind the opening
    // raid line. Deriving it from kRaid1Map ties the two documents together: any other difference
    // between map and history fails the comparison.
    want.replace(want.find(raidLine), raidLine.size(),
                 raidLine +
                     "\t\t\t\t<disks>\n"
                     "\t\t\t\t\t<disk status=\"normal\" dev_path=\"/dev/sda3\" model=\"WD40EFRX-68N32N0\" serial=\"\" "
                     "partition_version=\"7\" slot=\"0\">\n"
                     "\t\t\t\t\t</disk>\n"
                     "\t\t\t\t\t<disk status=\"normal\" dev_path=\"/dev/sdb3\" model=\"ST4000VN008\" serial=\"\" "
                     "partition_version=\"0\" slot=\"1\">\n"
                     "\t\t\t\t\t</disk>\n"
                     "\t\t\t\t</disks>\n");
    EXPECT_EQ(history, want);
    // The folder is closed to everyone but its owner, while the copies inside have the ordinary
    // mode 0644.
    struct stat st;
    ASSERT_EQ(stat(sb.Path("/etc/space").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(sb.Path(HistoryName()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The parser has to take the more detailed history form too, disks element included, since a
    // history copy is of use only if it can be read again.
    SPACE_INFO *back = nullptr;
    ASSERT_EQ(VELMSpaceMapFileParse(sb.Path(HistoryName()).c_str(), &back), 1);
    EXPECT_STREQ(back->szReference, "/volume1");
    VELMSpaceInfoListFree(back);
}

// The map and its history copy are whole after a power cut once the dump returned: each
// file's bytes are synced before its new name is, so the cut keeps no empty or short file.
TEST_F(MapDump, FilesStandWholeAfterAPowerCut)
{
    ArrayWithUUID(2, 1, {"sda3", "sdb3"}, "11111111:22222222:33333333:44444444");
    Block({"/dev/sda", "/dev/sdb"}, V5Block(1, "/volume1", "home", "reuse_1", 0, "", "", 0,
                                            {"11111111:22222222:33333333:44444444"}));
    // Both folders are made before the recording starts, so the steps that are recorded and then
    // cut concern the files the dump writes rather than the creation of their folders.
    sb.Mkdir("/tmp/space");
    sb.Mkdir("/etc/space");
    velmtest::PowerCut power(sb.Path("/.powercut"), {});
    // The dump runs in a process of its own, with the recorder's environment and the sandbox as
    // its root. The current virtual time is handed over as an argument so that the child names its
    // history copy exactly as HistoryName() does here.
    std::vector<std::string> env = power.Env();
    env.push_back("VELM_ROOT=" + sb.Root());
    ASSERT_EQ(velmtest::RunWithEnv({VELM_RUN_STORAGE_ROAD, std::to_string(PLATTimeNow()), "space-map-dump"}, env), 0);
    // Guards against an empty pass: with no recorded step the cut would have nothing to undo and
    // the checks below would prove nothing.
    ASSERT_GT(power.Steps(), 0u);
    power.Cut();
    EXPECT_EQ(Map(), kRaid1Map);
    ASSERT_TRUE(sb.Exists(HistoryName()));
    // The history copy also lists disks, so it is not compared with the plain map. Finding the
    // closing tag, the last line of the document, is enough to show that the file was not cut
    // short.
    EXPECT_NE(sb.Read(HistoryName()).find("</spaces>\n"), std::string::npos);
    EXPECT_FALSE(sb.Exists("/tmp/space/space_mapping.xml.tmp"));
}

/* A disk's model holding a control byte or bytes that are no UTF-8 still makes a history
 * copy its strict reader takes. */
TEST_F(MapDump, HistoryCopyOfADiskWithAnUnprintableModelStaysReadable)
{
    velmtest::InstallSfdiskFake(sb);
    // One model needs replacement and the other escaping. The byte 0x01 is a control byte and 0xff
    // can begin no UTF-8 sequence, so each becomes U+FFFD, while the second name holds legal
    // characters that have a meaning in XML and become entities.
    sb.Write("/sys/block/sda/device/model", std::string("WD\x01Red\xff") + "\n");
    sb.Write("/sys/block/sdb/device/model", "ST<4000>&\"\n");
    ArrayWithUUID(2, 1, {"sda3", "sdb3"}, "11111111:22222222:33333333:44444444");
    Block({"/dev/sda", "/dev/sdb"}, V5Block(1, "/volume1", "", "", 0, "", "", 0, {"11111111:22222222:33333333:44444444"}));
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    const std::string history = sb.Read(HistoryName());
    EXPECT_NE(history.find("model=\"WD\xEF\xBF\xBDRed\xEF\xBF\xBD\""), std::string::npos) << history;
    EXPECT_NE(history.find("model=\"ST&lt;4000&gt;&amp;&quot;\""), std::string::npos) << history;
    SPACE_INFO *back = nullptr;
    ASSERT_EQ(VELMSpaceMapFileParse(sb.Path(HistoryName()).c_str(), &back), 1);
    VELMSpaceInfoListFree(back);
}

// Neither array gets a super block, yet both are listed with a reference: md101 becomes /volumeX1,
// and the logical volume of vg2 becomes /volume2. The test also fixes the two layouts, a bare
// volume element without a group and a volumes list with one.
TEST_F(MapDump, ArraysAbove100CarryNoBlock)
{
    ArrayWithUUID(101, 1, {"sdc", "sdd"}, "aaaaaaaa:00000000:00000000:00000101");
    ArrayWithUUID(102, 1, {"sda", "sdb"}, "bbbbbbbb:00000000:00000000:00000102");
    Group("vg2", "Vg2-Uuid", "  /dev/md102\n", "  lv|LvU|8589934592\n");
    ASSERT_EQ(VELMSpaceMapFileDump(), 2);
    std::string md101 = "\t<space path=\"/dev/md101\" reference=\"/volumeX1\" >\n"
                        "\t\t<device>\n"
                        "\t\t\t<raid path=\"/dev/md101\" uuid=\"aaaaaaaa:00000000:00000000:00000101\" level=\"raid1\" "
                        "version=\"1.2\">\n"
                        "\t\t\t</raid>\n"
                        "\t\t</device>\n"
                        "\t\t<reference>\n"
                        "\t\t\t<volume path=\"/volumeX1\" dev_path=\"/dev/md101\">\n"
                        "\t\t\t</volume>\n"
                        "\t\t</reference>\n"
                        "\t</space>\n";
    // With a group that holds a single volume, the space path is the logical volume, not the
    // group. Unlike a pool, such a space gets no iscsitrgs element, and its one physical volume is
    // written as designed_pv_counts 1.
    EXPECT_EQ(Map(), std::string(kDecl) + "<spaces>\n" + md101 +
                         "\t<space path=\"/dev/vg2/lv\" reference=\"/volume2\" >\n"
                         "\t\t<device>\n"
                         "\t\t\t<lvm path=\"/dev/vg2\" uuid=\"Vg2-Uuid\" designed_pv_counts=\"1\" status=\"normal\" "
                         "total_size=\"8589934592\" free_size=\"4194304\" pe_size=\"4194304\">\n"
                         "\t\t\t\t<raids>\n"
                         "\t\t\t\t\t<raid path=\"/dev/md102\" uuid=\"bbbbbbbb:00000000:00000000:00000102\" "
                         "level=\"raid1\" version=\"1.2\">\n"
                         "\t\t\t\t\t</raid>\n"
                         "\t\t\t\t</raids>\n"
                         "\t\t\t</lvm>\n"
                         "\t\t</device>\n"
                         "\t\t<reference>\n"
                         "\t\t\t<volumes>\n"
                         "\t\t\t\t<volume path=\"/volume2\" dev_path=\"/dev/vg2/lv\">\n"
                         "\t\t\t\t</volume>\n"
                         "\t\t\t</volumes>\n"
                         "\t\t</reference>\n"
                         "\t</space>\n"
                         "</spaces>\n");
    ASSERT_EQ(ReadBack(), 2);
    EXPECT_STREQ(list->szReference, "/volumeX1");
    EXPECT_STREQ(list->pNext->szPath, "/dev/vg2/lv");
    EXPECT_STREQ(list->pNext->szReference, "/volume2");
    ASSERT_NE(list->pNext->pVG, nullptr);
    EXPECT_EQ(list->pNext->pVG->designedPVCount, 1);
}

TEST_F(MapDump, BasicVolumeOfAModelWithoutRaid)
{
    Model(false);
    // A minimal ext4 super block, which starts at byte 1024. Offset 56 holds the magic 0xEF53 in
    // little-endian order, hence 0x53 first, and 0x40 at offset 96 is the incompatible feature bit
    // for extents, which ext2 and ext3 do not have.
    std::string ext4(4096, '\0');
    ext4[1024 + 56] = '\x53';
    ext4[1024 + 57] = '\xEF';
    ext4[1024 + 96] = '\x40';
    sb.Write("/dev/sda3", ext4);
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    // The device element is present but empty, because a basic volume has neither an array nor a
    // group. The parser has to get along with that, as the read-back below checks.
    EXPECT_EQ(Map(), std::string(kDecl) +
                         "<spaces>\n"
                         "\t<space path=\"/dev/sda3\" reference=\"/volume1\" >\n"
                         "\t\t<device>\n"
                         "\t\t</device>\n"
                         "\t\t<reference>\n"
                         "\t\t\t<volume path=\"/volume1\" dev_path=\"/dev/sda3\">\n"
                         "\t\t\t</volume>\n"
                         "\t\t</reference>\n"
                         "\t</space>\n"
                         "</spaces>\n");
    ASSERT_EQ(ReadBack(), 1);
    EXPECT_STREQ(list->szPath, "/dev/sda3");
    EXPECT_STREQ(list->szReference, "/volume1");

    // No file system there: an empty map.
    sb.Write("/dev/sda3", std::string(4096, '\0'));
    ASSERT_EQ(VELMSpaceMapFileDump(), 0);
    EXPECT_EQ(Map(), std::string(kDecl) + "<spaces>\n</spaces>\n");
}

// An empty result is a success: the dump returns 0, not -1, and writes a complete document without
// spaces. md3 differs from md0 and md1 in that it could carry a space, but its disks hold no block
// and its number is not above 100.
TEST_F(MapDump, SystemArraysAloneGiveAnEmptyMap)
{
    ArrayWithUUID(0, 1, {"sda1", "sdb1"}, "00000000:00000000:00000000:00000000");
    ArrayWithUUID(1, 1, {"sda2", "sdb2"}, "00000000:00000000:00000000:00000001");
    // An array whose block cannot be found is left out.
    ArrayWithUUID(3, 1, {"sdc3", "sdd3"}, "33333333:00000000:00000000:00000003");
    ASSERT_EQ(VELMSpaceMapFileDump(), 0);
    EXPECT_EQ(Map(), std::string(kDecl) + "<spaces>\n</spaces>\n");
    EXPECT_EQ(ReadBack(), 0);
}

TEST_F(MapDump, TwentyHistoryCopiesAreKept)
{
    // With 25 old copies and the new one there are 26, so the six oldest have to go. That removes
    // 00 to 05 and keeps 06 to 24, which are 19 files, plus the new copy. The names are made in
    // the order of their age.
    for (int i = 0; i < 25; ++i) {
        char name[64];
        snprintf(name, sizeof(name), "/etc/space/space_history_20250101_0000%02d.xml", i);
        sb.Write(name, "old");
    }
    // Stands in the same folder under a different name, to show that the clean-up counts and
    // removes history copies alone.
    sb.Write("/etc/space/vspace_layer.conf", "kept");
    ASSERT_EQ(VELMSpaceMapFileDump(), 0);
    std::vector<std::string> left = sb.List("/etc/space");
    EXPECT_EQ(left.size(), 21u);  // 20 copies and the layer file
    EXPECT_FALSE(sb.Exists("/etc/space/space_history_20250101_000005.xml"));
    EXPECT_TRUE(sb.Exists("/etc/space/space_history_20250101_000006.xml"));
    EXPECT_TRUE(sb.Exists(HistoryName()));
    EXPECT_TRUE(sb.Exists("/etc/space/vspace_layer.conf"));
}

TEST_F(MapDump, FailedHistoryCopyKeepsTheNewMapAndTheOldMetaFile)
{
    ArrayWithUUID(2, 1, {"sda3", "sdb3"}, "11111111:22222222:33333333:44444444");
    Block({"/dev/sda", "/dev/sdb"}, V5Block(1, "/volume1", "home", "", 0, "", "", 0,
                                            {"11111111:22222222:33333333:44444444"}));
    // A plain file at the folder's path makes mkdir fail. The outcome shows the order of the dump:
    // the map is already replaced when the history copy fails, and the meta status file comes
    // afterwards and is left as it was, with -1 as the result.
    sb.Write("/etc/space", "not a folder");
    sb.Write("/tmp/space/space_meta.status", "old meta\n");
    LogCapture log;
    EXPECT_EQ(VELMSpaceMapFileDump(), -1);
    EXPECT_TRUE(log.Contains("Failed to mkdir : /etc/space"));
    EXPECT_EQ(Map(), kRaid1Map);
    EXPECT_EQ(sb.Read("/tmp/space/space_meta.status"), "old meta\n");
}

TEST_F(MapDump, ArraysThatCannotBeReadKeepTheMapItsHistoryAndTheMetaFile)
{
    ArrayWithUUID(2, 1, {"sda3", "sdb3"}, "11111111:22222222:33333333:44444444");
    Block({"/dev/sda", "/dev/sdb"}, V5Block(1, "/volume1", "home", "", 0, "", "", 0,
                                            {"11111111:22222222:33333333:44444444"}));
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    // Replaces the good meta file with a marker, because a dump that wrongly went on would
    // otherwise write the same text again and pass unnoticed.
    sb.Write("/tmp/space/space_meta.status", "old meta\n");
    std::vector<std::string> history = sb.List("/etc/space");
    // md3 runs at a level outside the table: the array list cannot be read.
    Healthy(3, 3, {"sdc3", "sdd3"});
    // One minute later a new history copy would have a different name, so an unwanted one would
    // show up as an extra entry in the folder instead of replacing the first.
    PLATClockVirtual(1765823400 + 60);
    // Cleared so that the non-zero value checked below must have been set by this dump. Callers
    // that get -1 can then rely on the error code.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceMapFileDump(), -1);
    EXPECT_NE(VLIBCErrGet(), 0);
    EXPECT_EQ(Map(), kRaid1Map);
    EXPECT_EQ(sb.Read("/tmp/space/space_meta.status"), "old meta\n");
    EXPECT_EQ(sb.List("/etc/space"), history);
}

TEST_F(MapDump, FailedMapWriteKeepsTheOldMap)
{
    sb.Write("/tmp/space/space_mapping.xml", "old map\n");
    // A folder at the temporary file's path, itself holding a folder, can be removed neither by
    // unlink nor by rmdir. Opening the temporary file therefore fails even if the dump first tries
    // to clear the path.
    sb.Mkdir("/tmp/space/space_mapping.xml.tmp/busy");
    LogCapture log;
    EXPECT_EQ(VELMSpaceMapFileDump(), -1);
    EXPECT_TRUE(log.Contains("Failed to fopen '/tmp/space/space_mapping.xml.tmp'")) << log.All();
    EXPECT_EQ(Map(), "old map\n");
    EXPECT_FALSE(sb.Exists(HistoryName()));
}

// A write that fails for want of space has to be noticed before the temporary file takes the map's
// name. The old map must survive, and the unfinished file must not stay behind on the full file
// system.
TEST_F(MapDump, FullFileSystemKeepsTheOldMapAndLeavesNoTmp)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    ArrayWithUUID(2, 1, {"sda3", "sdb3"}, "11111111:22222222:33333333:44444444");
    Block({"/dev/sda", "/dev/sdb"}, V5Block(1, "/volume1", "", "", 0, "", "", 0,
                                            {"11111111:22222222:33333333:44444444"}));
    // /tmp of 64 KB holding the lock files, the folder and the old map, then filled up.
    std::string tmp = sb.Path("/tmp");
    bool mounted = false;
    ASSERT_TRUE(velmtest::MountSizedTmpfs(tmp, 64, &mounted));
    // Takes the mount down when the test body ends, also after a failed ASSERT, which returns
    // early. As a local object it is destroyed before TearDown runs, and the lazy detach works
    // even while something still holds a file there.
    struct Unmount {
        std::string dir;
        bool on;
        ~Unmount()
        {
            if (on)
                umount2(dir.c_str(), MNT_DETACH);
        }
    } unmount{tmp, mounted};
    // The lock folder and the space folder are created while there is still room. Without them the
    // dump could fail at an earlier step on the full file system and the test would not reach the
    // write it is about.
    ASSERT_EQ(VLIBCFileLockCheckDir(), 0);
    ASSERT_EQ(VELMSpaceTmpFolderCreate(), 0);
    sb.Write("/tmp/space/space_mapping.xml", "old map\n");
    int fd = open((tmp + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    std::string chunk(4096, 'f');
    // Whole chunks fill the file system quickly until a write fails, then single bytes use up
    // whatever a partial page still offers. After that not even a short map finds room.
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (write(fd, "f", 1) > 0) {
    }
    close(fd);
    LogCapture log;
    EXPECT_EQ(VELMSpaceMapFileDump(), -1);
    EXPECT_TRUE(log.Contains("Failed to write /tmp/space/space_mapping.xml.tmp")) << log.All();
    EXPECT_EQ(Map(), "old map\n");
    EXPECT_FALSE(sb.Exists("/tmp/space/space_mapping.xml.tmp"));
}

TEST_F(MapDump, NoLinkIsFollowedAndTheUmaskStays)
{
    sb.Write("/elsewhere", "untouched");
    sb.Mkdir("/tmp/space");
    // The temporary name is a link to another file. Opening it in the ordinary way would truncate
    // the target and write the map into it, so the dump has to put a new file in its place.
    ASSERT_EQ(symlink(sb.Path("/elsewhere").c_str(), sb.Path("/tmp/space/space_mapping.xml.tmp").c_str()), 0);
    // A mask of 077 would turn a plainly created file into 0600, yet both files are expected with
    // 0644. The second umask call does two jobs: it returns the mask the dump left behind, and it
    // restores the old one before any assertion can end the test.
    mode_t old = umask(077);
    int rc = VELMSpaceMapFileDump();
    mode_t during = umask(old);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(during, 077u);
    EXPECT_EQ(sb.Read("/elsewhere"), "untouched");
    struct stat st;
    // lstat is needed here because stat would follow a link and report the regular file behind it,
    // hiding exactly the case this test excludes.
    ASSERT_EQ(lstat(sb.Path("/tmp/space/space_mapping.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(stat(sb.Path(HistoryName()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(MapDump, LockHeldElsewhereFailsTheDump)
{
    sb.Write("/tmp/space/space_mapping.xml", "old map\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The lock is taken in another process so that the dump meets a foreign holder. The child
    // reports over the pipe once it has tried, then sleeps with the lock held. The blocking read
    // in the parent makes sure that the dump does not start before that.
    pid_t child = fork();
    if (child == 0) {
        char ok = VLIBCFileLock(0x400000 | VLIB_FILE_LOCK_EX, 0) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        // Leaves without the exit handlers, so that the forked copy of the test program does not
        // carry on as a second test run.
        _exit(0);
    }
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, 'y');
    LogCapture log;
    int rc = VELMSpaceMapFileDump();  // the 50 seconds pass on the virtual clock
    // The holder is ended and reaped before the results are checked, so the lock is free again for
    // the tests that follow.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_LOCK_BUSY);
    EXPECT_TRUE(log.Contains("Cannot lock for volume/iSCSI description file. errno=[400]")) << log.All();
    EXPECT_EQ(Map(), "old map\n");
}

// The metadata store of a pool: header (magic, version 1, count) and key/value records.
std::string PoolArea(const std::vector<std::pair<std::string, std::string>> &records)
{
    // The header is the magic padded to 64 bytes, then two 32-bit numbers with the high byte
    // first, so a count of 2 is 00 00 00 02. Header and numbers take 72 bytes and each record
    // 2048, which makes 4168 for two. Keys and values must not exceed 1024 bytes, or the padding
    // length wraps around.
    std::string a = "VELMARIS_POOL_META_SUPER_BLOCK";
    a.append(64 - a.size(), '\0');
    for (uint32_t v : {1u, (uint32_t)records.size()})
        for (int s = 24; s >= 0; s -= 8)
            a += (char)(v >> s);
    for (const auto &r : records) {
        a += r.first + std::string(1024 - r.first.size(), '\0');
        a += r.second + std::string(1024 - r.second.size(), '\0');
    }
    return a;
}

// Golden map of a pool. Both arrays stand inside the group's lvm element, and the logical volumes
// are sorted by kind into volumes and iscsitrgs. The reserved area, which vgs lists as a logical
// volume too, does not appear.
const std::string kPoolMap = std::string(kDecl) + R"(<spaces>
	<space path="/dev/vg1" reference="@storage_pool" >
		<device>
			<lvm path="/dev/vg1" uuid="Vg1-Uuid" designed_pv_counts="2" status="normal" total_size="8589934592" free_size="4194304" pe_size="4194304">
				<raids>
					<raid path="/dev/md2" uuid="22222222:00000000:00000000:00000002" level="raid5" version="1.2">
					</raid>
					<raid path="/dev/md3" uuid="33333333:00000000:00000000:00000003" level="raid1" version="1.2">
					</raid>
				</raids>
			</lvm>
		</device>
		<reference>
			<volumes>
				<volume path="/volume1" dev_path="/dev/vg1/volume_1">
				</volume>
			</volumes>
			<iscsitrgs>
				<iscsitrg path="iqn.2000-01.com.velm:lun1" dev_path="/dev/vg1/iscsi_1">
				</iscsitrg>
			</iscsitrgs>
		</reference>
	</space>
</spaces>
)";

TEST_F(MapDump, PoolOfTwoArraysWithVolumesAndLuns)
{
    ArrayWithUUID(2, 5, {"sda5", "sdb5", "sdc5"}, "22222222:00000000:00000000:00000002");
    ArrayWithUUID(3, 1, {"sda6", "sdb6"}, "33333333:00000000:00000000:00000003");
    std::string block = V5Block(4, "", "media", "reuse_3", 1, "/dev/vg1", "Vg1-Uuid", 2,
                                {"22222222:00000000:00000000:00000002", "33333333:00000000:00000000:00000003"});
    Block({"/dev/sda", "/dev/sdb", "/dev/sdc"}, block);
    // vgs reports three logical volumes, and the reserved one is where the pool's metadata is
    // kept. The store's value has a different meaning per kind: for iscsi_1 it is the target name
    // used as the reference, for volume_1 the description "photos" in the meta status file.
    Group("vg1", "Vg1-Uuid", "  /dev/md2\n  /dev/md3\n",
          "  volume_1|U1|100\n  iscsi_1|U2|200\n  velm_vg_reserved_area|U3|300\n");
    sb.Write("/dev/vg1/velm_vg_reserved_area",
             PoolArea({{"iscsi_1", "iqn.2000-01.com.velm:lun1"}, {"volume_1", "photos"}}));
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    EXPECT_EQ(Map(), kPoolMap);
    // Descriptions of volumes come before that of the pool. The pool takes its text and reuse id
    // from the super block, while a volume has an empty reuse id, and the LUN gets no entry at
    // all.
    EXPECT_EQ(sb.Read("/tmp/space/space_meta.status"),
              "[/dev/vg1/volume_1]\n\t desc=\"photos\"\n\t reuse_space_id=\"\"\n"
              "[/dev/vg1]\n\t desc=\"media\"\n\t reuse_space_id=\"reuse_3\"\n");
    ASSERT_EQ(ReadBack(), 1);
    EXPECT_EQ(list->spaceType, (int)SPACE_TYPE_POOL);
    EXPECT_EQ(VELMRaidListCount(list->pRaidList), 2);
    ASSERT_NE(list->pVG, nullptr);
    ASSERT_NE(list->pVG->pLVList, nullptr);
    EXPECT_STREQ(list->pVG->pLVList->szReference, "/volume1");
    ASSERT_NE(list->pVG->pLVList->pNext, nullptr);
    EXPECT_STREQ(list->pVG->pLVList->pNext->szReference, "iqn.2000-01.com.velm:lun1");
}

TEST_F(MapDump, PoolWhoseGroupIsNotListedKeepsEachArrayOnce)
{
    // The LVM tools do not list vg1 (a crashed group): the pool comes from the current map,
    // which already holds both arrays.
    ArrayWithUUID(2, 5, {"sda5", "sdb5", "sdc5"}, "22222222:00000000:00000000:00000002");
    ArrayWithUUID(3, 1, {"sda6", "sdb6"}, "33333333:00000000:00000000:00000003");
    Block({"/dev/sda", "/dev/sdb", "/dev/sdc"},
          V5Block(4, "", "media", "reuse_3", 1, "/dev/vg1", "Vg1-Uuid", 2,
                  {"22222222:00000000:00000000:00000002", "33333333:00000000:00000000:00000003"}));
    // No Group() call precedes this, so the pool's layout is available from the current map alone.
    // Each array is then known twice, from the map and from its live state, and must be merged
    // into one entry.
    sb.Write("/tmp/space/space_mapping.xml", kPoolMap);
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    std::string map = Map();
    // The second search starts one byte behind the first hit and must fail. The count from the
    // parser further down checks the same from the reading side.
    for (const char *md : {"/dev/md2", "/dev/md3"}) {
        std::string tag = std::string("<raid path=\"") + md + "\"";
        size_t at = map.find(tag);
        ASSERT_NE(at, std::string::npos) << md << "\n" << map;
        EXPECT_EQ(map.find(tag, at + 1), std::string::npos) << md << " listed twice\n" << map;
    }
    ASSERT_EQ(ReadBack(), 1);
    EXPECT_EQ(VELMRaidListCount(list->pRaidList), 2);
}

// Describes a space that must outlive its disks in the map: its path, reference and meta entry are
// carried over from the former files, so a second dump does not erase what the first one knew.
TEST_F(MapDump, MemberlessArrayKeepsItsSpaceFromTheCurrentMap)
{
    MemberlessMd4();
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    std::string map = Map();
    EXPECT_NE(map.find("\t<space path=\"/dev/md4\" reference=\"/volume3\" >\n"), std::string::npos) << map;
    EXPECT_NE(map.find("\t\t\t<volume path=\"/volume3\" dev_path=\"/dev/md4\">\n"), std::string::npos) << map;
    EXPECT_EQ(sb.Read("/tmp/space/space_meta.status"), "[/dev/md4]\n\t desc=\"old disk\"\n\t reuse_space_id=\"reuse_9\"\n");
}

// Declared ahead because DumpFailure takes a reference to the fixture, while the fixture in turn
// takes DumpFailure as its parameter type.
class MapDumpInputs;

/* One input of the dump made to fail, and how. */
struct DumpFailure {
    const char *what;
    void (*fail)(MapDumpInputs &t);
};

// Lets GoogleTest print the label of a failing case instead of the raw bytes of the struct.
void PrintTo(const DumpFailure &f, std::ostream *os)
{
    *os << f.what;
}

// The live system of a dump over every input it reads: md2 a volume of its own, md3 the
// pool vg1 with a volume and a LUN (whose target only the pool store names), md4 an array
// without members that only the current map describes.
class MapDumpInputs : public MapDump, public ::testing::WithParamInterface<DumpFailure> {
public:
    static constexpr const char *kGroups = "  vg1|Vg1-Uuid|8589934592B|4194304B|4194304B\n";
    static constexpr const char *kPvs = "  /dev/md3\n";
    static constexpr const char *kLvs = "  volume_1|U1|100\n  iscsi_1|U2|200\n  velm_vg_reserved_area|U3|300\n";
    static constexpr const char *kArea = "/dev/vg1/velm_vg_reserved_area";

    // Runs one complete dump as the starting point, after every input is in place. The current map
    // written for md4 has to be there beforehand, since nothing else names /volume3. The checks on
    // the three parts make sure that each source really contributed; otherwise a failing source
    // might go unnoticed later.
    void SetUp() override
    {
        MapDump::SetUp();
        ArrayWithUUID(2, 1, {"sda3", "sdb3"}, "22222222:00000000:00000000:00000002");
        Block({"/dev/sda", "/dev/sdb"}, V5Block(1, "/volume1", "home", "reuse_1", 0, "", "", 0,
                                                {"22222222:00000000:00000000:00000002"}));
        ArrayWithUUID(3, 1, {"sdc5", "sdd5"}, "33333333:00000000:00000000:00000003");
        Block({"/dev/sdc", "/dev/sdd"}, V5Block(4, "", "media", "reuse_3", 1, "/dev/vg1", "Vg1-Uuid", 1,
                                                {"33333333:00000000:00000000:00000003"}));
        Group("vg1", "Vg1-Uuid", kPvs, kLvs);
        sb.Write(kArea, PoolArea({{"iscsi_1", "iqn.2000-01.com.velm:lun1"}, {"volume_1", "photos"}}));
        MemberlessMd4();
        ASSERT_EQ(VELMSpaceMapFileDump(), 3);
        const std::string map = Map();
        for (const char *part : {"reference=\"/volume1\"", "iqn.2000-01.com.velm:lun1", "reference=\"/volume3\""})
            ASSERT_NE(map.find(part), std::string::npos) << part << "\n" << map;
        PLATClockVirtual(1765823400 + 60);  // the next history copy would get a name of its own
    }
    // Everything the dump writes, by name and content.
    std::vector<std::string> Written() const
    {
        std::vector<std::string> out = {Map(), sb.Read("/tmp/space/space_meta.status")};
        for (const std::string &name : sb.List("/etc/space"))
            out.push_back(name + "\n" + sb.Read("/etc/space/" + name));
        return out;
    }
    // A file of the sandbox replaced by a folder: opened, it cannot be read (EISDIR).
    void Unreadable(const std::string &abs) const
    {
        unlink(sb.Path(abs).c_str());
        sb.Mkdir(abs);
    }
    // The new rule goes in front of those from Group() and so answers instead of them for the same
    // query. A non-empty script takes part in how the fake ends, which the killed cases use.
    void Vgs(const std::string &pattern, const std::string &output, int status, const std::string &script = "") const
    {
        fakes.Prepend("/sbin/vgs", {pattern, output, status, script});
    }
    // Cuts a report in the middle of a line. Half of kGroups is 22 of 45 bytes and ends in
    // "8589934", a believable but wrong size. Half of kLvs ends in "iscsi_1|U2|20" in the same
    // way, so the lack of a final newline and of further fields has to give it away.
    static std::string Half(const std::string &text) { return text.substr(0, text.size() / 2); }

    using MapDump::Array;
    using MapDump::fakes;
    using MapDump::Map;
    using MapDump::MemberDir;
    using MapDump::sb;
};

// The shell that runs the fake's script kills itself, so the tool ends by a signal and has no exit
// status of its own.
constexpr const char *kKill = "kill -KILL $$";
// These three patterns match the queries that Group() answers for vg1. They have to match the same
// calls, or the failing rule would not be used and the dump would succeed.
constexpr const char *kGroupsRule = "*vg_name,vg_uuid*";
constexpr const char *kLvsRule = "*/dev/vg1 -o lv_name*";
constexpr const char *kPvsRule = "*pv_name */dev/vg1";

// Each entry breaks one input of the dump. Exit 1 comes with complete output, so the status alone
// tells of the failure; exit 5 comes with none, which must not pass for an empty list; a cut list
// comes with status 0, so its text has to give it away. The super block cases spoil sda and sdb
// together because both hold md2's block.
const DumpFailure kDumpFailures[] = {
    {"array list md request fails", [](MapDumpInputs &t) { t.Array(3, t.sb.Read("/simmd/md3") + "errno.info=5\n"); }},
    {"array list member state unreadable", [](MapDumpInputs &t) { t.Unreadable(t.MemberDir(2, "sda3") + "/state"); }},
    {"super block members unreadable", [](MapDumpInputs &t) { t.Unreadable("/dev/sda"), t.Unreadable("/dev/sdb"); }},
    {"super block members cut short", [](MapDumpInputs &t) {
         // Leaves the devices readable but ends them 20 bytes into the block, so the read succeeds
         // and delivers too little.
         for (const char *d : {"/dev/sda", "/dev/sdb"})
             t.sb.Write(d, t.sb.Read(d).substr(0, 20500));
     }},
    {"group list exit 1", [](MapDumpInputs &t) { t.Vgs(kGroupsRule, MapDumpInputs::kGroups, 1); }},
    {"group list exit 5 without output", [](MapDumpInputs &t) { t.Vgs(kGroupsRule, "", 5); }},
    {"group list killed", [](MapDumpInputs &t) { t.Vgs(kGroupsRule, "", 0, kKill); }},
    {"group list cut", [](MapDumpInputs &t) { t.Vgs(kGroupsRule, MapDumpInputs::Half(MapDumpInputs::kGroups), 0); }},
    {"volume list exit 1", [](MapDumpInputs &t) { t.Vgs(kLvsRule, MapDumpInputs::kLvs, 1); }},
    {"volume list exit 5 without output", [](MapDumpInputs &t) { t.Vgs(kLvsRule, "", 5); }},
    {"volume list killed", [](MapDumpInputs &t) { t.Vgs(kLvsRule, "", 0, kKill); }},
    {"volume list cut", [](MapDumpInputs &t) { t.Vgs(kLvsRule, MapDumpInputs::Half(MapDumpInputs::kLvs), 0); }},
    {"PV list exit 1", [](MapDumpInputs &t) { t.Vgs(kPvsRule, MapDumpInputs::kPvs, 1); }},
    {"PV list exit 5 without output", [](MapDumpInputs &t) { t.Vgs(kPvsRule, "", 5); }},
    {"PV list killed", [](MapDumpInputs &t) { t.Vgs(kPvsRule, "", 0, kKill); }},
    {"PV list cut", [](MapDumpInputs &t) { t.Vgs(kPvsRule, MapDumpInputs::Half(MapDumpInputs::kPvs), 0); }},
    {"pool store unreadable", [](MapDumpInputs &t) { t.Unreadable(MapDumpInputs::kArea); }},
    {"pool store cut", [](MapDumpInputs &t) {
         // Removes 1500 of the 4168 bytes. The first record ends at 2120 and the file now ends at
         // 2668, inside the second key's field, while the header still announces two records.
         const std::string a = t.sb.Read(MapDumpInputs::kArea);
         t.sb.Write(MapDumpInputs::kArea, a.substr(0, a.size() - 1500));
     }},
    {"current map cut", [](MapDumpInputs &t) { t.sb.Write(SPACE_MAP_FILE, MapDumpInputs::Half(t.Map())); }},
    {"current map with a record it cannot take whole", [](MapDumpInputs &t) {
         // The document stays well-formed, but an 80-character UUID replaces a short one. Taking a
         // shortened value would put a wrong identity into the next map, so the whole map has to
         // be refused. The record belongs to md4, which no other input describes.
         std::string m = t.Map();
         m.replace(m.find("uuid=\"44:44\""), 12, "uuid=\"" + std::string(80, '4') + "\"");
         t.sb.Write(SPACE_MAP_FILE, m);
     }},
};

TEST_P(MapDumpInputs, KeepsTheMapItsHistoryAndTheMetaFile)
{
    GetParam().fail(*this);
    // The snapshot is taken after the failure was arranged because some cases change the current
    // map themselves. What counts is that the dump leaves the files exactly as it found them.
    const std::vector<std::string> before = Written();
    VLIBCErrSet(0);
    LogCapture log;
    EXPECT_EQ(VELMSpaceMapFileDump(), -1) << log.All();
    EXPECT_NE(VLIBCErrGet(), 0);
    EXPECT_EQ(Written(), before);
}

// The labels contain blanks, which GoogleTest does not accept in a test name, so CaseName turns
// them into allowed ones.
INSTANTIATE_TEST_SUITE_P(Failing, MapDumpInputs, ::testing::ValuesIn(kDumpFailures),
                         [](const ::testing::TestParamInfo<DumpFailure> &i) { return velmtest::CaseName(i.param.what); });

// With the map lost and the LVM tools failing, a disk of a live array is never taken for
// one no space uses: the names and the disk stay used.
class MapDumpLive : public MapDumpInputs {};

TEST_F(MapDumpLive, AFailedDumpLeavesTheLiveDisksInUse)
{
    fakes.Prepend("/sbin/vgs", {"*/dev/vg1 -o lv_name*", "", 5});
    EXPECT_EQ(VELMSpaceMapFileDump(), -1);
    // sda belongs to md2 and sdc to the pool's md3. Each is asked about in a list of its own, so
    // that one disk in use cannot answer for the other.
    auto disks = raidtest::SzList({"/dev/sda", "/dev/sdc"});
    for (int i = 0; i < 2; ++i) {
        auto one = raidtest::SzList({VLIBCSzListGet(disks.get(), i)});
        EXPECT_EQ(VELMSpaceDiskIsInUse(one.get()), 1) << VLIBCSzListGet(disks.get(), i);
    }
    // /volume1 belongs to md2, or the volume of the pool, and /volume3 to md4. The first free name
    // is therefore /volume2, and getting /volume1 here would mean that the failed dump had lost
    // track of live spaces.
    PVLIB_SZLIST names = VLIBCSzListAlloc(128);
    ASSERT_EQ(VELMSpacePathUnusedGet(SPACE_NAME_VOLUME, 1, &names), 0);
    EXPECT_STREQ(VLIBCSzListGet(names, 0), "/volume2");
    VLIBCSzListFree(names);
}

// Records as the dumper gathers them, for the writer alone.
RAID_INFO *Raid(const char *path, const char *uuid, RAID_LEVEL_BIT level, std::vector<spacetest::Member> members)
{
    RAID_INFO *r = spacetest::ArrayRecord(path, level, RAID_STATUS_NORMAL, (int)members.size(), members);
    strcpy(r->szUUID, uuid);
    return r;
}

// In these tests kind 1 stands for a volume and 2 for a LUN, while a record of kind 0 is not
// written at all. The device path is joined from the group's path and the name.
LVM_LV_INFO *Lv(const char *name, const char *vg, int kind, const char *ref)
{
    LVM_LV_INFO *lv = VELMLvmLVInfoAlloc();
    strcpy(lv->szName, name);
    snprintf(lv->szPath, sizeof(lv->szPath), "%s/%s", vg, name);
    lv->kind = kind;
    strcpy(lv->szReference, ref);
    return lv;
}

// Tests the writer apart from the dump: records are built by hand, written to a file and parsed
// again. The records in spaces and the parsed ones in back are separate lists, both released in
// TearDown.
class MapWrite : public ::testing::Test {
protected:
    void TearDown() override
    {
        VELMSpaceInfoListFree(spaces);
        VELMSpaceInfoListFree(back);
    }
    // The record belongs to spaces from here on and must not be freed by the test. The returned
    // pointer serves to attach arrays or a group afterwards, before Written() is called.
    SPACE_INFO *Add(const char *path, const char *ref, int type)
    {
        SPACE_INFO *s = VELMSpaceInfoAlloc();
        strcpy(s->szPath, path);
        strcpy(s->szPoolPath, path);
        strcpy(s->szReference, ref);
        s->spaceType = type;
        VELMSpaceInfoPush(&spaces, s);
        return s;
    }
    // Writes all spaces at the given level, parses the result into back and returns the text. The
    // file has to be closed before it is parsed, because the output may still sit in the stream's
    // buffer. Every call replaces back, so pointers into an earlier result become invalid.
    std::string Written(int level)
    {
        std::string file = sb.Path("/map.xml");
        FILE *fp = fopen(file.c_str(), "w");
        SPACE_MAP_OUT out = {fp, level};
        EXPECT_EQ(SpaceMapWrite(&out, spaces), 0);
        fclose(fp);
        VELMSpaceInfoListFree(back);
        back = nullptr;
        EXPECT_GE(VELMSpaceMapFileParse(file.c_str(), &back), 0);
        return sb.Read("/map.xml");
    }
    velmtest::Sandbox sb;
    SPACE_INFO *spaces = nullptr;
    SPACE_INFO *back = nullptr;
};

TEST_F(MapWrite, PoolOfTwoArraysWithVolumesAndLuns)
{
    SPACE_INFO *pool = Add("/dev/vg1", "@storage_pool", SPACE_TYPE_POOL);
    // Member sdd5 carries the value 16 where the others carry 1, and that turns the array's level
    // into "raid5+spare". md3 has no such member and stays "raid1".
    VELMRaidListPush(&pool->pRaidList, Raid("/dev/md2", "aa:02", RAID_LEVEL_5, {{"/dev/sda5", 1}, {"/dev/sdd5", 16}}));
    VELMRaidListPush(&pool->pRaidList, Raid("/dev/md3", "aa:03", RAID_LEVEL_1, {{"/dev/sda6", 1}}));
    pool->pVG = VELMLvmVGInfoAlloc();
    strcpy(pool->pVG->szPath, "/dev/vg1");
    strcpy(pool->pVG->szUUID, "Vg1-Uuid");
    pool->pVG->designedPVCount = 2;
    pool->pVG->status = LVM_VG_STATUS_NORMAL;
    // Larger than 32 bits can hold, so a size narrowed anywhere on the way to the text would show
    // in the comparison.
    pool->pVG->ullTotalSize = 8000000000000ull;
    pool->pVG->ullFreeSize = 1000;
    pool->pVG->ullExtentSize = 4194304;
    // The LUN and the reserved area stand between the two volumes on purpose. The writer has to
    // collect by kind, which brings volume_4 ahead of iscsi_0, and to leave out the reserved area
    // of kind 0.
    VELMLvmLVInfoListAppend(&pool->pVG->pLVList, Lv("volume_1", "/dev/vg1", 1, "/volume1"));
    VELMLvmLVInfoListAppend(&pool->pVG->pLVList, Lv("iscsi_0", "/dev/vg1", 2, "iqn.2000-01.com.velm:lun0"));
    VELMLvmLVInfoListAppend(&pool->pVG->pLVList, Lv("velm_vg_reserved_area", "/dev/vg1", 0, ""));
    VELMLvmLVInfoListAppend(&pool->pVG->pLVList, Lv("volume_4", "/dev/vg1", 1, "/volume4"));
    SPACE_INFO *crashed = Add("/dev/vg5", "@storage_pool", SPACE_TYPE_POOL);
    // Just the path is set in this group record. The remaining values come out as an empty UUID,
    // zero sizes and the status "crashed", so an untouched record is not presented as a healthy
    // group.
    crashed->pVG = VELMLvmVGInfoAlloc();
    strcpy(crashed->pVG->szPath, "/dev/vg5");
    SPACE_INFO *unused = Add("/dev/md7", "@unused", SPACE_TYPE_UNUSED);
    VELMRaidListPush(&unused->pRaidList, Raid("/dev/md7", "77:77", RAID_LEVEL_LINEAR, {}));
    SPACE_INFO *lun = Add("/dev/md8", "iqn.2000-01.com.velm:lun8", SPACE_TYPE_ISCSI);
    VELMRaidListPush(&lun->pRaidList, Raid("/dev/md8", "88:88", RAID_LEVEL_6, {}));
    // A pool without a group record gets an empty device element but still both lists in its
    // reference, unlike md7, whose reference is empty because nothing uses it.
    Add("/dev/vg9", "@storage_pool", SPACE_TYPE_POOL);  // no volume group known
    EXPECT_EQ(Written(SPACE_MAP_DETAIL_MAP), std::string(kDecl) + R"(<spaces>
	<space path="/dev/vg1" reference="@storage_pool" >
		<device>
			<lvm path="/dev/vg1" uuid="Vg1-Uuid" designed_pv_counts="2" status="normal" total_size="8000000000000" free_size="1000" pe_size="4194304">
				<raids>
					<raid path="/dev/md2" uuid="aa:02" level="raid5+spare" version="1.2">
					</raid>
					<raid path="/dev/md3" uuid="aa:03" level="raid1" version="1.2">
					</raid>
				</raids>
			</lvm>
		</device>
		<reference>
			<volumes>
				<volume path="/volume1" dev_path="/dev/vg1/volume_1">
				</volume>
				<volume path="/volume4" dev_path="/dev/vg1/volume_4">
				</volume>
			</volumes>
			<iscsitrgs>
				<iscsitrg path="iqn.2000-01.com.velm:lun0" dev_path="/dev/vg1/iscsi_0">
				</iscsitrg>
			</iscsitrgs>
		</reference>
	</space>
	<space path="/dev/vg5" reference="@storage_pool" >
		<device>
			<lvm path="/dev/vg5" uuid="" designed_pv_counts="0" status="crashed" total_size="0" free_size="0" pe_size="0">
				<raids>
				</raids>
			</lvm>
		</device>
		<reference>
			<volumes>
			</volumes>
			<iscsitrgs>
			</iscsitrgs>
		</reference>
	</space>
	<space path="/dev/md7" reference="@unused" >
		<device>
			<raid path="/dev/md7" uuid="77:77" level="linear" version="1.2">
			</raid>
		</device>
		<reference>
		</reference>
	</space>
	<space path="/dev/md8" reference="iqn.2000-01.com.velm:lun8" >
		<device>
			<raid path="/dev/md8" uuid="88:88" level="raid6" version="1.2">
			</raid>
		</device>
		<reference>
			<iscsitrg path="iqn.2000-01.com.velm:lun8" dev_path="/dev/md8">
			</iscsitrg>
		</reference>
	</space>
	<space path="/dev/vg9" reference="@storage_pool" >
		<device>
		</device>
		<reference>
			<volumes>
			</volumes>
			<iscsitrgs>
			</iscsitrgs>
		</reference>
	</space>
</spaces>
)");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->spaceType, (int)SPACE_TYPE_POOL);
    ASSERT_NE(back->pVG, nullptr);
    std::vector<std::string> lvs;
    for (LVM_LV_INFO *lv = back->pVG->pLVList; lv; lv = lv->pNext)
        lvs.push_back(std::string(lv->szReference) + " " + lv->szPath + " " + std::to_string(lv->kind));
    // The order read back is that of the document, volumes first, not the order in which the
    // records were added. The numeric kinds are restored from the element the entry stood in.
    EXPECT_EQ(lvs, (std::vector<std::string>{"/volume1 /dev/vg1/volume_1 1", "/volume4 /dev/vg1/volume_4 1",
                                             "iqn.2000-01.com.velm:lun0 /dev/vg1/iscsi_0 2"}));
    EXPECT_EQ(VELMRaidListCount(back->pRaidList), 2);
    SPACE_INFO *last = back;
    int n = 1;
    while (last->pNext)
        last = last->pNext, ++n;
    EXPECT_EQ(n, 5);
    EXPECT_EQ(last->spaceType, (int)SPACE_TYPE_POOL);
}

TEST_F(MapWrite, AttributeTextIsEscapedAndReadsBackUnchanged)
{
    // Tab and newline are the delicate part. An XML reader turns them into blanks when they stand
    // raw in an attribute, so the writer has to use the references &#9; and &#10; for the text to
    // come back unchanged.
    const char *ref = "/volume\"1<&>\t\nx";
    SPACE_INFO *s = Add("/dev/md2", ref, SPACE_TYPE_VOLUME);
    VELMRaidListPush(&s->pRaidList, Raid("/dev/md2", "u\"<&", RAID_LEVEL_1, {}));
    std::string text = Written(SPACE_MAP_DETAIL_MAP);
    EXPECT_NE(text.find("\t<space path=\"/dev/md2\" reference=\"/volume&quot;1&lt;&amp;&gt;&#9;&#10;x\" >\n"),
              std::string::npos)
        << text;
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->szReference, ref);
    ASSERT_NE(back->pRaidList, nullptr);
    EXPECT_STREQ(back->pRaidList->pInfo->szUUID, "u\"<&");
}

/* What XML 1.0 can carry reads back unchanged; any other byte (a control byte, bytes that
 * are no UTF-8, a surrogate, U+FFFE) comes back as U+FFFD, never as a file the strict
 * reader refuses. */
TEST_F(MapWrite, TextXmlCannotCarryIsReplacedAndTheMapStaysReadable)
{
    const std::string r = "\xEF\xBF\xBD";
    // Replacement goes by byte for invalid input: the overlong pair C0 AF gives two marks and the
    // encoded surrogate ED A0 80 three. U+FFFE is valid UTF-8 for a character XML excludes, so its
    // three bytes give one mark. DEL, U+0085 and the carriage return are allowed and stay. Split
    // literals keep a following digit out of the hex escape.
    const struct {
        std::string ref, back;
    } cases[] = {
        {"/volume1\x01", "/volume1" + r},
        {"/vol\x1fume\x0b" "1\x0c", "/vol" + r + "ume" + r + "1" + r},
        {"/volume\x7f\xc2\x85", "/volume\x7f\xc2\x85"},
        {"/volume\r1", "/volume\r1"},
        {"/volume\xff" "1", "/volume" + r + "1"},
        {"/volume\xc3", "/volume" + r},
        {"/volume\xc0\xaf", "/volume" + r + r},
        {"/volume\xed\xa0\x80", "/volume" + r + r + r},
        {"/volume\xef\xbf\xbe", "/volume" + r},
        {"/Volume\xc3\x84\xf0\x9f\x92\xbe", "/Volume\xc3\x84\xf0\x9f\x92\xbe"},
    };
    for (const auto &c : cases) {
        // Drops the space of the previous case, so that each document holds one space and the
        // first parsed record is the one under test.
        VELMSpaceInfoListFree(spaces);
        spaces = nullptr;
        Add("/dev/md2", c.ref.c_str(), SPACE_TYPE_VOLUME);
        std::string text = Written(SPACE_MAP_DETAIL_MAP);
        ASSERT_NE(back, nullptr) << text;
        EXPECT_EQ(std::string(back->szReference), c.back) << text;
    }
}

// A reader of the history form can count on finding a disks element in each array, even when the
// array has no members, as here.
TEST_F(MapWrite, HistoryLevelAlwaysHoldsTheDisksElement)
{
    SPACE_INFO *s = Add("/dev/md2", "/volume1", SPACE_TYPE_VOLUME);
    VELMRaidListPush(&s->pRaidList, Raid("/dev/md2", "u", RAID_LEVEL_10, {}));
    std::string text = Written(SPACE_MAP_DETAIL_HISTORY);
    EXPECT_NE(text.find("\t\t\t<raid path=\"/dev/md2\" uuid=\"u\" level=\"raid10\" version=\"1.2\">\n"
                        "\t\t\t\t<disks>\n\t\t\t\t</disks>\n\t\t\t</raid>\n"),
              std::string::npos)
        << text;
    // The second half checks bad arguments: an output without a stream and no output at all are
    // both refused with -1 and logged, instead of being written through.
    SPACE_MAP_OUT none = {nullptr, 1};
    LogCapture log;
    EXPECT_EQ(SpaceMapWrite(&none, spaces), -1);
    EXPECT_EQ(SpaceMapWrite(nullptr, spaces), -1);
    EXPECT_TRUE(log.Contains("bad parameters"));
}

// Splitting compares node addresses, not contents, so a zeroed record that is not in the list
// gives a null pointer and leaves the list alone. The steps cover a middle node, whose neighbours
// get joined, and the head, where the caller's list pointer has to move on to c.
TEST(SpaceSplitFromList, UnlinksByAddress)
{
    SPACE_INFO *list = nullptr;
    SPACE_INFO *a = VELMSpaceInfoAlloc(), *b = VELMSpaceInfoAlloc(), *c = VELMSpaceInfoAlloc();
    for (SPACE_INFO *s : {a, b, c})
        VELMSpaceInfoPush(&list, s);
    SPACE_INFO stranger{};
    EXPECT_EQ(VELMSpaceSplitFromList(&list, &stranger), nullptr);
    EXPECT_EQ(VELMSpaceSplitFromList(&list, b), b);
    EXPECT_EQ(b->pNext, nullptr);
    EXPECT_EQ(a->pNext, c);
    EXPECT_EQ(VELMSpaceSplitFromList(&list, a), a);
    EXPECT_EQ(list, c);
    EXPECT_EQ(VELMSpaceSplitFromList(nullptr, a), nullptr);
    EXPECT_EQ(VELMSpaceSplitFromList(&list, nullptr), nullptr);
    // A split node belongs to the caller, so a and b are freed on their own. Their links are cut
    // by the split; otherwise freeing one of them as a list would run on into nodes that are freed
    // elsewhere.
    VELMSpaceInfoListFree(list);
    VELMSpaceInfoListFree(a);
    VELMSpaceInfoListFree(b);
}

}  // namespace
