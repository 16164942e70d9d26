// Partition layouts on disk images partitioned through the stateful fake sfdisk: every
// layout row made and recognised, the table types, deletes, and the partition request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../../storage/extdisk/extdisk_int.hpp"
#include "../tool_failures.hpp"
#include "fakes.hpp"
#include "planted.hpp"
#include "sandbox.hpp"
#include "../readdir_fails.hpp"
#include "sfdisk_fake.hpp"
#include "velm/partition.h"
#include "vlib/error.h"
#include "vlib/szlist.h"
#include "vlib/ha.h"
#include "vlib/walk.hpp"
#include "vlib/velminfo.h"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// Counted in 512-byte sectors: 4294967296 of them, one more than an unsigned 32-bit number holds.
// Sizes and ends near the end of this disk therefore need 64-bit arithmetic.
constexpr uint64_t kDiskSectors = 2ULL * 1024 * 1024 * 1024 * 2;  // 2 TiB

class PartitionLayout : public ::testing::Test {
protected:
    // The model file is written before any library call, so the first lookup of a setting already
    // sees this test's values. The disks start without a signature or partitions.
    void SetUp() override
    {
        sb.Write("/dev/null", "");
        sb.Mkdir("/tmp");
        Model(false, false);
        velmtest::InstallSfdiskFake(sb);
        for (const char *disk : {"/dev/sda", "/dev/sdb"})
            Disk(disk, kDiskSectors);
    }
    // The port masks are state of the process and not of the sandbox, so they are dropped here
    // before another test brings its own velminfo.conf.
    void TearDown() override { velm::ExtDiskPortMasksReset(); }
    // Rewrites the model file and then drops what was read from the old one. Both resets are
    // needed: without them a later Model() call in the same test would change the file while the
    // library went on with the earlier answers. The masks have bits 0 and 1 set for internal ports
    // (0x3) and bit 2 for USB (0x4).
    void Model(bool raid, bool buildin)
    {
        std::string conf = std::string("supportraid=\"") + (raid ? "yes" : "no") + "\"\n" +
                           "internalportcfg=\"0x3\"\nusbportcfg=\"0x4\"\n";
        if (buildin)
            conf += "support_buildin_storage=\"yes\"\n";
        sb.Write("/etc.defaults/velminfo.conf", conf);
        VLIBCConfSupportReset();
        velm::ExtDiskPortMasksReset();
    }
    // Blanks the disk and stretches it to its size with truncate, so the new bytes read as zeros
    // and the 2 TiB take hardly any room on the host. Calling it again for the same disk removes
    // the signature in its first sector, which then has to be added anew.
    void Disk(const std::string &abs, uint64_t sectors)
    {
        sb.Write(abs, "");
        ASSERT_EQ(truncate(sb.Path(abs).c_str(), (off_t)(sectors * 512)), 0);
    }
    // Partitions 1 and 2 of a row made through the partition request.
    void MakeRow(const char *disk, const PARTITION_LAYOUT &row)
    {
        // The request takes a writable char pointer, so the constant name is copied first.
        char name[32];
        snprintf(name, sizeof(name), "%s", disk);
        PARTITION_SPEC p1{1, row.part[0].type, (uint64_t)row.part[0].start, row.systemSize};
        // A start of 0 leaves no gap, so partition 2 begins right after partition 1. For row 5
        // that is 256 + 4980480 = 4980736. A failed assertion here leaves only MakeRow; the
        // calling test runs on.
        PARTITION_SPEC p2{2, row.part[1].type, 0, row.swapSize};
        ASSERT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, name, &p1), 0);
        ASSERT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, name, &p2), 0);
    }

    Sandbox sb;
};

// Makes each row through the two steps callers use, system then data, and reads it back by three
// routes: the raw listing, the layout check and the index lookup. Each failure prints the row's
// index.
TEST_F(PartitionLayout, EveryRowMadeIsRecognisedAsItsVersion)
{
    for (int i = 0; i < PARTITION_LAYOUT_COUNT; ++i) {
        const PARTITION_LAYOUT &row = gPartitionLayouts[i];
        // The model has to fit the row before anything is created, because the row chosen for a
        // version also depends on the RAID and built-in storage settings. The disk is then
        // emptied, as the previous row's partitions are still on it.
        Model(row.kind == PARTITION_KIND_RAID, row.buildin);
        VELMPartitionClean("/dev/sdb", PARTITION_CLEAN_ALL);
        int version = row.version;
        ASSERT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_SYSTEM, &version), 0) << i;
        ASSERT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_DATA, &version), 0) << i;
        uint64_t start3 = 0;
        unsigned type3 = 0;
        int64_t sectors3 = RCPartitionConfigs(3, "sdb", &start3, &type3);
        EXPECT_EQ(sectors3, (int64_t)(kDiskSectors - start3)) << i;
        // The data partition starts at the end of partition 2 plus the row's gap, and the check
        // above wants it to reach the last sector of the disk. For a version 7 disk the sum is
        // 4980736 + 4194304 + 262144 = 9437184.
        EXPECT_EQ(start3, (uint64_t)(row.part[1].start + row.part[1].sectors) + row.dataGap) << i;
        EXPECT_EQ(type3, row.part[2].type) << i;
        // Set to a value no row has, so the next check passes only if the call really stores the
        // version.
        version = -1;
        EXPECT_EQ(VELMPartitionCheckLayout("/dev/sdb", row.kind, &version), 1) << i;
        EXPECT_EQ(version, row.version) << i;
        // 1 - kind turns one kind into the other: the same partitions must not be recognised under
        // the wrong kind. This call and the next also use the name without /dev/, and the next
        // shows that the version pointer may be null.
        EXPECT_EQ(VELMPartitionCheckLayout("sdb", 1 - row.kind, &version), 0) << i;
        EXPECT_EQ(VELMPartitionCheckLayout("sdb", row.kind, nullptr), 1) << i;
        uint64_t start = 0;
        unsigned type = 0;
        EXPECT_EQ(RCPartitionConfigs(2, "sdb", &start, &type), (int64_t)row.swapSize) << i;
        EXPECT_EQ(start, (uint64_t)row.part[1].start) << i;
        EXPECT_EQ(type, row.part[1].type) << i;
        EXPECT_EQ(VELMPartitionLayoutIndexGet(row.version, row.kind), i) << i;
    }
}

