#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <unistd.h>

#include <string>

#include "sandbox.hpp"
#include "velm/partition.h"
#include "vlib/error.h"

using velmtest::Sandbox;

namespace {

// A fake sfdisk that records its arguments, one a line, and prints the fixture.
void FakeSfdisk(const Sandbox &sb, const std::string &output)
{
    sb.Write("/tmp/sfdisk.out", output);
    sb.Script("/sbin/sfdisk", "printf '%s\\n' \"$@\" > '" + sb.Path("/tmp/sfdisk.args") + "'\n" +
                                  "cat '" + sb.Path("/tmp/sfdisk.out") + "'\n");
}

struct LineCase {
    const char *line;
    int64_t sectors;
    uint64_t start;
    unsigned type;
};

const LineCase kLineCases[] = {
    {"/dev/hda1  256  4980735  4980480  83  Linux\n", 4980480, 256, 0x83},
    {"/dev/hda3\t9437184\t3907024064\t3897586881\tfd\tLinux raid\n", 3897586881LL, 9437184, 0xFD},
    {"/dev/sdb5 6000000000 6000016095 16096 83 x\nsecond line\n", 16096, 6000000000ULL, 0x83},
    // The type must be followed by a blank or tab; a line end is no separator.
    {"/dev/hda1 256 4980735 4980480 83\n", -1, 7, 7},
    {"/dev/hda1 256 4980735\n", -1, 7, 7},
    {"/dev/hda1 x 4980735 4980480 83 Linux\n", -1, 7, 7},
    {"", -1, 7, 7},
    // Numbers out of range are no answer: 2^64 as start, a sector past a 64-bit byte offset,
    // a type of two bytes.
    {"/dev/hda1 18446744073709551616 4980735 4980480 83 Linux\n", -1, 7, 7},
    {"/dev/hda1 18014398509481984 4980735 4980480 83 Linux\n", -1, 7, 7},
    {"/dev/hda1 256 4980735 18014398509481984 83 Linux\n", -1, 7, 7},
    {"/dev/hda1 256 4980735 99999999999999999999 83 Linux\n", -1, 7, 7},
    {"/dev/hda1 256 4980735 4980480 183 Linux\n", -1, 7, 7},
    {"/dev/hda1 256 4980735 4980480 fffffffffffffffffff Linux\n", -1, 7, 7},
    {"/dev/hda1 18014398509481983 4980735 18014398509481983 ff Linux\n", INT64_MAX / 512, INT64_MAX / 512, 0xFF},
    // A sign is no part of a whole number sfdisk prints.
    {"/dev/hda1 +256 4980735 4980480 83 Linux\n", -1, 7, 7},
    {"/dev/hda1 256 4980735 -0 83 Linux\n", -1, 7, 7},
};

TEST(StorageRCPartitionConfigs, ParsesStartSectorsAndTypeOfTheFirstLine)
{
    for (const LineCase &c : kLineCases) {
        Sandbox sb;
        FakeSfdisk(sb, c.line);
        uint64_t start = 7;
        unsigned type = 7;
        VLIBCErrSet(0);
        EXPECT_EQ(RCPartitionConfigs(1, "/dev/hda", &start, &type), c.sectors) << c.line;
        EXPECT_EQ(start, c.start) << c.line;
        EXPECT_EQ(type, c.type) << c.line;
        if (c.sectors < 0 && c.line[0])
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED) << c.line;
    }
}

// Nothing printed, or an empty first line, is sfdisk's answer for a partition the disk does
// not have (0x2000), where the kernel does not list the partition either; for one the kernel
// has, the listing failed (0x2A00). A line that is not a whole partition line is no answer
// (0x4000).
TEST(StorageRCPartitionConfigs, AnEmptyAnswerIsNoPartitionOnlyWhereTheKernelHasNone)
{
    const struct {
        const char *out;
        int err;
    } cases[] = {
        {"", VLIB_ERR_NOT_FOUND},
        {"\n", VLIB_ERR_NOT_FOUND},
        {"\n/dev/hda1 256 4980735 4980480 83 Linux\n", VLIB_ERR_NOT_FOUND},
        {"/dev/hda1 256 4980735\n", VLIB_ERR_MALFORMED},
    };
    // The kernel's listing: without hda1, with it, or one that cannot be looked at (a loop
    // of links on the way), which may hold it.
    for (int kernel : {0, 1, 2}) {
        const bool kernelHasIt = kernel != 0;
        for (const auto &c : cases) {
            Sandbox sb;
            FakeSfdisk(sb, c.out);
            if (kernel == 2) {
                sb.Mkdir("/sys/block");
                ASSERT_EQ(symlink("hda", sb.Path("/sys/block/hda").c_str()), 0);
            } else {
                sb.Mkdir(kernelHasIt ? "/sys/block/hda/hda1" : "/sys/block/hda/hda2");
            }
            uint64_t start = 0;
            unsigned type = 0;
            VLIBCErrSet(0);
            EXPECT_EQ(RCPartitionConfigs(1, "/dev/hda", &start, &type), -1) << c.out;
            const int want = kernelHasIt && c.err == VLIB_ERR_NOT_FOUND ? VLIB_ERR_CHILD : c.err;
            EXPECT_EQ(VLIBCErrGet(), want) << c.out << (kernelHasIt ? " (the kernel has hda1)" : "");
        }
    }
}

