// Port classification by the model's masks, the listings by port type and the
// expansion-unit disk listing.
#include <gtest/gtest.h>

#include <string>

#include "../ebox/ebox_fixture.hpp"
#include "velm/extdisk.h"
#include "velm/storage_err.h"

namespace {

// These tests never call Support(), so classifying and listing unit disks has to work from the
// host nodes alone, without a yes from the board.
class ExtDiskPort : public eboxtest::EBoxTest {
protected:
    void SetUp() override
    {
        // Bit n of a mask stands for the nth letter, with a as 0. So 0xb, bits 0, 1 and 3, covers
        // sda, sdb and sdd, and the "6" without a prefix covers sdb and sdc. 0x30008 covers sdd,
        // sdq and sdr, and 0x10 covers sde.
        EBoxTest::SetUp();
        // sda internal; sdb eSATA and internal; sdc eSATA; sdd internal and USB; sde cache;
        // sdq USB; sdz no mask.
        sb.Write("/etc.defaults/velminfo.conf",
                 "internalportcfg=\"0xb\"\nesataportcfg=\"6\"\nusbportcfg=\"0x30008\"\ncacheportcfg=\"0x10\"\n");
        Host(0, {{"vendorid", "x"}});
        // sdc is also in the eSATA mask, so its type shows that the unit listing wins. sdba begins
        // like sdb and catches a comparison that stops too early.
        Host(3, {{"velm_device_list", "/dev/sdc,/dev/sdba"}});
    }
};

TEST_F(ExtDiskPort, ClassifiesByMaskOrderAndUnitListing)
{
    // Where two masks overlap, eSATA wins over internal for sdb, and internal wins over USB for
    // sdd. A leading "/dev/" and a partition number don't matter: "/dev/sdc3" is judged as sdc.
    const struct {
        const char *name;
        int type;
    } cases[] = {
        {"/dev/sdc3", DISK_PORT_TYPE_EUNIT},  {"sdc", DISK_PORT_TYPE_EUNIT},
        {"sdba", DISK_PORT_TYPE_EUNIT},       {"sdb", DISK_PORT_TYPE_ESATA},  // sdba is not sdb
        {"sda1", DISK_PORT_TYPE_INTERNAL},    {"/dev/sdd", DISK_PORT_TYPE_INTERNAL},
        {"/dev/sdq", DISK_PORT_TYPE_USB},     {"sde2", DISK_PORT_TYPE_CACHE},
        {"sdz", DISK_PORT_TYPE_SD_OTHER},     {"/dev/sdA", DISK_PORT_TYPE_SD_OTHER},
        {"velmboot2", DISK_PORT_TYPE_VELMBOOT}, {"isda", DISK_PORT_TYPE_ISD},
        {"hda", DISK_PORT_TYPE_UNKNOWN},      {"/dev/sdabcdefghijklmnopqrstuvwxyzab", DISK_PORT_TYPE_UNKNOWN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VELMExternalDiskPortCheck(c.name), c.type) << c.name;
    velmtest::LogCapture log;
    EXPECT_EQ(VELMExternalDiskPortCheck(nullptr), DISK_PORT_TYPE_UNKNOWN);
    EXPECT_TRUE(log.Contains("device path should not be NULL"));
    EXPECT_EQ(VELMExternalDiskPortCheck("hda"), DISK_PORT_TYPE_UNKNOWN);
    EXPECT_TRUE(log.Contains("expected sdx or /dev/sdx, not hda, not match any port type"));
}

TEST_F(ExtDiskPort, EsataDiskWithoutUnitHostIsEsata)
{
    // With the listing emptied, only bit 2 of the eSATA mask is left to classify sdc.
    sb.Write(HostPath(3) + "velm_pm_info", "velm_device_list=\n");
    EXPECT_EQ(VELMExternalDiskPortCheck("/dev/sdc3"), DISK_PORT_TYPE_ESATA);
}

TEST_F(ExtDiskPort, MasksAreKeptWhileTheUsbMaskIsSet)
{
    // This first call loads the masks. The file is changed only afterwards, which is what makes
    // the next check prove that they are kept.
    EXPECT_EQ(VELMExternalDiskPortCheck("sdz"), DISK_PORT_TYPE_SD_OTHER);
    // 0x2000000 is bit 25, the letter z, so sdz becomes a USB disk as soon as this mask is read.
    sb.Write("/etc.defaults/velminfo.conf", "usbportcfg=\"0x2000000\"\n");
    EXPECT_EQ(VELMExternalDiskPortCheck("sdz"), DISK_PORT_TYPE_SD_OTHER);  // kept
    velm::ExtDiskPortMasksReset();
    EXPECT_EQ(VELMExternalDiskPortCheck("sdz"), DISK_PORT_TYPE_USB);
    // A zero USB mask counts as not loaded: the keys are read again.
    velm::ExtDiskPortMasksReset();
    sb.Write("/etc.defaults/velminfo.conf", "usbportcfg=\"0\"\n");
    EXPECT_EQ(VELMExternalDiskPortCheck("sdz"), DISK_PORT_TYPE_SD_OTHER);
    // No reset comes before this change. The new value is seen only because the zero mask of the
    // previous call didn't count as loaded.
    sb.Write("/etc.defaults/velminfo.conf", "usbportcfg=\"0x2000000\"\n");
    EXPECT_EQ(VELMExternalDiskPortCheck("sdz"), DISK_PORT_TYPE_USB);
}

TEST_F(ExtDiskPort, WithoutUsbMaskOnlyTheBootDeviceIsKnown)
{
    // The internal mask covers sda, yet sda stays unknown: without usbportcfg the check gives up
    // before using the other masks. The boot device is recognised without them, but isda is not.
    sb.Write("/etc.defaults/velminfo.conf", "internalportcfg=\"0x1\"\n");
    velmtest::LogCapture log;
    EXPECT_EQ(VELMExternalDiskPortCheck("velmboot2"), DISK_PORT_TYPE_VELMBOOT);
    EXPECT_EQ(VELMExternalDiskPortCheck("isda"), DISK_PORT_TYPE_UNKNOWN);
    EXPECT_EQ(VELMExternalDiskPortCheck("sda"), DISK_PORT_TYPE_UNKNOWN);
    EXPECT_TRUE(log.Contains("Get usbportcfg key from /etc.defaults/velminfo.conf Error"));
}

TEST_F(ExtDiskPort, ListsPresentDisksOfOneType)
{
    // Created out of order on purpose of the check below, which expects "sda sdd " in name order.
    // sde is in the cache mask but gets no entry here, so the cache listing succeeds and is empty;
    // sdba is missing from the unit listing for the same reason.
    for (const char *d : {"sdd", "sda", "sdc", "sdb", "sdq", "isda"})
        sb.Mkdir(std::string("/sys/block/") + d);
    const struct {
        int type;
        std::string text;
    } cases[] = {{DISK_PORT_TYPE_INTERNAL, "sda sdd "}, {DISK_PORT_TYPE_ESATA, "sdb "},
                 {DISK_PORT_TYPE_EUNIT, "sdc "},       {DISK_PORT_TYPE_USB, "sdq "},
                 {DISK_PORT_TYPE_ISD, "isda "},        {DISK_PORT_TYPE_CACHE, ""}};
    for (const auto &c : cases) {
        // The caller allocates the list and passes its address, and frees it through the same
        // variable after the call. A null list is refused, as the argument test shows.
        PVLIB_SZLIST list = VLIBCSzListAlloc(512);
        ASSERT_EQ(VELMExternalDiskPortEnum(c.type, &list), 0) << c.type;
        std::string joined;
        for (int i = 0; i < list->nItem; ++i)
            joined += std::string(VLIBCSzListGet(list, i)) + " ";
        EXPECT_EQ(joined, c.text) << c.type;
        VLIBCSzListFree(list);
        char buf[64];
        ASSERT_EQ(VELMExternalDiskPortEnumSimple(c.type, buf, sizeof(buf)), 0) << c.type;
        // The text form puts a space after each name, the last one included.
        EXPECT_EQ(std::string(buf), c.text) << c.type;
    }
}

TEST_F(ExtDiskPort, TextListingNeverCutsAName)
{
    sb.Mkdir("/sys/block/sda");
    sb.Mkdir("/sys/block/sdd");
    // "sda sdd " has eight characters and needs a ninth byte for the terminator. With 8 bytes the
    // call fails but keeps the whole names that fitted; with 9 it just succeeds.
    char buf[8];
    EXPECT_EQ(VELMExternalDiskPortEnumSimple(DISK_PORT_TYPE_INTERNAL, buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_LIST_FULL);
    EXPECT_STREQ(buf, "sda ");
    char exact[9];
    EXPECT_EQ(VELMExternalDiskPortEnumSimple(DISK_PORT_TYPE_INTERNAL, exact, sizeof(exact)), 0);
    EXPECT_STREQ(exact, "sda sdd ");
}

TEST_F(ExtDiskPort, ListingArgumentsAndAbsentDevices)
{
    char buf[16] = "keep";
    // An absent boot device is a success that leaves the buffer as it was, so a caller has to set
    // the buffer before the call to recognise this case.
    EXPECT_EQ(VELMExternalDiskPortEnumSimple(DISK_PORT_TYPE_VELMBOOT, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "keep");
    sb.Mkdir("/sys/block/velmboot");
    EXPECT_EQ(VELMExternalDiskPortEnumSimple(DISK_PORT_TYPE_VELMBOOT, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "velmboot ");
    velmtest::LogCapture log;
    EXPECT_EQ(VELMExternalDiskPortEnumSimple(9, buf, sizeof(buf)), -1);
    EXPECT_TRUE(log.Contains("disk port type doesn't exist"));
    EXPECT_EQ(VELMExternalDiskPortEnumSimple(1, nullptr, 4), -1);
    // Type 0 is refused even with a usable buffer.
    EXPECT_EQ(VELMExternalDiskPortEnumSimple(0, buf, sizeof(buf)), -1);
    EXPECT_TRUE(log.Contains("return buf can not be NULL"));
    PVLIB_SZLIST none = nullptr;
    EXPECT_EQ(VELMExternalDiskPortEnum(1, &none), -1);
    EXPECT_EQ(VELMExternalDiskPortEnum(1, nullptr), -1);
    EXPECT_TRUE(log.Contains("device name list can not be NULL"));
}

TEST_F(ExtDiskPort, UnitListingTakesDeviceItemsInHostOrder)
{
    // "sdc" lacks "/dev/", which ends this host's items after sdb. The sdc in the result comes
    // from host 3.
    Host(10, {{"velm_device_list", "/dev/sdb,sdc"}});
    // "/dev/sdy1" still gives sdy, but the digit left over ends the items there, so sdz is not
    // listed.
    Host(2, {{"velm_device_list", "/dev/sdx,/dev/sdy1,/dev/sdz"}});
    char buf[64];
    ASSERT_EQ(VELMExternalDiskPortEnumEunit(0, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "sdb sdx sdy sdc sdba ");  // host10, host2, host3; items end at a bad one
    sb.Write("/dev/sdx", "");
    sb.Write("/dev/sdc", "");
    // With 1 as the first argument only disks whose device node can be opened are listed. Of the
    // five names just sdx and sdc have one, and they keep the host order.
    ASSERT_EQ(VELMExternalDiskPortEnumEunit(1, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "sdx sdc ");
}

TEST_F(ExtDiskPort, UnitListingFailures)
{
    // The first name, "sdc " with its terminator, already needs five bytes.
    char small[4];
    EXPECT_EQ(VELMExternalDiskPortEnumEunit(0, small, sizeof(small)), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_LIST_FULL);
    EXPECT_EQ(VELMExternalDiskPortEnumEunit(0, nullptr, 4), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    char buf[64];
    // Finding no disk that opens is a failure here, unlike an empty listing by port type. The
    // buffer is still set to an empty string, although it was never initialised.
    EXPECT_EQ(VELMExternalDiskPortEnumEunit(1, buf, sizeof(buf)), -1);  // no device opens
    EXPECT_STREQ(buf, "");
}

}  // namespace