// Pins the lookup to indexes of gPartitionLayouts, so inserting or reordering rows breaks this
// test and the others that name rows by number. Version 0 gives row 5 for a plain model, the
// version 7 row. Versions 3 with RAID and 4 without have no row and give -1.
TEST_F(PartitionLayout, RowLookupFollowsTheModel)
{
    EXPECT_EQ(VELMPartitionLayoutIndexGet(0, PARTITION_KIND_PLAIN), 5);
    EXPECT_EQ(VELMPartitionLayoutIndexGet(7, PARTITION_KIND_RAID), 9);
    EXPECT_EQ(VELMPartitionLayoutIndexGet(3, PARTITION_KIND_RAID), -1);
    EXPECT_EQ(VELMPartitionLayoutIndexGet(4, PARTITION_KIND_PLAIN), -1);
    // With built-in storage the same arguments lead elsewhere: version 0 now gives row 10, and
    // version 6, which plain disks have as row 4, is not found.
    Model(false, true);
    EXPECT_EQ(VELMPartitionLayoutIndexGet(0, PARTITION_KIND_PLAIN), 10);
    EXPECT_EQ(VELMPartitionLayoutIndexGet(6, PARTITION_KIND_PLAIN), -1);
}

// Takes a disk through three stages that are no layout: empty, partition 1 alone, then both
// partitions. The answer is 0 and not -1 at each stage, because the disk could be read and simply
// matches nothing.
TEST_F(PartitionLayout, MissingPartitionsAndUnknownSizesAreNoLayout)
{
    LogCapture log;
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sdb", PARTITION_KIND_PLAIN, nullptr), 0);
    EXPECT_TRUE(log.Contains("/dev/sdb: dont contain partition [1]"));
    // Both partitions will exist, but no plain row has sizes 530082 and 787186, so the last check
    // on the disk depends on the sizes and not on a partition being absent.
    PARTITION_SPEC p1{1, 0x83, 63, 530082}, p2{2, 0x82, 0, 787186};
    char disk[] = "sdb";
    ASSERT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, disk, &p1), 0);
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sdb", PARTITION_KIND_PLAIN, nullptr), 0);
    EXPECT_TRUE(log.Contains("/dev/sdb: dont contain partition [2]"));
    ASSERT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, disk, &p2), 0);
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sdb", PARTITION_KIND_PLAIN, nullptr), 0);
    EXPECT_EQ(VELMPartitionCheckLayout(nullptr, PARTITION_KIND_PLAIN, nullptr), 0);
}

// The version belongs to the list as a whole: one disk of version 6 gives 6, adding a version 7
// disk makes the call fail, and so does a disk without a known layout. The list is emptied between
// the cases, so each failure has one cause.
TEST_F(PartitionLayout, CommonVersionOfDisks)
{
    MakeRow("/dev/sda", gPartitionLayouts[4]);  // version 6
    MakeRow("/dev/sdb", gPartitionLayouts[5]);  // version 7
    PVLIB_SZLIST disks = VLIBCSzListAlloc(512);
    VLIBCSzListPush(&disks, "/dev/sda");
    int version = 0;
    ASSERT_EQ(VELMPartitionLayoutGetByDisk(&disks, &version), 0);
    EXPECT_EQ(version, 6);
    VLIBCSzListPush(&disks, "/dev/sdb");
    {
        LogCapture log;
        EXPECT_EQ(VELMPartitionLayoutGetByDisk(&disks, &version), -1);
        EXPECT_TRUE(log.Contains("Partition layout is not the same of disk '/dev/sdb' (layout "
                                 "version: 7), last version layout is '6'"));
    }
    VLIBCSzListReset(disks);
    // No image was made for sdc, so there is no layout to recognise on it.
    VLIBCSzListPush(&disks, "/dev/sdc");
    {
        LogCapture log;
        EXPECT_EQ(VELMPartitionLayoutGetByDisk(&disks, &version), -1);
        EXPECT_TRUE(log.Contains("Partition layout is not recognized on disk '/dev/sdc'"));
    }
    VLIBCSzListReset(disks);
    // Clearing the error first proves that the bad parameter code comes from this call and not
    // from the failures above.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMPartitionLayoutGetByDisk(&disks, &version), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMPartitionLayoutGetByDisk(nullptr, &version), -1);
    EXPECT_EQ(VELMPartitionLayoutGetByDisk(&disks, nullptr), -1);
    VLIBCSzListFree(disks);
}

// Builds first sectors by hand and asks for the table type. The signature is needed for either
// type, and type 0xEE in one of the four entries then makes it GPT.
TEST_F(PartitionLayout, TableTypeFromTheFirstSector)
{
    const struct {
        int entryWithEE;  // -1: none
        bool signature;
        int type;
    } cases[] = {{-1, false, PARTITION_TABLE_NONE}, {-1, true, PARTITION_TABLE_MSDOS},
                 {0, true, PARTITION_TABLE_GPT},    {3, true, PARTITION_TABLE_GPT},
                 {2, false, PARTITION_TABLE_NONE}};
    for (const auto &c : cases) {
        // Zeros stand for an empty table. The buffer is longer than one 512-byte sector, but only
        // bytes below 512 are set.
        std::string sector(4096, '\0');
        if (c.signature) {
            sector[510] = '\x55';
            sector[511] = '\xAA';
        }
        if (c.entryWithEE >= 0)
            sector[450 + 16 * c.entryWithEE] = '\xEE';
        sb.Write("/dev/sdc", sector);
        int type = 0;
        ASSERT_EQ(VELMPartitionTableTypeGet("/dev/sdc", &type), 0);
        EXPECT_EQ(type, c.type) << c.entryWithEE << c.signature;
    }
    LogCapture log;
    int type = 0;
    EXPECT_EQ(VELMPartitionTableTypeGet("/dev/sdz", &type), -1);
    EXPECT_TRUE(log.Contains("VELMReadOneSectorFromDev failed. szDevPath=[/dev/sdz]"));
    EXPECT_EQ(VELMPartitionTableTypeGet(nullptr, &type), -1);
}

