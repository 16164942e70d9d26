// USB devices: the hot-plug tables, the kernel's device list with the name map, card
// readers and backup disks, all in the sandbox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "usb_fixture.hpp"
#include "velm/fs.h"
#include "velm/usb.h"
#include "vlib/error.h"

using velmtest::BackupDiskImage;
using velmtest::Sandbox;

namespace {

// Supplies one hot-plug table for USB and one for eSATA; Names reads them with a size query and a
// filling call that have to agree.
class UsbEnum : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last two numbers are bus and device, so lp0=1/2/4 is device 4 on bus 2. The blanks
        // around the equals sign of usb1 must not become part of its name.
        sb.Write("/tmp/usbtab", "sdq=1/1/2\nsdr=1/1/3\nlp0=1/2/4\nip1=1/2/5\nusb1 = 1/3/6\nx=1/1/9\n");
        sb.Write("/tmp/satatab", "sds=\"1\"\nhda=2\n");
        // A disk needs its node to be listed, so sdr drops out. lp0 and ip1 have no node either
        // and are still expected: the check does not apply to them.
        for (const char *dev : {"/dev/sdq", "/dev/usb1", "/dev/sds"})
            sb.Write(dev, "");
        VLIBCErrSet(0);
    }
    /* The names of a two-call enumeration: size first, then a buffer of that size. */
    std::set<std::string> Names(int kinds)
    {
        int needed = -1;
        int n = VELMUSBDevEnum(kinds, nullptr, 0, &needed);
        EXPECT_GE(n, 0);
        // The spare byte keeps data() non-null when needed is 0. The second call is told needed
        // without it, so the size from the query has to be enough by itself.
        std::vector<char> buf((size_t)needed + 1);
        int needed2 = -1;
        EXPECT_EQ(VELMUSBDevEnum(kinds, (char **)buf.data(), needed, &needed2), n);
        EXPECT_EQ(needed2, needed);
        std::set<std::string> names;
        size_t expectNeeded = 0;
        for (int i = 0; i < n; ++i) {
            // The pointers stand at the front of the buffer and their strings lie in the same
            // buffer, so the names end with buf; the set keeps copies.
            const char *name = ((char **)buf.data())[i];
            EXPECT_GE(name, buf.data());
            EXPECT_LT(name, buf.data() + needed);
            names.insert(name);
            expectNeeded += strlen(name) + 1 + sizeof(char *);
        }
        EXPECT_EQ((size_t)needed, expectNeeded);
        return names;
    }
    Sandbox sb;
};

TEST_F(UsbEnum, KindsSelectTablesAndNames)
{
    using S = std::set<std::string>;
    EXPECT_EQ(Names(USB_DEV_DISK), (S{"sdq", "usb1"}));  // sdr has no device node
    EXPECT_EQ(Names(USB_DEV_PRINTER), (S{"lp0"}));
    EXPECT_EQ(Names(USB_DEV_IP | USB_DEV_PRINTER), (S{"lp0", "ip1"}));
    EXPECT_EQ(Names(USB_DEV_ESATA), (S{"sds"}));
    EXPECT_EQ(Names(USB_DEV_DISK | USB_DEV_ESATA), (S{"sds"}));  // the eSATA table alone
}

