// The mounted-volume lists: internal volumes from the spaces of the sandbox's space map and
// simulated arrays, USB and eSATA volumes from its mount table and hot-plug tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../raid/raid_fixture.hpp"
#include "../usb/usb_fixture.hpp"
#include "planted.hpp"
#include "share_standin.hpp"
#include "velm/fs.h"
#include "velm/space.h"
#include "velm/volume.h"

using velmtest::ShareStandin;

namespace {

// Builds one space entry of the map: Space(5, 3) describes the raid1 array /dev/md5 with uuid
// "u:5", referenced by /volume3.
std::string Space(int md, int vol)
{
    std::string m = "/dev/md" + std::to_string(md);
    std::string v = "/volume" + std::to_string(vol);
    return "<space path=\"" + m + "\" reference=\"" + v + "\" >\n<device>\n<raid path=\"" + m +
           "\" uuid=\"u:" + std::to_string(md) + "\" level=\"raid1\" version=\"1.2\">\n</raid>\n</device>\n"
           "<reference>\n<volume path=\"" + v + "\" dev_path=\"" + m + "\">\n</volume>\n</reference>\n</space>\n";
}

// Fixture with two internal volumes, two USB disks and one eSATA disk. Internal volumes are known
// from the space map even when they are not mounted; the external ones are tied together by port
// masks, hot-plug tables and mount lines, so a disk's name has to agree across these files.
class MountedVolumes : public raidtest::RaidTest {
protected:
    void SetUp() override
    {
        raidtest::RaidTest::SetUp();
        ShareStandin::Reset();
        Healthy(4, 1, {"sda3", "sdb3"});
        Healthy(5, 1, {"sdc3", "sdd3"});
        // The map names /volume3 before /volume2 on purpose: a full list has to be sorted to come
        // out ascending, and a list limited to one entry shows which space was read first.
        sb.Write("/tmp/space/space_mapping.xml", "<?xml version=\"1.0\"?>\n<spaces>\n" + Space(5, 3) + Space(4, 2) +
                                                     "</spaces>\n");
        for (const char *dir : {"/volume2", "/volume3", "/volumeUSB1/usbshare1-1", "/volumeUSB2/usbshare",
                                "/volumeSATA1/satashare"})
            sb.Mkdir(dir);
        sb.Mkdir("/sys/block/sde");
        // 0xf covers sda to sdd, 0x10 is bit 4 for sde, and 0x30000 is bits 16 and 17 for sdq and
        // sdr.
        sb.Write("/etc.defaults/velminfo.conf", "internalportcfg=\"0xf\"\nesataportcfg=\"0x10\"\n"
                                                "usbportcfg=\"0x30000\"\n");
        // The last number of a row matches a Dev# in the device list below: 3 for sdq, 4 for sdr.
        sb.Write("/tmp/usbtab", "sdq=1/1/3\nsdr=1/1/4\n");
        sb.Write("/proc/bus/usb/devices", "T:  Bus=01 Lev=01 Prnt=01 Port=02 Cnt=01 Dev#=  3 Spd=480  MxCh= 0\n"
                                          "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n"
                                          "T:  Bus=01 Lev=01 Prnt=01 Port=03 Cnt=02 Dev#=  4 Spd=480  MxCh= 0\n"
                                          "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n");
        for (const char *dev : {"/dev/sdq", "/dev/sdr", "/dev/sde"})
            sb.Write(dev, std::string(1 << 20, '\0'));
        // The two tables join on the GUID: sdq has G-Q, which is number 1, so its volume is
        // /volumeUSB1; sdr leads to number 2 in the same way.
        sb.Write("/tmp/usbguidtab", "sdq=G-Q\nsdr=G-R\n");
        sb.Write("/usr/velm/etc/usbno_guid.map", "1=G-Q\n2=G-R\n");
        Mounts("rw");
    }
    void TearDown() override
    {
        ShareStandin::Reset();
        raidtest::RaidTest::TearDown();
    }
    // Rewrites the whole mount table, with the options of /volume2 as the one variable. /dev/md5
    // has no line, so /volume3 is a known but unmounted volume, and sdr is read-only in any case.
    void Mounts(const std::string &internalOpts)
    {
        sb.Write("/proc/mounts", "/dev/md4 /volume2 ext4 " + internalOpts + " 0 0\n"
                                 "/dev/sdq1 /volumeUSB1/usbshare1-1 ext4 rw 0 0\n"
                                 "/dev/sdr /volumeUSB2/usbshare vfat ro 0 0\n"
                                 "/dev/sde /volumeSATA1/satashare ext4 rw 0 0\n");
    }
    // Flattens a list to "mount path w" or "mount path -" for writable or not, keeping its order.
    // A null list gives an empty vector; the caller still has to free the list.
    static std::vector<std::string> Names(VELMVOLINFOLIST *p)
    {
        std::vector<std::string> out;
        for (; p; p = p->pNext)
            out.push_back(std::string(p->szMountPath) + (p->writable ? " w" : " -"));
        return out;
    }
};

TEST_F(MountedVolumes, InternalVolumesAscendingWithMountState)
{
    VELMVOLINFOLIST *p = VELMMountVolInfoEnum(0);
    ASSERT_NE(p, nullptr);
    // /volume3 is listed although it is not mounted. Its entry then has no size, the file system
    // type "other" and no write access.
    EXPECT_EQ(Names(p), (std::vector<std::string>{"/volume2 w", "/volume3 -"}));
    EXPECT_EQ(p->volNum, 2);
    EXPECT_EQ(p->volType, VOLUME_TYPE_INTERNAL);
    EXPECT_EQ(p->fsType, FS_TYPE_EXT4);
    EXPECT_STREQ(p->szDevice, "/dev/md4");
    EXPECT_GT(p->ullTotalBytes, 0u);
    EXPECT_EQ(p->container, SPACE_CONTAINER_INTERNAL);
    EXPECT_EQ(p->pNext->mounted, 0);
    EXPECT_EQ(p->pNext->fsType, FS_TYPE_OTHER);
    EXPECT_EQ(p->pNext->ullTotalBytes, 0u);
    // The free function returns null, so a caller can assign the result to its list pointer.
    EXPECT_EQ(VELMMountVolInfoListFree(p), nullptr);
    // The argument limits the number of entries: 1 gives a single node, while 0 above gave both
    // volumes.
    p = VELMMountVolInfoEnum(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pNext, nullptr);
    VELMMountVolInfoListFree(p);

    // Mount options are read anew on each call: rewriting the table is enough to change the
    // answer, with no reset between. "ro" is also found inside a comma-separated list.
    Mounts("ro,relatime");
    EXPECT_EQ(VELMVolumeIsWritable("/volume2/photo"), 0);
    Mounts("rw");
    EXPECT_EQ(VELMVolumeIsWritable("/volume2/photo"), 1);
    // An unmounted volume and a path outside the volumes both answer 0, not -1; the error code
    // below is the one present after the latter.
    EXPECT_EQ(VELMVolumeIsWritable("/volume3/photo"), 0);
    EXPECT_EQ(VELMVolumeIsWritable("/home/x"), 0);
    EXPECT_EQ(VLIBCErrGet(), 0xBE00);
}

TEST_F(MountedVolumes, VolumeOfAPath)
{
    // The path is cut to its volume root, and szDevice names the mounted device, with the
    // partition where there is one (/dev/sdq1, but /dev/sdr). /volume3 still resolves to /dev/md5
    // through the space map. The name "volume2" fails for want of its leading slash.
    struct Case {
        const char *path;
        int result;
        const char *mount;
        int mounted, writable, container;
        const char *device;
    } cases[] = {
        {"/volume2/photo", 0, "/volume2", 1, 1, SPACE_CONTAINER_INTERNAL, "/dev/md4"},
        {"/volume3/x", 0, "/volume3", 0, 0, SPACE_CONTAINER_INTERNAL, "/dev/md5"},
        {"/volumeUSB1/usbshare1-1/dir", 0, "/volumeUSB1/usbshare1-1", 1, 1, 8, "/dev/sdq1"},
        {"/volumeUSB2/usbshare/a", 0, "/volumeUSB2/usbshare", 1, 0, 8, "/dev/sdr"},
        {"/volume7/x", -1, "", 0, 0, 0, ""},
        {"volume2", -1, "", 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        // Zeroed for each case, because the failing rows expect empty fields afterwards.
        VELMVOLINFOLIST node{};
        EXPECT_EQ(VELMMountVolInfoGet(c.path, &node), c.result) << c.path;
        EXPECT_STREQ(node.szMountPath, c.mount) << c.path;
        EXPECT_EQ(node.mounted, c.mounted) << c.path;
        EXPECT_EQ(node.writable, c.writable) << c.path;
        EXPECT_EQ(node.container, c.container) << c.path;
        EXPECT_STREQ(node.szDevice, c.device) << c.path;
        EXPECT_EQ(node.pNext, nullptr) << c.path;
    }
    VELMVOLINFOLIST node{};
    // The loop ended on "volume2", so /volume7 is asked again to check the error code of an
    // unknown volume.
    EXPECT_EQ(VELMMountVolInfoGet("/volume7/x", &node), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0600);
}

TEST_F(MountedVolumes, NoSecondNameOfRootsFileMakesAUsbDiskBusy)
{
    // Root's own file of /tmp that another user named "usbdiskapplying" where hard links are
    // not protected: no maker's record names it, so it says nothing of the disk.
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    for (const std::string &table : sb.List("/tmp"))  // written again as their makers would
        sb.Write("/tmp/" + table, sb.Read("/tmp/" + table));
    // The text is the same as in the write further down, so the two differing results can come
    // only from how the file got there. Here sdq stays writable.
    velmtest::PlantSecondNameOfRootsFile(sb.Path("/tmp/usbdiskapplying"), "sdq=\"fsck\"\n");
    VELMVOLINFOLIST *p = VELMMountVolAllEnum(0, VOLUME_TYPE_USB);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"/volumeUSB2/usbshare -", "/volumeUSB1/usbshare1-1 w"}));
    VELMMountVolInfoListFree(p);
    // Now the table is written in the regular way, its entry counts, and the volume of sdq is
    // reported as not writable.
    sb.Write("/tmp/usbdiskapplying", "sdq=\"fsck\"\n");
    p = VELMMountVolAllEnum(0, VOLUME_TYPE_USB);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"/volumeUSB2/usbshare -", "/volumeUSB1/usbshare1-1 -"}));
    VELMMountVolInfoListFree(p);
}