// The signature added through sfdisk must be found by the table type reader, which looks at the
// disk image itself. The second half makes the fake end with status 4 and expects that number in
// the log.
TEST_F(PartitionLayout, SignatureIsWrittenIntoTheDisk)
{
    ASSERT_EQ(VELMPartitionTableAdd("/dev/sdb"), 0);
    int type = 0;
    ASSERT_EQ(VELMPartitionTableTypeGet("/dev/sdb", &type), 0);
    EXPECT_EQ(type, PARTITION_TABLE_MSDOS);
    EXPECT_EQ(velmtest::SfdiskCalls(sb).back(), "-M1 " + sb.Path("/dev/sdb"));
    sb.Write("/.fake/sfdisk.status", "4\n");
    LogCapture log;
    EXPECT_EQ(VELMPartitionTableAdd("sdb"), -1);
    EXPECT_TRUE(log.Contains("Failed to add ms-dos signature to sdb, err=4"));
    EXPECT_EQ(VELMPartitionTableAdd(nullptr), -1);
}

// Each selector must turn into its own delete range, followed by the signature, in that order. The
// partitions left are then read back, so the test checks the effect as well as the command line.
TEST_F(PartitionLayout, CleanDeletesItsRangeAndWritesTheSignature)
{
    const std::string sdb = sb.Path("/dev/sdb");
    const struct {
        int which;
        const char *range;
        std::vector<int> left;
    } cases[] = {{PARTITION_CLEAN_SYSTEM, "1:2", {3}},
                 {PARTITION_CLEAN_DATA, "3:128", {1, 2}},
                 {PARTITION_CLEAN_ALL, "-1", {}}};
    for (const auto &c : cases) {
        // Later rounds build on what the delete before them left. After the system clean partition
        // 3 is still there, and it is made again over itself once 1 and 2 are back.
        MakeRow("/dev/sdb", gPartitionLayouts[5]);
        char disk[] = "/dev/sdb";
        // A size of 0 asks for the rest of the disk, from 262144 sectors past the end of partition
        // 2.
        PARTITION_SPEC p3{3, 0x83, 262144, 0};
        ASSERT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, disk, &p3), 0);
        // Forgets the calls that made the partitions, so the comparison below sees those of the
        // clean alone.
        sb.Write("/.fake/sfdisk.calls", "");
        ASSERT_EQ(VELMPartitionClean("/dev/sdb", c.which), 0);
        EXPECT_EQ(velmtest::SfdiskCalls(sb),
                  (std::vector<std::string>{std::string("--fast-delete ") + c.range + " " + sdb,
                                            "-M1 " + sdb}));
        std::vector<int> left;
        for (int n = 1; n <= 3; ++n)
            if (RCPartitionConfigs(n, "sdb", nullptr, nullptr) > 0)
                left.push_back(n);
        EXPECT_EQ(left, c.left) << c.which;
    }
    EXPECT_EQ(VELMPartitionClean(nullptr, PARTITION_CLEAN_ALL), -1);
}

// A disk sfdisk did not clean is reported so: its callers must not partition it anew.
TEST_F(PartitionLayout, AFailedDeleteOrSignatureFailsTheClean)
{
    MakeRow("/dev/sdb", gPartitionLayouts[5]);
    sb.Write("/.fake/sfdisk.calls", "");
    sb.Write("/.fake/sfdisk.status", "1\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMPartitionClean("/dev/sdb", PARTITION_CLEAN_ALL), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    // One call and no -M1 after it: a failed delete stops the clean before the signature is
    // written.
    EXPECT_EQ(velmtest::SfdiskCalls(sb), std::vector<std::string>{"--fast-delete -1 " + sb.Path("/dev/sdb")});

    // The partitions went, the signature cannot be written (the disk is no file to write).
    sb.Write("/.fake/sfdisk.status", "0\n");
    // A folder takes the place of the disk image, so the fake still ends with 0 for the delete but
    // cannot write the signature into it.
    unlink(sb.Path("/dev/sdb").c_str());
    sb.Mkdir("/dev/sdb");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMPartitionClean("/dev/sdb", PARTITION_CLEAN_DATA), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
}

// Tries values next to the valid selectors, a negative one and a very large one, since a selector
// that picks from a table must be checked at both ends. The refusal has to come before sfdisk
// runs, which the empty call list and the two surviving partitions show.
TEST_F(PartitionLayout, CleanRefusesASelectorOutsideItsTable)
{
    MakeRow("/dev/sdb", gPartitionLayouts[5]);
    for (int which : {0, 4, -1, 0x7fffffff}) {
        sb.Write("/.fake/sfdisk.calls", "");
        VLIBCErrSet(0);
        EXPECT_EQ(VELMPartitionClean("/dev/sdb", which), -1) << which;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << which;
        EXPECT_EQ(velmtest::SfdiskCalls(sb), std::vector<std::string>{}) << which;
    }
    for (int n = 1; n <= 2; ++n)
        EXPECT_GT(RCPartitionConfigs(n, "sdb", nullptr, nullptr), 0) << n;
}

// Follows the three requests of a version 7 RAID disk from output file to command line to
// resulting layout, then the requests that must fail.
TEST_F(PartitionLayout, RequestWritesItsOutputToAFreshFile)
{
    sb.Write("/etc/target", "keep");
    // The output file's name is already taken by a link to another file. Writing through it would
    // replace "keep" in the target.
    ASSERT_EQ(symlink(sb.Path("/etc/target").c_str(), sb.Path("/tmp/partition.sdb").c_str()), 0);
    char disk[] = "/dev/sdb";
    PARTITION_SPEC p3{3, 0xfd, 262144, 0};
    PARTITION_SPEC p1{1, 0xfd, 256, 4980480};
    PARTITION_SPEC p2{2, 0xfd, 0, 4194304};
    ASSERT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, disk, &p1), 0);
    EXPECT_EQ(sb.Read("/etc/target"), "keep");
    struct stat st;
    // lstat looks at the name itself. With stat a link left in place would pass as the regular
    // file it points to.
    ASSERT_EQ(lstat(sb.Path("/tmp/partition.sdb").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, disk, &p2), 0);
    ASSERT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, disk, &p3), 0);
    auto calls = velmtest::SfdiskCalls(sb);
    const std::string sdb = sb.Path("/dev/sdb");
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "-M1 " + sdb, "-N1 -uS -q -f -j256 -z4980480 -tfd -F " + sdb,
                         "-N2 -uS -q -f -j0 -z4194304 -tfd -F " + sdb,
                         "-N3 -uS -q -f -j262144 -z-1 -tfd -F " + sdb}));
    uint64_t start = 0;
    EXPECT_EQ(RCPartitionConfigs(3, "sdb", &start, nullptr), (int64_t)(kDiskSectors - 9437184));
    EXPECT_EQ(start, 9437184u);
    int version = 0;
    EXPECT_EQ(VELMPartitionCheckLayout("sdb", PARTITION_KIND_RAID, &version), 1);
    EXPECT_EQ(version, 7);

    // The program's failure, and requests that run nothing.
    sb.Write("/.fake/sfdisk.status", "3\n");
    LogCapture log;
    EXPECT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, disk, &p3), -1);
    EXPECT_TRUE(log.Contains("Failed to [/sbin/sfdisk -N3 -uS -q -f -j262144 -z-1 -tfd -F " + sdb +
                             "], err=3"));
    sb.Write("/.fake/sfdisk.status", "0\n");
    sb.Write("/.fake/sfdisk.calls", "");
    // A name that climbs out of /dev, an unknown request and null arguments are refused before the
    // program is started, so the call list stays empty.
    char sneaky[] = "/dev/../etc/x";
    EXPECT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, sneaky, &p3), -1);
    EXPECT_EQ(VELMPartitionExec(2, disk, &p3), -1);
    EXPECT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, nullptr, &p3), -1);
    EXPECT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, disk, nullptr), -1);
    EXPECT_TRUE(velmtest::SfdiskCalls(sb).empty());
}