TEST_F(UsbEnum, SmallBufferMissingTablesAndBadArguments)
{
    int needed = 0;
    // Each name costs its pointer and its bytes: one byte short of sdq and usb1 both.
    const size_t both = 2 * sizeof(char *) + sizeof("sdq") + sizeof("usb1");
    // Elements of pointer type keep the array at the front aligned. With 8-byte pointers both is
    // 16 + 4 + 5 = 25, and 25 / 8 + 1 gives 4 elements, or 32 bytes.
    std::vector<char *> buf(both / sizeof(char *) + 1);
    EXPECT_EQ(VELMUSBDevEnum(USB_DEV_DISK, buf.data(), (int)both - 1, &needed), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    EXPECT_EQ(VELMUSBDevEnum(USB_DEV_DISK, buf.data(), (int)both, &needed), 2);
    EXPECT_EQ(needed, (int)both);
    EXPECT_EQ(VELMUSBDevEnum(USB_DEV_OTHER, nullptr, 0, &needed), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // A null buffer is a size query when its size is 0 and an error when it is 8; the needed
    // pointer is required even for a query.
    EXPECT_EQ(VELMUSBDevEnum(USB_DEV_DISK, nullptr, 8, &needed), -1);
    EXPECT_EQ(VELMUSBDevEnum(USB_DEV_DISK, nullptr, 0, nullptr), -1);
    unlink(sb.Path("/tmp/usbtab").c_str());
    unlink(sb.Path("/tmp/satatab").c_str());
    // The 7 has to be replaced by 0: absent tables are an empty answer, not a failure.
    needed = 7;
    EXPECT_EQ(VELMUSBDevEnum(USB_DEV_DISK | USB_DEV_ESATA, nullptr, 0, &needed), 0);
    EXPECT_EQ(needed, 0);
}

TEST_F(UsbEnum, BusAndDeviceNumbers)
{
    // Bus and device are the two numbers after the first slash, whatever stands before it:
    // d=usb/2/15 gives 2 and 15, while b=7 has no slash and c=/12 has one number too few.
    sb.Write("/tmp/usbtab", "a=1/3/7\nb=7\nc=/12\nd=usb/2/15\n");
    struct Case {
        const char *name;
        int result, bus, dev;
    } cases[] = {{"a", 0, 3, 7}, {"b", -1, -9, -9}, {"c", -1, -9, -9}, {"d", 0, 2, 15}, {"zz", -1, -9, -9}};
    for (const Case &c : cases) {
        // The -9 shows that a failed lookup leaves both outputs as the caller set them.
        int bus = -9;
        int dev = -9;
        EXPECT_EQ(VELMUSBIGetNumByName(c.name, &bus, &dev), c.result) << c.name;
        EXPECT_EQ(bus, c.bus) << c.name;
        EXPECT_EQ(dev, c.dev) << c.name;
    }
    int x;
    EXPECT_EQ(VELMUSBIGetNumByName(nullptr, &x, &x), -1);
}

// Three devices: a root hub (bus 1, device 1), a stick with two interfaces (bus 1, device 3) and a
// printer (bus 2, device 4) with neither interface line nor serial. The text stops after the
// printer's last line, so the end of input has to complete that record.
constexpr const char *kDevices =
    "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh= 4\n"
    "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=01 MxPS=64 #Cfgs=  1\n"
    "P:  Vendor=1d6b ProdID=0002 Rev= 3.10\n"
    "S:  Manufacturer=Linux 3.10 ehci_hcd\n"
    "S:  Product=EHCI Host Controller\n"
    "S:  SerialNumber=0000:00:1d.0\n"
    "C:* #Ifs= 1 Cfg#= 1 Atr=e0 MxPwr=  0mA\n"
    "I:* If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=00 Driver=hub\n"
    "\n"
    "T:  Bus=01 Lev=01 Prnt=01 Port=02 Cnt=01 Dev#=  3 Spd=1.5  MxCh= 0\n"
    "P:  Vendor=0781 ProdID=9999 Rev= 1.26\n"
    "S:  Manufacturer=Own Maker\n"
    "S:  Product=Own Stick\n"
    "S:  SerialNumber=4C53000\n"
    "C:* #Ifs= 2 Cfg#= 1 Atr=80 MxPwr=200mA\n"
    "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n"
    "I:  If#= 1 Alt= 0 #EPs= 2 Cls=03(HID  ) Sub=01 Prot=50 Driver=usbhid\n"
    "\n"
    "T:  Bus=02 Lev=01 Prnt=01 Port=01 Cnt=01 Dev#=  4 Spd=12   MxCh= 0\n"
    "P:  Vendor=04a9 ProdID=1746 Rev= 1.00\n"
    "S:  Product=Printer X\n"
    "C:* #Ifs= 1 Cfg#= 1 Atr=c0 MxPwr=  2mA\n";

// A lookup goes from the name through /tmp/usbtab to bus and device number, then to that device's
// record in the kernel's list, and from its vendor and product IDs to the names in the map.
class UsbInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Write("/tmp/usbtab", "usb0=1/1/1\nsdq=1/1/3\nlp0=1/2/4\nsdz=1/5/9\n");
        sb.Write("/proc/bus/usb/devices", kDevices);
        // Vendor lines start at the margin; the tabbed product lines below belong to the vendor
        // above them. 1D6B and 04A9 are lower case in the device list, so letter case must not
        // matter. 0bda is last and has no products, for searches that run into the end of the map.
        sb.Write("/usr/velm/etc.defaults/usb.map", "# comment\n"
                                                   "1D6B  Linux Foundation\n"
                                                   "\t0002  2.0 root hub\n"
                                                   "0781  SanDisk Corp.\n"
                                                   "\t5567  Cruzer Blade\n"
                                                   "04A9  Canon, Inc.\n"
                                                   "\t1746  PIXMA MP480\n"
                                                   "0bda  Realtek\n");
        VLIBCErrSet(0);
    }
    Sandbox sb;
};