TEST(StorageRCPartitionConfigs, RunsTheRootedProgramWithTheDiskAsOneArgument)
{
    Sandbox sb;
    FakeSfdisk(sb, "/dev/hda3 9437184 100 200 83 Linux\n");
    uint64_t start = 0;
    unsigned type = 0;
    ASSERT_EQ(RCPartitionConfigs(3, "/dev/hda", &start, &type), 200);
    EXPECT_EQ(sb.Read("/tmp/sfdisk.args"), "-l\n-uS\n-N3\n" + sb.Path("/dev/hda") + "\n");
    ASSERT_EQ(RCPartitionConfigs(2, "hda", &start, &type), 200);
    EXPECT_EQ(sb.Read("/tmp/sfdisk.args"), "-l\n-uS\n-N2\n" + sb.Path("/dev/hda") + "\n");
    // No shell sees the name.
    ASSERT_EQ(RCPartitionConfigs(1, "sda;touch ${HOME}x", &start, &type), 200);
    EXPECT_EQ(sb.Read("/tmp/sfdisk.args"), "-l\n-uS\n-N1\n" + sb.Path("/dev/sda;touch ${HOME}x") + "\n");
}

TEST(StorageRCPartitionConfigs, ProgramErrorsGoToTheRootedNullDevice)
{
    Sandbox sb;
    sb.Write("/dev/null", "");
    sb.Script("/sbin/sfdisk", "echo 'sfdisk: complaint' >&2\n"
                              "echo '/dev/hda1 256 4980735 4980480 83 Linux'\n");
    uint64_t start = 0;
    unsigned type = 0;
    ASSERT_EQ(RCPartitionConfigs(1, "/dev/hda", &start, &type), 4980480);
    EXPECT_EQ(sb.Read("/dev/null"), "sfdisk: complaint\n");
}

TEST(StorageRCPartitionConfigs, RefusesBadArgumentsWithoutRunningTheProgram)
{
    Sandbox sb;
    FakeSfdisk(sb, "/dev/hda1 256 4980735 4980480 83 Linux\n");
    uint64_t start = 0;
    unsigned type = 0;
    EXPECT_EQ(RCPartitionConfigs(0, "/dev/hda", &start, &type), -1);
    EXPECT_EQ(RCPartitionConfigs(1, nullptr, &start, &type), -1);
    EXPECT_FALSE(sb.Exists("/tmp/sfdisk.args"));
}

TEST(StorageRCPartitionConfigs, CallerIgnoringChildrenStillGetsTheAnswer)
{
    Sandbox sb;
    FakeSfdisk(sb, "/dev/hda1 256 4980735 4980480 83 Linux\n");
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ign, &old), 0);
    uint64_t start = 0;
    unsigned type = 0;
    EXPECT_EQ(RCPartitionConfigs(1, "/dev/hda", &start, &type), 4980480);
    EXPECT_EQ(start, 256u);
    sigaction(SIGCHLD, &old, nullptr);
}

TEST(StorageRCPartitionConfigs, MissingProgramFails)
{
    Sandbox sb;
    uint64_t start = 5;
    unsigned type = 5;
    EXPECT_EQ(RCPartitionConfigs(1, "/dev/hda", &start, &type), -1);
    EXPECT_EQ(start, 5u);
}

TEST(StoragePartitionLayouts, DataPartitionStartsAtTheReservedSectors)
{
    // Where partition 3 begins for each generation: the reserved sectors the space
    // partition plan counts with.
    const struct {
        int version, kind;
        uint64_t start3;
    } known[] = {{1, PARTITION_KIND_RAID, 2634660}, {2, PARTITION_KIND_RAID, 6281415},
                 {6, PARTITION_KIND_RAID, 9430155}, {7, PARTITION_KIND_RAID, 9437184},
                 {7, PARTITION_KIND_PLAIN, 9437184}, {2, PARTITION_KIND_PLAIN, 6281415}};
    for (auto &k : known) {
        const PARTITION_LAYOUT *row = nullptr;
        for (const PARTITION_LAYOUT &r : gPartitionLayouts)
            if (r.version == k.version && r.kind == k.kind && !r.buildin) {
                row = &r;
                break;
            }
        ASSERT_NE(row, nullptr) << k.version;
        uint64_t end2 = (uint64_t)row->part[1].start + (uint64_t)row->part[1].sectors;
        EXPECT_EQ(end2 + row->dataGap, k.start3) << k.version << "/" << k.kind;
        EXPECT_EQ((uint64_t)row->part[0].sectors, row->systemSize);
        EXPECT_EQ((uint64_t)row->part[1].sectors, row->swapSize);
        EXPECT_EQ(row->part[2].start, -1);
        unsigned want1 = k.kind == PARTITION_KIND_RAID ? 0xFD : 0x83;
        unsigned want2 = k.kind == PARTITION_KIND_RAID ? 0xFD : 0x82;
        EXPECT_EQ(row->part[0].type, want1);
        EXPECT_EQ(row->part[1].type, want2);
        EXPECT_EQ(row->part[2].type, want1);
    }
    int buildin = 0, kindRaidV3or5 = 0;
    for (const PARTITION_LAYOUT &r : gPartitionLayouts) {
        buildin += r.buildin;
        kindRaidV3or5 += r.kind == PARTITION_KIND_RAID && (r.version == 3 || r.version == 5);
        EXPECT_NE(r.version, 4);
    }
    EXPECT_EQ(buildin, 1);
    EXPECT_EQ(kindRaidV3or5, 0);
}

}  // namespace