/* Whatever another user left at the output's name before the request (a link, a FIFO, a
 * second name of root's file, their file or folder) is set aside and never written through:
 * the request runs, and what was planted keeps its bytes, owner and mode. */
TEST_F(PartitionLayout, AnythingPlantedAtTheOutputNameIsSetAside)
{
    // The sticky, world-writable mode of a real /tmp, where other users can create names but not
    // remove those of others.
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    sb.Write("/etc/target", "keep");
    const velmtest::HostFileState outside = velmtest::StateOf(sb.Path("/etc/target"));
    const std::string at = sb.Path("/tmp/partition.sdb");
    char disk[] = "/dev/sdb";
    PARTITION_SPEC p1{1, 0xfd, 256, 4980480};
    PARTITION_SPEC p2{2, 0xfd, 0, 4194304};
    // Partition 1 is made before anything is planted, so the loop can ask for partition 2 over and
    // over on a disk that is ready for it. The output this leaves is removed to free the name for
    // the first plant.
    ASSERT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, disk, &p1), 0);
    ASSERT_EQ(unlink(at.c_str()), 0);
    for (const velmtest::HostilePlant &p : velmtest::EveryPlantedKind()) {
        SCOPED_TRACE(p.name);
        p.plant(at, sb.Path("/etc/target"), "planted\n");
        // Keeps hold of the planted object itself, so its state can be compared after it has been
        // moved away from its name. O_NONBLOCK keeps a FIFO without a writer from blocking the
        // open, and O_NOFOLLOW makes a link fail to open instead of giving its target.
        vlib::UniqueFd held(open(at.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        const velmtest::HostFileState before = velmtest::StateOfFd(held.Get());
        LogCapture log;
        EXPECT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, disk, &p2), 0) << log.All();
        struct stat st;
        ASSERT_EQ(lstat(at.c_str(), &st), 0);
        // The output must be a new file of root's: a link count of 1 rules out a second name of an
        // existing file, and no write bit for group or others keeps its content root's. The owner
        // check means the test has to run as root.
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1 && !(st.st_mode & 022));
        EXPECT_EQ(velmtest::StateOf(sb.Path("/etc/target")), outside);
        EXPECT_EQ(velmtest::StateOfFd(held.Get()), before);
        // What was set aside lies in a folder of its own under the name theirs. It is checked and
        // removed in each round, so a later round does not look at an earlier one's leftovers.
        for (const std::string &name : sb.List("/tmp"))
            if (name.rfind("partition.sdb.aside.", 0) == 0) {
                EXPECT_EQ(sb.Read("/tmp/" + name + "/theirs"), "planted\n");
                ASSERT_EQ(system(("rm -rf '" + sb.Path("/tmp/" + name) + "'").c_str()), 0);
            }
        ASSERT_EQ(unlink(at.c_str()), 0);
    }
}

// The star of an active partition is an extra column before the start. Were it counted, the
// numbers would each be read one place off. The line agrees with itself: 4980735 - 256 + 1 =
// 4980480 sectors.
TEST_F(PartitionLayout, ActivePartitionsKeepTheirColumns)
{
    sb.Write("/.fake/sfdisk/sdb", "/dev/sdb1   *   256   4980735   4980480  83  Linux\n");
    uint64_t start = 0;
    unsigned type = 0;
    EXPECT_EQ(RCPartitionConfigs(1, "sdb", &start, &type), 4980480);
    EXPECT_EQ(start, 256u);
    EXPECT_EQ(type, 0x83u);
}