TEST_F(UsbInfo, DevicesOfTheListWithNamesFromTheMap)
{
    USB_DEV_INFO info;
    ASSERT_EQ(VELMUSBDevGetInfo("sdq", &info), 0);
    EXPECT_EQ(info.kind, USB_DEV_DISK);
    EXPECT_EQ(info.bus, 1);
    EXPECT_EQ(info.level, 1);
    EXPECT_EQ(info.port, 2);
    EXPECT_EQ(info.devNum, 3);
    // Spd=1.5 loses its fraction.
    EXPECT_EQ(info.speed, 1);
    // Class, subclass and driver come from the first interface line; the second, class 3 with
    // usbhid, must not replace them.
    EXPECT_EQ(info.devClass, 8);
    EXPECT_EQ(info.subClass, 6);
    EXPECT_EQ(info.vendorId, 0x781);
    EXPECT_EQ(info.productId, 0x9999);
    EXPECT_EQ(info.numInterfaces, 2);
    EXPECT_STREQ(info.szDriver, "usb-storage");
    EXPECT_STREQ(info.szManufacturer, "SanDisk Corp.");  // vendor from the map
    EXPECT_STREQ(info.szProduct, "Own Stick");          // product not in the map
    EXPECT_STREQ(info.szSerial, "4C53000");
    EXPECT_STREQ(info.szIdentity, "0781:9999:4C53000");

    // The map does have 1d6b and 0002, so the list's own strings here show that it was passed
    // over.
    ASSERT_EQ(VELMUSBDevGetInfo("usb0", &info), 0);  // root hub: the map is not asked
    EXPECT_STREQ(info.szManufacturer, "Linux 3.10 ehci_hcd");
    EXPECT_STREQ(info.szProduct, "EHCI Host Controller");
    EXPECT_EQ(info.speed, 480);

    // The same info is filled again, so class 0 and the empty identity also show that nothing of
    // the earlier devices stays in it.
    ASSERT_EQ(VELMUSBDevGetInfo("lp0", &info), 0);  // last device, no interface line
    EXPECT_EQ(info.kind, USB_DEV_PRINTER);
    EXPECT_EQ(info.devClass, 0);
    EXPECT_STREQ(info.szManufacturer, "Canon, Inc.");
    EXPECT_STREQ(info.szProduct, "PIXMA MP480");
    EXPECT_STREQ(info.szIdentity, "");  // no serial
}

