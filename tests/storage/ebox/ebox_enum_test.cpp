// Host enumeration, the merge of an enclosure's chips into one unit, unit names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebox_fixture.hpp"

namespace {

using eboxtest::ListPtr;

// Tolerates a null pDeviceList and then returns an empty vector, so a unit without disks fails a
// comparison instead of ending the test process. The info pointer itself must not be null.
std::vector<std::string> Devices(const EBOX_HOST_INFO *info)
{
    std::vector<std::string> out;
    for (int i = 0; info->pDeviceList && i < info->pDeviceList->nItem; ++i)
        out.emplace_back(VLIBCSzListGet(info->pDeviceList, i));
    return out;
}

// Starts at handle.pNext, not at the unit's own handle. The merge test still expects host 2 at the
// front of {2, 4, 5, 3}, because the master has a link of its own in the chain besides the head.
std::vector<int> ChainHosts(const EBOX_HOST_INFO *unit)
{
    std::vector<int> out;
    for (const EBOX_HANDLE *chip = unit->handle.pNext; chip; chip = chip->pNext)
        out.push_back(chip->hostNo);
    return out;
}

class EBoxEnum : public eboxtest::EBoxTest {
protected:
    void SetUp() override
    {
        // The base set-up forgets any support answer kept by the process, so it has to run before
        // Support() writes the new one.
        EBoxTest::SetUp();
        Support();
    }
    // The enclosure of the host0-host5 fixture: a ZT2805 master on host2 and three
    // further chips whose "EMID" order differs from their host order.
    void Zt2805()
    {
        // Host 0 has no "deviceid", "EMID" or "Unique" and must not show up as a unit: the
        // enumeration still counts one.
        Host(0, {{"vendorid", "0x1095"}});
        // "EMID" 0 makes this chip the master. The other three share its sata_host of 1, which is
        // enough to attach them without a port_no.
        Chip(2, "0x3726", "0", "ZT2805", "/dev/sdb,/dev/sdc,/dev/sdd", {{"sata_host", "1"}, {"port_no", "1"}});
        // Host 3 carries the highest "EMID", so its disks sdk to sdm must come last although its
        // host number is the second lowest.
        Chip(3, "0x3726", "3", "ZT2805", "/dev/sdk,/dev/sdl,/dev/sdm", {{"sata_host", "1"}});
        Chip(4, "0x3726", "1", "ZT2805", "/dev/sde,/dev/sdf,/dev/sdg", {{"sata_host", "1"}});
        Chip(5, "0x3726", "2", "ZT2805", "/dev/sdh,/dev/sdi,/dev/sdj", {{"sata_host", "1"}});
    }
    // The number checked is the call's return value, not the length of the list: without a master
    // it is 0 while the list still holds hosts. A mismatch doesn't stop the test, so callers
    // assert the pointer before they use it. The returned ListPtr frees the list.
    ListPtr Enum(int expect)
    {
        EBOX_HOST_INFO *list = nullptr;
        EXPECT_EQ(VELMEBoxHostInfoEnum(&list), expect);
        return ListPtr(list);
    }
};

TEST_F(EBoxEnum, MergesTheChipsOfAnEnclosureInEmidOrder)
{
    Zt2805();
    ListPtr list = Enum(1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->pNext, nullptr);
    EXPECT_EQ(list->hostNo, 2);
    EXPECT_EQ(list->unitSeq, 1);
    EXPECT_STREQ(list->szHostPath, "/sys/class/scsi_host/host2/");
    EXPECT_STREQ(list->szDeviceId, "0x3726");
    EXPECT_STREQ(list->szVendorId, "0x1095");
    EXPECT_EQ(Devices(list.get()),
              (std::vector<std::string>{"/dev/sdb", "/dev/sdc", "/dev/sdd", "/dev/sde", "/dev/sdf", "/dev/sdg",
                                        "/dev/sdh", "/dev/sdi", "/dev/sdj", "/dev/sdk", "/dev/sdl", "/dev/sdm"}));
    // "EMID" 0, 1, 2, 3 sit on hosts 2, 4, 5, 3, and the chain follows the "EMID".
    EXPECT_EQ(ChainHosts(list.get()), (std::vector<int>{2, 4, 5, 3}));
    EXPECT_EQ(list->handle.LedDiskStatusControl, VELMEBoxUnitLedDiskStatusControl);
    // Four chips with three disks each, summed over the chain by the unit's own function pointer.
    EXPECT_EQ(list->handle.MaxDiskGet(&list->handle), 12);
}

TEST_F(EBoxEnum, UnitSequenceNumbersUnitsByWholeDiskNames)
{
    Zt2805();
    // The number is the one-based place of the unit's first disk, sdb. In "sdj,sdb" the unit owns
    // both names, yet the answer is 2. In "sdba,sd,,sdb" neither sdba nor sd matches sdb, and the
    // empty item still takes a place, which gives 4. With no match it is 0.
    const struct {
        const char *seq;
        int unitSeq;
        const char *name;
    } cases[] = {{"sdj,sdb", 2, "ZT2805-2"}, {"sdx,sdy", 0, "ZT2805-0"}, {"sdba,sd,,sdb", 4, "ZT2805-4"}};
    for (const auto &c : cases) {
        sb.Write("/tmp/eunitseq", std::string("eunitseq=") + c.seq + "\n");
        ListPtr list = Enum(1);
        ASSERT_TRUE(list) << c.seq;
        EXPECT_EQ(list->unitSeq, c.unitSeq) << c.seq;
        char name[32] = "";
        // The return value is the zero-based place of the disk in the merged list: sdb 0, sdc 1,
        // sdd 2, sde 3, sdf 4.
        EXPECT_EQ(VELMEBoxUnitNameGetByDisk("/dev/sdf", name, sizeof(name)), 4) << c.seq;
        EXPECT_STREQ(name, c.name) << c.seq;
    }
}

TEST_F(EBoxEnum, FurtherChipsAttachBySataHostThenPortNumber)
{
    Chip(2, "0x3726", "0", "ZT2805", "/dev/sdb", {{"sata_host", "1"}, {"port_no", "7"}});
    // Its sata_host 9 differs from the master's 1, so the equal port_no 7 is what attaches it.
    Chip(4, "0x3726", "1", "ZT2805", "/dev/sdc", {{"sata_host", "9"}, {"port_no", "7"}});
    Chip(5, "0x3726", "2", "ZT2805", "/dev/sdd", {{"port_no", "7"}});  // no sata_host: dropped
    // Neither number equals the master's, so this chip and its disk sde stay out of the unit.
    Chip(6, "0x3726", "3", "ZT2805", "/dev/sde", {{"sata_host", "8"}, {"port_no", "8"}});
    ListPtr list = Enum(1);
    ASSERT_TRUE(list);
    EXPECT_EQ(Devices(list.get()), (std::vector<std::string>{"/dev/sdb", "/dev/sdc"}));
    EXPECT_EQ(ChainHosts(list.get()), (std::vector<int>{2, 4}));
}

TEST_F(EBoxEnum, UnitsFollowTheHostWalkOrder)
{
    Chip(2, "0x3726", "0", "ZM705", "/dev/sdb,/dev/sdc");
    Chip(10, "0x9705", "0", "ZT609", "/dev/sdg");
    sb.Write("/tmp/eunitseq", "eunitseq=sdb,sdg\n");
    ListPtr list = Enum(2);
    ASSERT_TRUE(list && list->pNext);
    // Host names are walked in text order, where "host10" comes before "host2". The sequence
    // numbers don't follow that walk: sdg is second in eunitseq, so the first unit in the list has
    // number 2.
    EXPECT_EQ(list->hostNo, 10);
    EXPECT_EQ(list->unitSeq, 2);
    EXPECT_EQ(list->pNext->hostNo, 2);
    EXPECT_EQ(list->pNext->unitSeq, 1);
    char name[32];
    EXPECT_EQ(VELMEBoxUnitNameGetByDisk("/dev/sdc", name, sizeof(name)), 1);
    EXPECT_STREQ(name, "ZM705-1");
    EXPECT_EQ(VELMEBoxUnitNameGetByDisk("/dev/sdg", name, sizeof(name)), 0);
    EXPECT_STREQ(name, "ZT609-2");
}

TEST_F(EBoxEnum, WithoutMasterTheSingleHostsRemain)
{
    Chip(3, "0x3726", "1", "ZT2805", "/dev/sdk", {{"sata_host", "1"}});
    Chip(4, "0x3726", "2", "ZT2805", "/dev/sdl", {{"sata_host", "1"}});
    Host(5, {{"deviceid", "0x3726"}, {"velm_device_list", "/dev/sdm"}});  // keys missing: no host
    // No chip has "EMID" 0, so nothing can be merged and the count is 0, but the two complete
    // hosts are still handed over and have to be freed.
    ListPtr list = Enum(0);
    ASSERT_TRUE(list && list->pNext);
    EXPECT_EQ(list->hostNo, 3);
    EXPECT_EQ(list->pNext->hostNo, 4);
    EXPECT_EQ(list->pNext->pNext, nullptr);
    EXPECT_EQ(list->unitSeq, 1);
    EXPECT_EQ(Devices(list->pNext), (std::vector<std::string>{"/dev/sdl"}));
    // An unmerged host has no chain of chips behind its handle.
    EXPECT_EQ(list->handle.pNext, nullptr);
}

TEST_F(EBoxEnum, HostLoadingReadsKeysAndDeepSleep)
{
    // Both chips have "EMID" 0, so each is a master and forms a unit of its own, even with the
    // same model code.
    Chip(7, "0x9705", "0", "ZT2808", "/dev/sdb,/dev/sdc", {{"deepsleep_support", "yes"}});
    Chip(8, "0x9705", "0", "ZT2808", "/dev/sdd", {{"deepsleep_support", "no"}});
    ListPtr list = Enum(2);
    ASSERT_TRUE(list && list->pNext);
    EXPECT_EQ(list->deepSleep, 1);
    EXPECT_EQ(list->pNext->deepSleep, 0);
    EXPECT_EQ(VELMEBoxHostInfoIsPowerOn(list.get()), 1);  // unreadable state counts as on
    char vendor[32];
    EXPECT_EQ(VELMEBoxHostInfoVendorIdGet(list.get(), vendor, sizeof(vendor)), 1);
    EXPECT_STREQ(vendor, "0x1095");
    // A buffer size of zero is refused with 0, the failure value of this reader, while a null list
    // pointer to the enumeration below gives -1.
    EXPECT_EQ(VELMEBoxHostInfoVendorIdGet(list.get(), vendor, 0), 0);
    EXPECT_EQ(VELMEBoxHostInfoIsPowerOn(nullptr), 0);
    EXPECT_EQ(VELMEBoxHostInfoEnum(nullptr), -1);
}

TEST_F(EBoxEnum, UnitNameOfDisk)
{
    Chip(2, "0x3726", "0", "ZZ1", "/dev/sdb");  // a code outside the model table
    char name[32] = "keep";
    EXPECT_EQ(VELMEBoxUnitNameGetByDisk("/dev/sdb", name, sizeof(name)), 0);
    EXPECT_STREQ(name, "Unknown-1");
    // "Unknown-1" needs ten bytes with its terminator. The five-byte buffer is refused and keeps
    // its old text, so a name is never handed over cut.
    char small[5] = "keep";
    EXPECT_EQ(VELMEBoxUnitNameGetByDisk("/dev/sdb", small, sizeof(small)), -1);
    EXPECT_STREQ(small, "keep");
    EXPECT_EQ(VELMEBoxUnitNameGetByDisk("/dev/sdbb", name, sizeof(name)), -1);
    EXPECT_EQ(VELMEBoxUnitNameGetByDisk("sdb", name, sizeof(name)), -1);  // device paths only
    EXPECT_EQ(VELMEBoxUnitNameGetByDisk(nullptr, name, sizeof(name)), -1);
    // The earlier calls have kept a yes for the process, so it must be reset before the answer "3"
    // can count. The lookup then fails although the host node still lists sdb.
    velm::EBoxSupportReset();
    Support("3");
    EXPECT_EQ(VELMEBoxUnitNameGetByDisk("/dev/sdb", name, sizeof(name)), -1);
}

}  // namespace