// The disk name and partition number are joined to one device path, with or without /dev/ in front
// of the name.
TEST_F(PartitionLayout, MdSuperblockZeroOfOnePartition)
{
    velmtest::FakePrograms fakes(sb);
    fakes.Install("/sbin/mdadm");
    EXPECT_EQ(PartitionMdSuperblockZero("sdb", 3), 0);
    EXPECT_EQ(PartitionMdSuperblockZero("/dev/sdb", 5), 0);
    EXPECT_EQ(fakes.CallLines("/sbin/mdadm"),
              (std::vector<std::string>{"--zero-superblock " + sb.Path("/dev/sdb3"),
                                        "--zero-superblock " + sb.Path("/dev/sdb5")}));
    fakes.Install("/sbin/mdadm", {{"*", "", 1, ""}});
    EXPECT_EQ(PartitionMdSuperblockZero("sdb", 3), -1);
    EXPECT_EQ(PartitionMdSuperblockZero("sdb", 0), -1);
    EXPECT_EQ(PartitionMdSuperblockZero(nullptr, 1), -1);
    // Two calls that worked and one that failed. Partition 0 and the null disk add none, so they
    // are refused before mdadm is started.
    EXPECT_EQ(fakes.Calls("/sbin/mdadm").size(), 3u);
}

}  // namespace

namespace {

// Disks of the data space in logical partitions: the extended partition over the rest of
// a version 7 disk, the places of partitions 5 and 6, and the disks it refuses.
class PartitionLogical : public PartitionLayout {
protected:
    // The base fixture comes first, because MakeRow needs its disks and the fake. /var/log must
    // exist for the output that the logical create writes to /var/log/partition.
    void SetUp() override
    {
        PartitionLayout::SetUp();
        sb.Mkdir("/var/log");
        MakeRow("/dev/sdb", gPartitionLayouts[5]);
    }
    // Begins at 0, so a partition whose start is not filled in gives 0 and not a stray value.
    uint64_t Start(int n)
    {
        uint64_t start = 0;
        RCPartitionConfigs(n, "sdb", &start, nullptr);
        return start;
    }
    int64_t Sectors(int n) { return RCPartitionConfigs(n, "sdb", nullptr, nullptr); }
    // Puts a helper library at the path the code loads it from, together with the file that marks
    // the service as running. The helper's sizes are fixed and unlike those the tests ask for, so
    // the result shows whose size was used.
    void HaLibrary()
    {
        sb.Mkdir("/usr/velm/velmha/lib");
        std::filesystem::copy_file(VELM_HELPER_HA_PARTITION_SIZE, sb.Path(VELM_HA_LIB_PATH));
        sb.Write("/tmp/.ha.running", "");
    }
};

// Creating partition 5 first makes the extended partition 3, and partition 6 is then placed from
// the end of 5. Only the call for partition 5 sets up the extended partition.
TEST_F(PartitionLogical, ExtendedPartitionAndTheLogicalOnesAfterIt)
{
    int version = 7;
    ASSERT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 5, 2000000, 0x83), 0);
    // The space left is cut to whole cylinders of 16065 sectors and then to a multiple of 32:
    // 4294967296 - 9437184 = 4285530112 becomes 4285515465 and then 4285515456. The divisions must
    // stay in this order to give the same number.
    uint64_t ext = (kDiskSectors - 9437184) / 16065 * 16065 / 32 * 32;
    EXPECT_EQ(Start(3), 9437184u);
    EXPECT_EQ(Sectors(3), (int64_t)ext);
    // The gap before a logical partition is one cylinder rounded up to a multiple of 32: 16065
    // becomes 16096, which puts partition 5 at 9453280. Partition 6 keeps the same gap after the
    // end of 5, at 9453280 + 2000000 + 16096 = 11469376.
    EXPECT_EQ(Start(5), 9437184u + 16096);
    EXPECT_EQ(Sectors(5), 2000000);
    ASSERT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 6, 3000000, 0x83), 0);
    EXPECT_EQ(Start(6), Start(5) + 2000000 + 16096);
    EXPECT_EQ(Sectors(6), 3000000);
    const std::string sdb = sb.Path("/dev/sdb");
    // A logical partition is given its absolute start with -o, unlike the gap after -j used for
    // the others.
    const std::string want6 = "-N6 -uS -q -f -o" + std::to_string(Start(6)) + " -z3000000 -t83 -F " + sdb;
    auto calls = velmtest::SfdiskCalls(sb);
    EXPECT_NE(std::find(calls.begin(), calls.end(), want6), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "-N3 -E -uS -q -f -j262144 -z" + std::to_string(ext) + " -tf -F " + sdb),
              calls.end());
    // Partition 5 again starts the data space anew: partitions 3 to 128 go first.
    ASSERT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 5, 0, 0x83), 0);
    EXPECT_EQ(Sectors(6), -1);
    EXPECT_EQ(Sectors(5), (int64_t)(kDiskSectors - Start(5)));
}

TEST_F(PartitionLogical, HighAvailabilitySizeWinsWhenTheServiceRuns)
{
    HaLibrary();
    int version = 7;
    ASSERT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 5, 2000000, 0x83), 0);
    EXPECT_EQ(Sectors(5), 777777);
}

// Turns the table into GPT by writing type 0xEE into the first entry, at byte 446 + 4; the
// signature is there from SetUp. GPT has no extended partitions, so 3 stays absent while 5 gets
// the same start as on an MBR disk, 9453280.
TEST_F(PartitionLogical, GuidTableStartsAfterPartition2AndTheGap)
{
    FILE *fp = fopen(sb.Path("/dev/sdb").c_str(), "r+");
    ASSERT_NE(fp, nullptr);
    fseek(fp, 450, SEEK_SET);
    fputc(0xEE, fp);
    fclose(fp);
    int version = 7;
    ASSERT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 5, 100000, 0x83), 0);
    EXPECT_EQ(Sectors(3), -1);
    EXPECT_EQ(Start(5), 4980736u + 4194304 + 262144 + 16096);
}