// Each device's record starts at its T: line: a device without an interface line hands
// nothing to the next one and is itself found when the next one starts; a line is read
// whole, however long, so text inside it never starts a device.
TEST_F(UsbInfo, EachDeviceIsARecordOfWholeLines)
{
    // "S:  Product=" is 12 characters, and 12 + 1011 = 1023: a reader taking pieces of 1024 bytes,
    // terminator included, would start its second piece at the inner T: and see device 9 on bus 7.
    const std::string longProduct = std::string(1011, 'x') + "T:  Bus=07 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  9";
    // sds asks for that false device, and sdu for bus 0, device 0, which a record still full of
    // zeros would match.
    sb.Write("/tmp/usbtab", "lp1=1/3/5\nsdr=1/3/6\nsds=1/7/9\nsdt=1/3/7\nsdu=1/0/0\n");
    sb.Write("/proc/bus/usb/devices",
             "T:  Bus=03 Lev=01 Prnt=01 Port=01 Cnt=01 Dev#=  5 Spd=12   MxCh= 0\n"
             "P:  Vendor=04a9 ProdID=1746 Rev= 1.00\n"
             "S:  Manufacturer=First Maker\n"
             "S:  Product=First Printer\n"
             "S:  SerialNumber=P-1\n"
             "\n"
             "T:  Bus=03 Lev=01 Prnt=01 Port=02 Cnt=02 Dev#=  6 Spd=480  MxCh= 0\n"
             "P:  Vendor=0bda ProdID=0129 Rev= 1.00\n"
             "C:* #Ifs= 1 Cfg#= 1 Atr=80 MxPwr=500mA\n"
             "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n"
             "I:  If#= 1 Alt= 0 #EPs= 1 Cls=03(HID  ) Sub=01 Prot=01 Driver=usbhid\n"
             "\n"
             "T:  Bus=03 Lev=01 Prnt=01 Port=03 Cnt=03 Dev#=  7 Spd=480  MxCh= 0\n"
             "P:  Vendor=0bda ProdID=0130 Rev= 1.00\n"
             "S:  Product=" + longProduct + " Spd=480  MxCh= 0\n"
             "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n");
    USB_DEV_INFO info;
    // The record before this one has a product and a serial; the empty strings show that neither
    // was carried over.
    ASSERT_EQ(VELMUSBDevGetInfo("sdr", &info), 0);
    EXPECT_STREQ(info.szManufacturer, "Realtek");  // from the map
    EXPECT_STREQ(info.szProduct, "");
    EXPECT_STREQ(info.szSerial, "");
    EXPECT_STREQ(info.szIdentity, "");
    ASSERT_EQ(VELMUSBDevGetInfo("lp1", &info), 0);  // no interface line, another device after it
    EXPECT_EQ(info.port, 1);
    EXPECT_EQ(info.devClass, 0);
    EXPECT_STREQ(info.szManufacturer, "Canon, Inc.");
    EXPECT_STREQ(info.szSerial, "P-1");
    EXPECT_STREQ(info.szIdentity, "04a9:1746:P-1");
    EXPECT_EQ(VELMUSBDevGetInfo("sds", &info), -1);  // a text, not a device
    ASSERT_EQ(VELMUSBDevGetInfo("sdt", &info), 0);
    EXPECT_EQ(info.productId, 0x130);
    // The name is cut to leave room for the terminator, and the interface line after the long one
    // still counts.
    EXPECT_EQ(std::string(info.szProduct), longProduct.substr(0, sizeof(info.szProduct) - 1));
    EXPECT_STREQ(info.szDriver, "usb-storage");
    EXPECT_EQ(VELMUSBDevGetInfo("sdu", &info), -1);  // numbers of no device line
    std::string list = sb.Read("/proc/bus/usb/devices");
    // With a real device at 0/0 the same name is found, so the failure above came from the absent
    // record and not from the zeros.
    sb.Write("/proc/bus/usb/devices", list + "\nT:  Bus=00 Lev=00 Prnt=00 Port=04 Cnt=00 Dev#=  0 Spd=480  MxCh= 0\n"
                                             "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=uas\n");
    ASSERT_EQ(VELMUSBDevGetInfo("sdu", &info), 0);
    EXPECT_EQ(info.port, 4);
    EXPECT_STREQ(info.szDriver, "uas");
}