TEST_F(MountedVolumes, AllKinds)
{
    sb.Write("/tmp/usbdiskapplying", "sdq=\"fsck\"\n");
    sb.Write("/tmp/satatab", "sde=1\n");
    // A type mask of 0 gives the internal volumes alone.
    VELMVOLINFOLIST *p = VELMMountVolAllEnum(0, 0);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"/volume2 w", "/volume3 -"}));
    VELMMountVolInfoListFree(p);

    p = VELMMountVolAllEnum(0, VOLUME_TYPE_USB | VOLUME_TYPE_SATA);
    // eSATA first, then USB last found first.
    EXPECT_EQ(Names(p), (std::vector<std::string>{"/volumeSATA1/satashare w", "/volumeUSB2/usbshare -",
                                                  "/volumeUSB1/usbshare1-1 -"}));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->volType, VOLUME_TYPE_SATA);
    // Nodes of this listing carry the bare disk name "sdq", whereas VELMMountVolInfoGet gives
    // "/dev/sdq1" for the same volume.
    EXPECT_STREQ(p->pNext->pNext->szDevice, "sdq");
    EXPECT_EQ(p->pNext->pNext->volType, VOLUME_TYPE_USB);
    EXPECT_EQ(p->pNext->pNext->volNum, 1);
    VELMMountVolInfoListFree(p);

    // sdq is gone from the table and becomes writable again. sdr remains "-" because its mount
    // line says ro, whatever its state here.
    sb.Write("/tmp/usbdiskapplying", "sdr=\"done\"\n");
    velmtest::WriteDiskImage(sb, "/dev/sde", {});  // an eSATA backup disk is left out
    // In a combined list the external volumes stand before the internal ones.
    p = VELMMountVolAllEnum(0, 15);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"/volumeUSB2/usbshare -", "/volumeUSB1/usbshare1-1 w",
                                                  "/volume2 w", "/volume3 -"}));
    VELMMountVolInfoListFree(p);

    // Clears the recorded calls, so that the empty list checked below speaks for the next call
    // alone.
    ShareStandin::Reset();
    // With a limit of 1 the internal volume uses up the count before external disks are
    // considered. Internal volumes are therefore gathered first, even though a full list shows
    // them last.
    p = VELMMountVolAllEnum(1, 15);
    EXPECT_EQ(Names(p), (std::vector<std::string>{"/volume3 -"}));  // the first space of the map
    EXPECT_TRUE(ShareStandin::Calls().empty());  // no external disk was looked at
    VELMMountVolInfoListFree(p);
}