// Each refusal has its own cause: disk size, table, missing disk, version, partition number or
// null argument. The log is checked where -1 alone would not tell which one it was.
TEST_F(PartitionLogical, RefusedDisksAndArguments)
{
    int version = 7;
    LogCapture log;
    // No room past the reserved sectors: no extended partition of a wrapped size.
    Disk("/dev/sdb", 9437184);
    ASSERT_EQ(VELMPartitionTableAdd("/dev/sdb"), 0);
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 5, 0, 0x83), -1);
    EXPECT_TRUE(log.Contains("Failed to get ext partition size [/dev/sdb], size=0"));
    // One sector short of a cylinder: 16064 / 16065 is 0, so the rounded size is 0 although
    // sectors are left. The loop below makes sure no request for partition 3 was sent for either
    // size.
    Disk("/dev/sdb", 9437184 + 16064);
    ASSERT_EQ(VELMPartitionTableAdd("/dev/sdb"), 0);
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 5, 0, 0x83), -1);
    for (const std::string &call : velmtest::SfdiskCalls(sb))
        EXPECT_EQ(call.find("-N3"), std::string::npos) << call;
    // A table without a signature.
    sb.Write("/dev/sdc", std::string(1 << 20, '\0'));
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sdc", &version, 5, 0, 0x83), -1);
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sdz", &version, 5, 0, 0x83), -1);
    EXPECT_TRUE(log.Contains("Failed to get partition layout of '/dev/sdz'"));
    int v4 = 4;
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &v4, 5, 0, 0x83), -1);
    EXPECT_TRUE(log.Contains("Failed to get partition layout: version=4"));
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 4, 0, 0x83), -1);
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sdb", nullptr, 5, 0, 0x83), -1);
    EXPECT_EQ(VELMPartitionLogicalCreate(nullptr, &version, 5, 0, 0x83), -1);
}

// Asks for a partition as large as the whole disk, which cannot fit after partition 5. The create
// is run a second time before the call gives up, and sfdisk's own message ends up in
// /var/log/partition.
TEST_F(PartitionLogical, AFailingCreateIsTriedTwice)
{
    int version = 7;
    ASSERT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 5, 100000, 0x83), 0);
    sb.Write("/.fake/sfdisk.calls", "");
    LogCapture log;
    // Partition 6 does not fit on the disk.
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 6, kDiskSectors, 0x83), -1);
    auto calls = velmtest::SfdiskCalls(sb);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string &c) { return c.rfind("-N6 ", 0) == 0; }),
              2);
    EXPECT_TRUE(log.Contains("Failed to [/sbin/sfdisk -N6"));
    EXPECT_NE(sb.Read("/var/log/partition").find("does not fit"), std::string::npos);
}

// A logical partition starts past the one before it: a listing of that one that failed, or
// whose numbers are out of range, places nothing, whatever sfdisk would answer to the create.
TEST_F(PartitionLogical, NoPlaceFromAListingThatFailed)
{
    int version = 7;
    ASSERT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 5, 100000, 0x83), 0);
    velmtest::FakePrograms fakes(sb);
    const struct {
        const char *name;
        velmtest::FakeRule listing;
    } ways[] = {
        {"exit 1", {"-l*", "", 1}},
        {"exit 0 without output", {"-l*", "", 0}},
        {"killed", {"-l*", "", 0, "kill -9 $$"}},
        {"output cut", {"-l*", "/dev/sdb5 9453280", 0}},
        {"sectors past a 64-bit offset", {"-l*", "/dev/sdb5 9453280 x 1152921504606846976 83 x\n", 0}},
        {"start past a 64-bit offset", {"-l*", "/dev/sdb5 1152921504606846976 x 100000 83 x\n", 0}},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        // The first rule breaks the listing and the second lets any other call succeed. A create
        // that was sent would therefore work, so the -1 can only come from the listing.
        fakes.Install("/sbin/sfdisk", {way.listing, {"*", "", 0}});
        fakes.ClearCalls("/sbin/sfdisk");
        EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &version, 6, 3000000, 0x83), -1);
        // Without this the loop below would pass on an empty list, as when the call failed before
        // it ever asked for the listing.
        EXPECT_FALSE(fakes.CallLines("/sbin/sfdisk").empty());
        for (const std::string &call : fakes.CallLines("/sbin/sfdisk"))
            EXPECT_EQ(call.rfind("-l ", 0), 0u) << call;
    }
}

}  // namespace