TEST_F(UsbInfo, DevicesThatCannotBeDescribed)
{
    USB_DEV_INFO info;
    EXPECT_EQ(VELMUSBDevGetInfo("sdz", &info), -1);  // not in the list
    // This name has no line in usbtab, unlike sdz, which has one but no matching device.
    EXPECT_EQ(VELMUSBDevGetInfo("nope", &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMUSBDevGetInfo(nullptr, &info), -1);
    EXPECT_EQ(VELMUSBDevGetInfo("../sdq", &info), -1);
    unlink(sb.Path("/proc/bus/usb/devices").c_str());
    EXPECT_EQ(VELMUSBDevGetInfo("sdq", &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
}

TEST_F(UsbInfo, NameMapLookUp)
{
    // Seven characters and the terminator fit in vendor: Realtek exactly, while Canon, Inc. is cut
    // after its blank. The starting v and p reveal an output left untouched.
    char vendor[8] = "v";
    char product[64] = "p";
    // The last vendor of the map: its name is taken, the end of the map is no product.
    EXPECT_EQ(VELMUSBDevLookup(0x0bda, vendor, sizeof(vendor), 0x1, product, sizeof(product)), -1);
    EXPECT_STREQ(vendor, "Realtek");
    EXPECT_STREQ(product, "p");
    // The product is missing as it was for 0bda, yet this returns 0 because a further vendor line
    // ended the search instead of the end of the map. The vendor name is filled in both cases, so
    // -1 does not mean unchanged outputs.
    EXPECT_EQ(VELMUSBDevLookup(0x04a9, vendor, sizeof(vendor), 0x2, product, sizeof(product)), 0);
    EXPECT_STREQ(vendor, "Canon, ");
    EXPECT_STREQ(product, "p");  // the next vendor line ends the vendor's products
    EXPECT_EQ(VELMUSBDevLookup(0x0781, vendor, sizeof(vendor), 0x5567, product, sizeof(product)), 0);
    EXPECT_STREQ(vendor, "SanDisk");  // cut to the buffer
    EXPECT_STREQ(product, "Cruzer Blade");
    EXPECT_EQ(VELMUSBDevLookup(0x1234, vendor, sizeof(vendor), 1, product, sizeof(product)), -1);
    EXPECT_EQ(VELMUSBDevLookup(0x0781, vendor, 0, 1, product, sizeof(product)), -1);
    EXPECT_EQ(VELMUSBDevLookup(0x0781, vendor, sizeof(vendor), 1, nullptr, 4), -1);
    unlink(sb.Path("/usr/velm/etc.defaults/usb.map").c_str());
    EXPECT_EQ(VELMUSBDevLookup(0x0781, vendor, sizeof(vendor), 1, product, sizeof(product)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
}

TEST(UsbCardReader, FlagFileOrPlaceBelowTheReader)
{
    Sandbox sb;
    // The content of the flag file decides, not its presence: sdr has the file with 0 and is no
    // card reader.
    sb.Write("/sys/block/sdq/device/velm_cardreader", "1\n");
    sb.Write("/sys/block/sdr/device/velm_cardreader", "0\n");
    sb.Mkdir("/sys/devices/usb1/1-1/host3");
    sb.Mkdir("/sys/devices/usb1/1-10/host4");
    sb.Mkdir("/sys/block");
    sb.Mkdir("/sys/block/sds");
    sb.Mkdir("/sys/block/sdt");
    // The place in /tmp/cardreader is written without /sys. The link of sds leads to
    // /devices/usb1/1-1/host3, below that place; the link of sdt leads below 1-10, which merely
    // begins with the same text.
    ASSERT_EQ(symlink(sb.Path("/sys/devices/usb1/1-1/host3").c_str(), sb.Path("/sys/block/sds/device").c_str()), 0);
    ASSERT_EQ(symlink(sb.Path("/sys/devices/usb1/1-10/host4").c_str(), sb.Path("/sys/block/sdt/device").c_str()),
              0);
    sb.Write("/tmp/cardreader", "/devices/usb1/1-1\n");
    EXPECT_EQ(VELMUSBIsCardReader("sdq"), 1);
    EXPECT_EQ(VELMUSBIsCardReader("sdr"), 0);
    EXPECT_EQ(VELMUSBIsCardReader("sds"), 1);
    EXPECT_EQ(VELMUSBIsCardReader("sdt"), 0);  // 1-1 does not claim 1-10
    EXPECT_EQ(VELMUSBIsCardReader("sdu"), 0);
    EXPECT_EQ(VELMUSBIsCardReader(nullptr), 0);
    // Dropping the last character without looking would turn 1-1 into 1-, and sds would no longer
    // lie below it.
    sb.Write("/tmp/cardreader", "/devices/usb1/1-1");  // no line end: nothing is cut
    EXPECT_EQ(VELMUSBIsCardReader("sds"), 1);
    EXPECT_EQ(VELMUSBIsCardReader("sdt"), 0);
}

TEST(UsbBackupDisk, PartitionTableAndSignature)
{
    Sandbox sb;
    // The image fields are type, start, DOS signature and backup signature. Type 0x83 stands for
    // the default file system, ReiserFS while no defaultfs is configured; 0x07 and 0x0B name
    // theirs directly.
    struct Case {
        const char *name;
        BackupDiskImage img;
        int result;
        int fsCode;
    } cases[] = {
        {"linux", {0x83, 16065, true, true}, 0, FS_TYPE_REISERFS},
        {"ntfs", {0x07, 16065, true, true}, 0, FS_TYPE_NTFS},
        {"fat", {0x0B, 16065, true, true}, 0, FS_TYPE_VFAT},
        {"start2048", {0x83, 2048, true, true}, -1, -9},
        {"nosignature", {0x83, 16065, true, false}, -1, FS_TYPE_REISERFS},
        {"nodos", {0x83, 16065, false, true}, -1, -9},
        {"swaptype", {0x82, 16065, true, true}, -1, -9},
    };
    for (const Case &c : cases) {
        velmtest::WriteDiskImage(sb, "/dev/sdq", c.img);
        unsigned char sector[512] = {};
        // A refused partition table leaves the -9. For nosignature the code is already set when
        // the call fails, so callers have to go by the result before they use it.
        int fsCode = -9;
        EXPECT_EQ(VELMUSBBkpIsDevBkpDisk("/dev/sdq", sector, &fsCode), c.result) << c.name;
        EXPECT_EQ(fsCode, c.fsCode) << c.name;
        if (c.result == 0) {
            EXPECT_STREQ((const char *)sector, "U6S5B4B3K2P1M0G") << c.name;
        }
    }
    // The same 0x83 partition now answers ext4, since its file system is taken from this setting.
    sb.Write("/etc.defaults/velminfo.conf", "defaultfs=\"ext4\"\n");
    velmtest::WriteDiskImage(sb, "/dev/sdq", {});
    unsigned char sector[512];
    int fsCode = -9;
    EXPECT_EQ(VELMUSBBkpIsDevBkpDisk("/dev/sdq", sector, &fsCode), 0);
    EXPECT_EQ(fsCode, FS_TYPE_EXT4);
    EXPECT_EQ(VELMUSBBkpIsDevBkpDisk("/dev/sdx", sector, &fsCode), -1);
    EXPECT_EQ(VELMUSBBkpIsDevBkpDisk(nullptr, sector, &fsCode), -1);
}

}  // namespace
