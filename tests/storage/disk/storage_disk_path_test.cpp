// The place of a disk by port type, the first data device, user-visible disk numbers and
// the container and position of expansion-unit disks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "../ebox/ebox_fixture.hpp"
#include "velm/disk.h"
#include "velm/extdisk.h"
#include "vlib/szhash.h"

namespace {

// Port masks count letters from bit 0 for sda, so 0x10000, bit 16, is sdq, the 17th letter. Units
// list their disks separately, which is how sdc can be on an eSATA port and still belong to a
// unit.
class DiskPath : public eboxtest::EBoxTest {
protected:
    void SetUp() override
    {
        EBoxTest::SetUp();
        Support();
        // sda-sdb internal, sdc-sdd eSATA (sdd's enclosure names its disks sdda...),
        // sdq USB, sde cache.
        sb.Write("/etc.defaults/velminfo.conf",
                 "internalportcfg=\"0x3\"\nesataportcfg=\"0xc\"\nusbportcfg=\"0x10000\"\ncacheportcfg=\"0x10\"\n");
        Chip(4, "0x3726", "0", "ZM705", "/dev/sdda,/dev/sddb,/dev/sddc");
        Chip(5, "0x9705", "0", "ZT609", "/dev/sdc");
    }
};

TEST_F(DiskPath, ParsesEveryPortType)
{
    // Each expected record reads disk index, container type, container index, partition number.
    // For /dev/sddb3 that is the second disk listed by the unit at sdd, the 4th letter, and
    // partition 3. Plain sdd stays eSATA because the unit lists sdda to sddc but not sdd itself.
    const struct {
        const char *path;
        DISK_PATH_INFO info;
    } cases[] = {
        {"/dev/sdb2", {2, DISK_CNR_INTERNAL, 0, 2}},
        {"sdb", {2, DISK_CNR_INTERNAL, 0, 0}},
        {"sdd", {4, DISK_CNR_SATA, 0, 0}},
        {"/dev/sdc", {3, DISK_CNR_EBOX, 3, 0}},          // one letter: both its ordinal
        {"/dev/sddb3", {2, DISK_CNR_EBOX, 4, 3}},        // two letters: place in unit d
        {"sddc", {3, DISK_CNR_EBOX, 4, 0}},
        {"sdq1", {17, DISK_CNR_USB, 0, 1}},
        {"sdqa", {17, DISK_CNR_USB, 0, 0}},
        {"/dev/sde5", {5, DISK_CNR_CACHE, 0, 5}},
        {"sdz", {26, DISK_CNR_INTERNAL, 0, 0}},          // no mask: "Unknown diskType"
        {"velmboot1", {22, DISK_CNR_INTERNAL, 0, 1}},
    };
    for (const auto &c : cases) {
        // Filled with 9 so that a field the call leaves unwritten shows up.
        DISK_PATH_INFO info = {9, 9, 9, 9};
        ASSERT_EQ(VELMDiskPathParse(c.path, &info), 0) << c.path;
        EXPECT_EQ(info.diskIdx, c.info.diskIdx) << c.path;
        EXPECT_EQ(info.cnrType, c.info.cnrType) << c.path;
        EXPECT_EQ(info.cnrIdx, c.info.cnrIdx) << c.path;
        EXPECT_EQ(info.partNum, c.info.partNum) << c.path;
    }
}

TEST_F(DiskPath, UnclassifiedNameLeavesTheRecordZero)
{
    velmtest::LogCapture log;
    DISK_PATH_INFO info = {9, 9, 9, 9};
    // The zeros checked below replace the nines, so a failed parse does not leave the caller's old
    // record in place.
    EXPECT_EQ(VELMDiskPathParse("/dev/hda1", &info), -1);
    EXPECT_EQ(info.diskIdx, 0);
    EXPECT_EQ(info.cnrType, 0);
    EXPECT_EQ(info.cnrIdx, 0);
    EXPECT_EQ(info.partNum, 0);
    EXPECT_TRUE(log.Contains("bad paramters: unknown device, disk path: /dev/hda1"));
    // The first letter after sd picks the port: sddz falls to sdd, bit 3 of the eSATA mask 0xc,
    // hence index 4.
    EXPECT_EQ(VELMDiskPathParse("sddz", &info), 0);  // listed by no unit: eSATA
    EXPECT_EQ(info.cnrType, DISK_CNR_SATA);
    EXPECT_EQ(info.diskIdx, 4);
    EXPECT_EQ(info.cnrIdx, 0);
    // Listed by the driver but in no unit that loads (its keys are incomplete).
    Host(6, {{"velm_device_list", "/dev/sddy"}});
    // The call succeeds with disk index 0 when the container is known but the place in it is not.
    // The container index is 4, from the letter d, although the entry was made with Host(6).
    EXPECT_EQ(VELMDiskPathParse("sddy", &info), 0);
    EXPECT_EQ(info.cnrType, DISK_CNR_EBOX);
    EXPECT_EQ(info.diskIdx, 0);
    EXPECT_EQ(info.cnrIdx, 4);
    EXPECT_EQ(VELMDiskPathParse(nullptr, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMDiskPathParse("sda", nullptr), -1);
    // Has to stand before the isda call, since the log gathers everything since its start and isda
    // brings this very message.
    EXPECT_TRUE(log.Contains("Unknown diskType") == false);
    EXPECT_EQ(VELMDiskPathParse("isda", &info), 0);
    EXPECT_TRUE(log.Contains("Unknown diskType"));
    EXPECT_EQ(info.cnrType, DISK_CNR_INTERNAL);
}

TEST_F(DiskPath, ContainerAndPositionOfUnitDisks)
{
    // For an internal disk the answer comes straight from the record: container 0, disk 2.
    DISK_PATH_INFO internal = {2, DISK_CNR_INTERNAL, 0, 1};
    int cnr = -1, disk = -1;
    EXPECT_EQ(VELMDiskGetCnrIdxShift(&internal, "sdb1", &cnr, &disk), 0);
    EXPECT_EQ(cnr, 0);
    EXPECT_EQ(disk, 2);
    sb.Write("/tmp/eunitseq", "eunitseq=sdc,sdda\n");
    // The sequence file puts sdc first and sdda second, so sddc3 lies in container 2 as its third
    // disk. The same record with /dev/sdc gives 1 and 1, so the path decides and not the record's
    // own index 4.
    DISK_PATH_INFO unit = {0, DISK_CNR_EBOX, 4, 3};
    EXPECT_EQ(VELMDiskGetCnrIdxShift(&unit, "sddc3", &cnr, &disk), 0);
    EXPECT_EQ(cnr, 2);
    EXPECT_EQ(disk, 3);
    EXPECT_EQ(VELMDiskGetCnrIdxShift(&unit, "/dev/sdc", &cnr, &disk), 0);
    EXPECT_EQ(cnr, 1);
    EXPECT_EQ(disk, 1);
    velmtest::LogCapture log;
    // A unit that is off does not hold its disks.
    Table(4, "200 2\n");
    EXPECT_EQ(VELMDiskGetCnrIdxShift(&unit, "sddc", &cnr, &disk), -1);
    EXPECT_TRUE(log.Contains("Cant't find the location of /dev/sddc"));
    EXPECT_EQ(VELMDiskGetCnrIdxShift(nullptr, "sddc", &cnr, &disk), -1);
    EXPECT_TRUE(log.Contains("bad paramters"));
    velm::EBoxSupportReset();
    Support("0");
    // Even sdc, placed without trouble above, now fails, because the units cannot be enumerated at
    // all.
    EXPECT_EQ(VELMDiskGetCnrIdxShift(&unit, "sdc", &cnr, &disk), -1);
    EXPECT_TRUE(log.Contains("Failed to enum ebox"));
}

// The lookup takes two steps: the device's GUID from the table under /tmp, then the key that holds
// this GUID in the number map. USB and eSATA each have their own pair of files. For sdr that is
// GUID-R, then key 02, read as the number 2.
TEST_F(DiskPath, UserNumbersOfExternalDisks)
{
    sb.Write("/tmp/usbguidtab", "sdq=\"GUID-Q\"\nsdr=GUID-R\n");
    sb.Write("/tmp/esataguidtab", "sdd=GUID-D\n");
    sb.Write("/usr/velm/etc/usbno_guid.map", "1=GUID-X\nx2=GUID-Q\n3=GUID-Q\n02=GUID-R\n");
    sb.Write("/usr/velm/etc/esatano_guid.map", "5=GUID-D\n");
    int number = 0;
    EXPECT_EQ(VELMDiskDevGetPostfixNumber("sdq", &number, DISK_PORT_TYPE_USB), 0);
    EXPECT_EQ(number, 3);  // "x2" is no number
    EXPECT_EQ(VELMDiskDevGetPostfixNumber("sdr", &number, DISK_PORT_TYPE_USB), 0);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(VELMDiskDevGetPostfixNumber("sdd", &number, DISK_PORT_TYPE_ESATA), 0);
    EXPECT_EQ(number, 5);
    // No table line names sds, so the first step fails; the output becomes -1 and does not keep
    // the 2 from before.
    EXPECT_EQ(VELMDiskDevGetPostfixNumber("sds", &number, DISK_PORT_TYPE_USB), -1);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
    velmtest::LogCapture log;
    number = 7;
    EXPECT_EQ(VELMDiskDevGetPostfixNumber("sdq", &number, DISK_PORT_TYPE_INTERNAL), -1);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
    EXPECT_TRUE(log.Contains("DISK_PORT_TYPE unsupported 1"));
    EXPECT_EQ(VELMDiskGuidGetPostfixNumber("GUID-NONE", &number, DISK_PORT_TYPE_USB), -1);
    // GUID-D has a number only in the eSATA map, and the USB lookup does not fall back to it.
    EXPECT_EQ(VELMDiskGuidGetPostfixNumber("GUID-D", &number, DISK_PORT_TYPE_USB), -1);
    EXPECT_EQ(VELMDiskGuidGetPostfixNumber(nullptr, &number, DISK_PORT_TYPE_USB), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // The GUID table still lists sdd, so this failure comes from the emptied number map.
    sb.Write("/usr/velm/etc/esatano_guid.map", "");
    EXPECT_EQ(VELMDiskDevGetPostfixNumber("sdd", &number, DISK_PORT_TYPE_ESATA), -1);
}

TEST_F(DiskPath, NumberMapKeysAreMetInBucketOrder)
{
    // Which of two keys holding the GUID comes first is the map's bucket order.
    PVLIB_SZHASH map = VLIBCSzHashAlloc(512);
    // The expected number is taken from a map filled with the same keys in the same order as the
    // file below, so the test holds whichever of 2 and 3 is met first. Keep the two in step.
    VLIBCSzHashSetValue(&map, "3", "G");
    VLIBCSzHashSetValue(&map, "2", "G");
    PVLIB_SZLIST keys = VLIBCSzListAlloc(512);
    VLIBCSzHashEnumKey(map, &keys);
    int first = atoi(VLIBCSzListGet(keys, 0));
    VLIBCSzListFree(keys);
    VLIBCSzHashFree(map);
    sb.Write("/usr/velm/etc/usbno_guid.map", "3=G\n2=G\n");
    int number = 0;
    EXPECT_EQ(VELMDiskGuidGetPostfixNumber("G", &number, DISK_PORT_TYPE_USB), 0);
    EXPECT_EQ(number, first);
}

// The RAID answer is kept for the life of a process: each model runs in a child.
int InChild(const std::function<int()> &body)
{
    pid_t pid = fork();
    // The child leaves through _exit, so it neither goes on with the test nor runs destructors on
    // its copy of the parent's objects.
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which no body here returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DiskPath, FirstDataDeviceByRaidSupport)
{
    for (const char *raid : {"yes", "no"}) {
        // Written before the fork, so the child finds these settings at its first question; the
        // parent does not ask in this test.
        sb.Write("/etc.defaults/velminfo.conf", std::string("supportraid=\"") + raid + "\"\n");
        // A failed expectation in the child would not reach the parent, so the exit code names the
        // step: 1 for a failed call, 2 for the wrong device, 3 for a bad buffer accepted.
        int rc = InChild([&] {
            char dev[32];
            if (VELMDiskFirstDataDevicePathGet(dev, sizeof(dev)) != 0)
                return 1;
            if (std::string(dev) != (raid[0] == 'y' ? "/dev/md2" : "/dev/sda3"))
                return 2;
            // Too short for either answer: /dev/md2 needs 9 bytes and /dev/sda3 needs 10.
            char small[5];
            if (VELMDiskFirstDataDevicePathGet(small, sizeof(small)) != -1 ||
                VELMDiskFirstDataDevicePathGet(nullptr, 32) != -1)
                return 3;
            return 0;
        });
        EXPECT_EQ(rc, 0) << raid;
    }
}

}  // namespace