namespace {

// The layout of the running system, the disks used by arrays, and partitioning by the
// running system's version, on models with RAID.
class PartitionSystem : public PartitionLayout {
protected:
    // mdadm answers status 1 to everything at first, so no partition belongs to an array until
    // Member() adds one.
    void SetUp() override
    {
        PartitionLayout::SetUp();
        Model(true, false);
        fakes.Install("/sbin/mdadm", {{"*", "", 1, ""}});
        sb.Mkdir("/sys/block/sda");
        sb.Mkdir("/sys/block/sdb");
    }
    // mdadm -E of a partition names its array.
    void Member(const std::string &dev, int md)
    {
        fakes.Prepend("/sbin/mdadm",
                      {"-E *" + dev, "/dev/x:\n          Magic : a92b4efc\n        Version : 1.2\n"
                                     "     Raid Level : raid1\n           Name : velm:" +
                                         std::to_string(md) + "  (local to host velm)\n"
                                         "    Device Role : Active device 0\n",
                       0, ""});
    }
    int Version()
    {
        int version = 12345;  // whatever the caller's variable held
        EXPECT_EQ(VELMPartitionVersionGet(&version), 0);
        return version;
    }
    // Built from sb, which belongs to the base class and so already exists when this member is
    // constructed.
    velmtest::FakePrograms fakes{sb};
};

// With no array and no partitions on either disk the answer is the default, 7, and the call still
// succeeds.
TEST_F(PartitionSystem, NothingRecognisedIsVersion7)
{
    EXPECT_EQ(Version(), 7);
    EXPECT_EQ(VELMPartitionVersionGet(nullptr), -1);
}

// Partition 1 of both disks is listed as a member of md0, but sda has no partitions. A member
// without a layout is passed over, and sdb gives the answer, 6.
TEST_F(PartitionSystem, MembersOfTheSystemArrayTellTheVersion)
{
    MakeRow("/dev/sdb", gPartitionLayouts[8]);  // version 6, RAID members
    sb.Mkdir("/sys/block/md0/md/dev-sda1");
    sb.Mkdir("/sys/block/md0/md/dev-sdb1");
    EXPECT_EQ(Version(), 6);
}

// The members of md0 that cannot be listed are no system array without members: the layout
// guessed from the other disks would be another.
TEST_F(PartitionSystem, MembersThatCannotBeListedTellNoVersion)
{
    MakeRow("/dev/sdb", gPartitionLayouts[8]);  // version 6
    sb.Mkdir("/sys/block/md0/md/dev-sdb1");
    ASSERT_EQ(Version(), 6);
    int version = 12345;
    // The switch is on for a single call and the result is kept in rc, so readdir works again
    // before any check runs. A version left at 12345 shows that a failed call does not touch the
    // caller's variable.
    gReaddirFails = true;
    const int rc = VELMPartitionVersionGet(&version);
    gReaddirFails = false;
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(version, 12345);
    // Nor a member folder that cannot be opened (a loop of links in its place).
    std::filesystem::remove_all(sb.Path("/sys/block/md0/md"));
    ASSERT_EQ(symlink("md", sb.Path("/sys/block/md0/md").c_str()), 0);
    EXPECT_EQ(VELMPartitionVersionGet(&version), -1);
    EXPECT_EQ(version, 12345);
}

// A known layout on an internal disk is not enough on a RAID model: version 2 on sdb is ignored
// until its partition 3 is in an array. Membership of partition 5 in md101 counts as used by RAID,
// yet leaves the version at the default 7.
TEST_F(PartitionSystem, InternalDisksCountOnlyInADataArray)
{
    MakeRow("/dev/sdb", gPartitionLayouts[7]);  // version 2, RAID members
    EXPECT_EQ(Version(), 7);
    Member("sdb5", 101);
    EXPECT_EQ(Version(), 7);
    int md = 0;
    EXPECT_EQ(VELMRaidDiskIsUsedByRaid("/dev/sdb", &md), 1);
    EXPECT_EQ(md, 101);
    // Partition 3 is asked first.
    Member("sdb3", 2);
    EXPECT_EQ(Version(), 2);
    EXPECT_EQ(VELMRaidDiskIsUsedByRaid("/dev/sdb", &md), 1);
    EXPECT_EQ(md, 2);
    // Without RAID, the layout alone counts.
    Model(false, false);
    MakeRow("/dev/sda", gPartitionLayouts[2]);  // version 3
    EXPECT_EQ(Version(), 3);
}

// A listing of a system disk that could not be taken tells no layout: the default one
// guessed past it would give a new disk partitions of another size than its peers'. sfdisk
// ends with status 1, or prints nothing, for a partition it does not find, but also when it
// cannot read the disk: only a partition the kernel does not list either is not there. An
// md0 member's partitions are the kernel's, so no way of failing reads as layout 7.
TEST_F(PartitionSystem, ListingThatFailsTellsNoLayout)
{
    MakeRow("/dev/sdb", gPartitionLayouts[8]);  // version 6
    // sdb must be a member of md0 and have its partitions in /sys/block. The kernel's listing is
    // what turns a silent or failing sfdisk into an error instead of a missing partition.
    sb.Mkdir("/sys/block/md0/md/dev-sdb1");
    for (const char *part : {"/sys/block/sdb/sdb1", "/sys/block/sdb/sdb2"})
        sb.Mkdir(part);
    ASSERT_EQ(Version(), 6);
    struct Way {
        const char *name;
        std::function<void()> breakIt;
        int err;
    };
    std::vector<Way> ways;
    for (storagetest::ToolFailure how : storagetest::kToolFailures)
        ways.push_back({storagetest::ToolFailureName(how),
                        [this, how] { storagetest::BreakTool(sb, fakes, "/sbin/sfdisk", how, "/dev/sdb1 63 4980149 4980087 fd"); },
                        how == storagetest::ToolFailure::Cut ? VLIB_ERR_MALFORMED : VLIB_ERR_CHILD});
    ways.push_back({"exit 0 without output", [this] { fakes.Install("/sbin/sfdisk", {{"*", "", 0}}); }, VLIB_ERR_CHILD});
    ways.push_back({"sectors out of range",
                    [this] { fakes.Install("/sbin/sfdisk", {{"*", "/dev/sdb1 63 4980149 9223372036854775808 fd x\n", 0}}); },
                    VLIB_ERR_MALFORMED});
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        way.breakIt();
        int version = 12345;
        VLIBCErrSet(0);
        // The same broken listing is put to each function that depends on it. None may turn it
        // into "no layout" (0), and neither version call may store a version.
        EXPECT_EQ(VELMPartitionCheckLayout("/dev/sdb", PARTITION_KIND_RAID, &version), -1);
        EXPECT_EQ(VLIBCErrGet(), way.err);
        EXPECT_EQ(VELMPartitionVersionGet(&version), -1);
        EXPECT_EQ(version, 12345);
        EXPECT_EQ(VELMRaidDiskIsUsedByRaid("/dev/sdb", nullptr), -1);
        PVLIB_SZLIST disks = VLIBCSzListAlloc(512);
        ASSERT_NE(disks, nullptr);
        ASSERT_GE(VLIBCSzListPush(&disks, "/dev/sdb"), 0);
        EXPECT_EQ(VELMPartitionLayoutGetByDisk(&disks, &version), -1);
        VLIBCSzListFree(disks);
        uint64_t start = 0;
        EXPECT_EQ(RCPartitionConfigs(1, "/dev/sdb", &start, nullptr), -1);
    }
    // A new disk, whose partitions neither sfdisk nor the kernel lists, has none.
    std::filesystem::remove_all(sb.Path("/sys/block/md0"));
    std::filesystem::remove_all(sb.Path("/sys/block/sdb/sdb1"));
    // Both ways sfdisk reports an absent partition, status 1 and empty output with status 0. With
    // sdb1 gone from /sys/block they now mean a blank disk, so the check gives 0 with a not found
    // error and the version is the default.
    for (int status : {1, 0}) {
        fakes.Install("/sbin/sfdisk", {{"*", "", status}});
        VLIBCErrSet(0);
        EXPECT_EQ(VELMPartitionCheckLayout("/dev/sdb", PARTITION_KIND_RAID, nullptr), 0) << status;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND) << status;
        EXPECT_EQ(Version(), 7) << status;
    }
    // Without members of md0, an internal disk that cannot be listed fails the same way.
    storagetest::BreakTool(sb, fakes, "/sbin/sfdisk", storagetest::ToolFailure::Missing, "");
    int version = 12345;
    EXPECT_EQ(VELMPartitionVersionGet(&version), -1);
    velmtest::InstallSfdiskFake(sb);
    EXPECT_EQ(Version(), 7);  // sdb holds no data array
}