// A backup disk ends the eSATA step: the eSATA disk after it is not listed.
TEST_F(MountedVolumes, AnESataBackupDiskEndsTheESataStep)
{
    // 0x30 is bits 4 and 5, which makes sdf an eSATA disk next to sde.
    sb.Write("/etc.defaults/velminfo.conf", "internalportcfg=\"0xf\"\nesataportcfg=\"0x30\"\n"
                                            "usbportcfg=\"0x30000\"\n");
    // Needed after changing velminfo.conf, so that the new eSATA mask takes effect and sdf counts.
    velm::ExtDiskPortMasksReset();
    sb.Mkdir("/sys/block/sdf");
    sb.Mkdir("/volumeSATA2/satashare");
    sb.Write("/dev/sdf", std::string(1 << 20, '\0'));
    sb.Write("/tmp/satatab", "sde=1\nsdf=2\n");
    sb.Write("/proc/mounts", "/dev/sde /volumeSATA1/satashare ext4 rw 0 0\n"
                             "/dev/sdf /volumeSATA2/satashare ext4 rw 0 0\n");
    VELMVOLINFOLIST *p = VELMMountVolAllEnum(0, VOLUME_TYPE_SATA);
    // Control run with two ordinary disks: both are listed, the last found first.
    EXPECT_EQ(Names(p), (std::vector<std::string>{"/volumeSATA2/satashare w", "/volumeSATA1/satashare w"}));
    VELMMountVolInfoListFree(p);
    velmtest::WriteDiskImage(sb, "/dev/sde", {});  // sde becomes a backup disk
    p = VELMMountVolAllEnum(0, VOLUME_TYPE_SATA);
    // sdf is unchanged and still mounted, yet the list is empty because sde comes before it.
    EXPECT_EQ(Names(p), std::vector<std::string>{});
    VELMMountVolInfoListFree(p);
}

}  // namespace