// An internal disk whose array membership cannot be examined tells no version: neither the
// next disk's nor the default layout stands for it.
TEST_F(PartitionSystem, InternalDiskWhoseArrayCheckFailsTellsNoVersion)
{
    MakeRow("/dev/sda", gPartitionLayouts[7]);  // version 2
    Member("sda3", 2);
    ASSERT_EQ(Version(), 2);
    for (storagetest::ToolFailure how : {storagetest::ToolFailure::Killed, storagetest::ToolFailure::Missing}) {
        SCOPED_TRACE(storagetest::ToolFailureName(how));
        storagetest::BreakTool(sb, fakes, "/sbin/mdadm", how, "");
        int version = 12345;
        EXPECT_EQ(VELMPartitionVersionGet(&version), -1);  // not layout 7
        EXPECT_EQ(version, 12345);
    }
    // A second disk in a data array is asked after the first: it does not answer for it.
    fakes.Install("/sbin/mdadm", {{"-E *sda3", "", 0, "kill -9 $$"}, {"*", "", 1, ""}});
    MakeRow("/dev/sdb", gPartitionLayouts[8]);  // version 6
    Member("sdb3", 3);
    int version = 12345;
    EXPECT_EQ(VELMPartitionVersionGet(&version), -1);
    EXPECT_EQ(version, 12345);
}

// Covers disks that are array members as a whole, without partitions. A member of md105 counts as
// used and a member of md50 does not, which is answered with 0 and not as an error.
TEST_F(PartitionSystem, WholeDiskMembersOfHighArrays)
{
    int md = 0;
    EXPECT_EQ(VELMRaidDiskIsUsedByRaid("/dev/sda", &md), 0);
    Member("/dev/sda", 105);
    EXPECT_EQ(VELMRaidDiskIsUsedByRaid("/dev/sda", &md), 1);
    EXPECT_EQ(md, 105);
    Member("/dev/sdb", 50);
    EXPECT_EQ(VELMRaidDiskIsUsedByRaid("sdb", nullptr), 0);
    // A disk of a system layout is no whole-disk member.
    MakeRow("/dev/sda", gPartitionLayouts[9]);
    EXPECT_EQ(VELMRaidDiskIsUsedByRaid("/dev/sda", &md), 0);
    EXPECT_EQ(VELMRaidDiskIsUsedByRaid(nullptr, &md), -1);
}

// A null version means that of the running system, which is 7 here since nothing is recognised
// yet. The partitions must also carry the RAID type, or the check with the RAID kind would not
// find them.
TEST_F(PartitionSystem, CreateTakesTheRunningVersionAndRaidTypes)
{
    ASSERT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_SYSTEM, nullptr), 0);
    int version = 0;
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sdb", PARTITION_KIND_RAID, &version), 1);
    EXPECT_EQ(version, 7);
    // Both bits: the data partition alone.
    sb.Write("/.fake/sfdisk.calls", "");
    ASSERT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_SYSTEM | PARTITION_CREATE_DATA, nullptr), 0);
    auto calls = velmtest::SfdiskCalls(sb);
    // Listings are left out of the count, since the code may look at the disk as often as it
    // needs. One call that changes the disk remains, the create of partition 3.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string &c) { return c.rfind("-l", 0) != 0; }),
              1);
    EXPECT_EQ(calls.back(), "-N3 -uS -q -f -j262144 -z-1 -tfd -F " + sb.Path("/dev/sdb"));
    LogCapture log;
    int v4 = 4;
    EXPECT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_SYSTEM, &v4), -1);
    EXPECT_TRUE(log.Contains("Failed to get partition layout: version=4"));
    EXPECT_EQ(VELMPartitionCreate("/dev/sdb", 0, nullptr), -1);
    EXPECT_EQ(VELMPartitionCreate(nullptr, PARTITION_CREATE_SYSTEM, nullptr), -1);
    sb.Write("/.fake/sfdisk.status", "2\n");
    EXPECT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_DATA, nullptr), -1);
    EXPECT_TRUE(log.Contains("Failed to [/sbin/sfdisk -N3"));
    EXPECT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_SYSTEM, nullptr), -1);
    // The system create logs 255 and not the fake's status 2, while the data create above logs the
    // failed sfdisk command itself.
    EXPECT_TRUE(log.Contains("Failed to partition disk /dev/sdb, err=255"));
}

// The data partition made directly as partition 3 takes its size from the helper library too. The
// value differs from the 777777 of partition 5, which shows that the size depends on what is being
// made. The start stays that of the layout, 9437184.
TEST_F(PartitionLogical, HighAvailabilitySizeOfTheDataPartition)
{
    HaLibrary();
    int version = 7;
    ASSERT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_DATA, &version), 0);
    EXPECT_EQ(Sectors(3), 888888);
    EXPECT_EQ(Start(3), 9437184u);
}

}  // namespace
