// The copy destination of the copy button, and what the system-control daemon is told.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "files_fork.hpp"
#include "planted.hpp"
#include "platform/clock.h"
#include "../../services/support/signal_child.hpp"
#include "sandbox.hpp"
#include "sized_mount.hpp"
#include "velm/usbcopy.h"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"

namespace {

/* A stand-in for the system-control daemon; Told() is the signal it was sent, or 0. */
class Sysctrld : public velmtest::SignalChild {
public:
    // Asking once more at the end stops the child even in a test that never asked.
    ~Sysctrld() { Told(); }
    int Told()
    {
        // SIGTERM coming back means that no other signal arrived first. A test that needs another
        // answer after asking starts a second daemon and puts its number in the pid file.
        int sig = FirstSignalBefore(SIGTERM);
        return sig == SIGTERM ? 0 : sig;
    }
};

// The record only borrows both strings, so they must outlive it, as the literals used here do. The
// casts are there because its fields are not const, and the other fields stay zero.
VELMSHARE Share(const char *name, const char *path)
{
    VELMSHARE s = {};
    s.szName = const_cast<char *>(name);
    s.szPath = const_cast<char *>(path);
    return s;
}

// Sets up a model with a copy button, an empty settings file, a daemon to signal and a camera
// detection that finds nothing. Tests change one of these, call the library, then look at the
// stored setting, the signal and the detection's calls.
class UsbCopy : public ::testing::Test {
protected:
    UsbCopy() : fakes(box)
    {
        box.Mkdir("/dev");
        std::filesystem::create_symlink("/dev/null", box.Path("/dev/null"));
        box.Mkdir("/tmp/lock");
        box.Write("/etc/velminfo.conf", "");
        box.Write("/etc.defaults/velminfo.conf", "usbcopy=\"yes\"\n");
        // The library finds whom to signal through this file, so the signals go to the child
        // process of the test.
        box.Write("/var/run/sysctrld.pid", std::to_string(daemon.Pid()) + "\n");
        // Whatever its arguments, the fake exits with 1, which stands for no camera. Installing it
        // again without a rule makes it succeed, that is, detect one.
        fakes.Install("/usr/velm/bin/velmusbcam", {{"*", "", 1, ""}});
    }
    // Later mounts may lie inside earlier ones, so they come off in reverse. The body runs before
    // the members are destroyed, so the mounts are gone before the sandbox is.
    ~UsbCopy() override
    {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
        // One test switches to the virtual clock, which would otherwise stay on for the tests
        // after it.
        PLATClockReal();
    }
    std::string Setting(const char *key) const
    {
        char value[512] = "";
        VLIBCFileGetKeyValue(box.Path("/etc/velminfo.conf").c_str(), key, value, sizeof(value), 0);
        return value;
    }
    /* A tmpfs of kb kilobytes at abs, in a mount namespace of this test process. */
    bool Mount(const std::string &abs, unsigned long kb)
    {
        box.Mkdir(abs);
        bool mounted = false;
        bool sized = velmtest::MountSizedTmpfs(box.Path(abs), kb, &mounted);
        // Recorded even when the size turned out wrong, so that the destructor still unmounts it;
        // the result speaks only of the size.
        if (mounted)
            mounts_.push_back(box.Path(abs));
        return sized;
    }

    Sysctrld daemon;
    // Must stay declared before the fakes, which are constructed from it.
    velmtest::Sandbox box;
    velmtest::FakePrograms fakes;

private:
    std::vector<std::string> mounts_;
};

TEST_F(UsbCopy, ClearingWritesAnEmptyValueAndSaysNoRoom)
{
    box.Write("/etc/velminfo.conf", "usbcopyfolder=\"photos\"\n");
    EXPECT_EQ(USBCopySetDestFolder(USBCOPY_TYPE_USB, nullptr), 0);
    // The key stays with an empty value. Removing it would count as absent, and the next read of
    // the destination would then fill in the default share.
    EXPECT_EQ(box.Read("/etc/velminfo.conf"), "usbcopyfolder=\"\"\n");
    EXPECT_EQ(daemon.Told(), USBCOPY_SIGNAL_NO_ROOM);
}

TEST_F(UsbCopy, WithoutAnAppliedDeviceTheCameraDetectionDecides)
{
    VELMSHARE photos = Share("photos", "/volume1/photos");
    EXPECT_EQ(USBCopySetDestFolder(USBCOPY_TYPE_SD, &photos), 0);
    EXPECT_EQ(Setting("sdcopyfolder"), "photos");
    // Checked before the fake is installed again below, while the one call on record is that of
    // the first setting.
    EXPECT_EQ(fakes.CallLines("/usr/velm/bin/velmusbcam"), std::vector<std::string>{"--detect"});
    fakes.Install("/usr/velm/bin/velmusbcam");
    EXPECT_EQ(USBCopySetDestFolder(USBCOPY_TYPE_SD, &photos), 0) << "detected: signal 40 is not sent";
    // One daemon covers both calls: neither a failed nor a successful detection sends it anything.
    EXPECT_EQ(daemon.Told(), 0);
}

TEST_F(UsbCopy, RoomIsTheSharesFreeSpaceAgainstWhatTheDeviceHolds)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    // The share's volume has 1024 KB against 4096 KB for the device, so the device can hold more
    // than the share has room for.
    ASSERT_TRUE(Mount("/volume1", 1024));
    ASSERT_TRUE(Mount("/volumeUSB1/usbshare", 4096));
    box.Write("/tmp/usbdiskapplying", "usbcopydev=\"sdq1\"\nusbcopypath=\"/volumeUSB1/usbshare\"\n");
    VELMSHARE photos = Share("photos", "/volume1");
    // 100 KB on the device fit into the share's 1024 KB.
    box.Write("/volumeUSB1/usbshare/small", std::string(100 * 1024, 'x'));
    EXPECT_EQ(USBCopySetDestFolder(USBCOPY_TYPE_USB, &photos), 0);
    EXPECT_EQ(daemon.Told(), USBCOPY_SIGNAL_ROOM);
    Sysctrld second;
    // The first daemon has already been asked, so the second takes its place in the pid file.
    box.Write("/var/run/sysctrld.pid", std::to_string(second.Pid()));
    // The device now holds 100 + 2048 = 2148 KB, more than the 1024 KB of the share's volume.
    box.Write("/volumeUSB1/usbshare/big", std::string(2048 * 1024, 'x'));
    EXPECT_EQ(USBCopySetDestFolder(USBCOPY_TYPE_USB, &photos), 0);
    EXPECT_EQ(second.Told(), USBCOPY_SIGNAL_NO_ROOM);
    // An applied device settles the question by itself, and the detection is never run.
    EXPECT_EQ(fakes.CallLines("/usr/velm/bin/velmusbcam"), std::vector<std::string>{});
}

TEST_F(UsbCopy, AnAppliedDeviceWithoutAPathOrAReadableVolumeGetsNoSignal)
{
    VELMSHARE photos = Share("photos", "/volume1/missing");
    // The path is missing, then empty, then a folder that doesn't exist. The share's own path
    // doesn't exist either.
    for (const char *applying : {"usbcopydev=\"sdq1\"\n",
                                 "usbcopydev=\"sdq1\"\nusbcopypath=\"\"\n",
                                 "usbcopydev=\"sdq1\"\nusbcopypath=\"/volumeUSB9/none\"\n"}) {
        SCOPED_TRACE(applying);
        box.Write("/tmp/usbdiskapplying", applying);
        EXPECT_EQ(USBCopySetDestFolder(USBCOPY_TYPE_USB, &photos), 0);
        // The destination is stored all the same: not knowing the room stops the signal, not the
        // setting.
        EXPECT_EQ(Setting("usbcopyfolder"), "photos");
    }
    EXPECT_EQ(daemon.Told(), 0);
}

// The applying table lies in /tmp: one that another user could have written names no
// device, and the camera detection decides as without a table.
TEST_F(UsbCopy, AnApplyingTableThisSystemDidNotWriteNamesNoDevice)
{
    VELMSHARE photos = Share("photos", "/volume1/photos");
    // Believed, this table would name a device and the detection would not run, so the detection's
    // calls show whether it was refused.
    const std::string table = "usbcopydev=\"sdq1\"\nusbcopypath=\"/volumeUSB1/usbshare\"\n";
    box.Write("/etc/real_table", table);
    for (const velmtest::PlantedKind &kind : velmtest::kPlantedKinds) {
        SCOPED_TRACE(kind.name);
        velmtest::Plant(box, "/tmp/usbdiskapplying", kind, box.Path("/etc/real_table"), table);
        EXPECT_EQ(USBCopySetDestFolder(USBCOPY_TYPE_USB, &photos), 0);
    }
    // Root's own file of /tmp another user named so where hard links are not protected.
    ASSERT_EQ(chmod(box.Path("/tmp").c_str(), 01777), 0);
    velmtest::PlantSecondNameOfRootsFile(box.Path("/tmp/usbdiskapplying"), table);
    EXPECT_EQ(USBCopySetDestFolder(USBCOPY_TYPE_USB, &photos), 0);
    // One detection for each refused table: those of the loop and the second name make four.
    EXPECT_EQ(fakes.CallLines("/usr/velm/bin/velmusbcam"), std::vector<std::string>(4, "--detect"));
}

TEST_F(UsbCopy, BadTypesAndABusyLockWriteNothing)
{
    VELMSHARE photos = Share("photos", "/volume1/photos");
    for (int type : {0, 3, -1}) {
        EXPECT_EQ(USBCopySetDestFolder(type, &photos), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
    PLATClockVirtual(0);
    velmtest::LockHolder other(VLIB_LOCK_VELMINFO | 6);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(USBCopySetDestFolder(USBCOPY_TYPE_USB, &photos), -1);
    other.Release();
    // Still the empty file of the constructor, so neither the bad types nor the failed lock left a
    // partial setting.
    EXPECT_EQ(box.Read("/etc/velminfo.conf"), "");
    EXPECT_EQ(daemon.Told(), 0);
}

TEST_F(UsbCopy, ButtonSignalOnlyTheTwoNumbersAndOnlyOnModelsWithAButton)
{
    // Only the room and no-room signals pass; even a signal the daemon would otherwise get, such
    // as SIGTERM, is refused.
    EXPECT_EQ(USBCopyButtonSignalSend(40), -1);
    EXPECT_EQ(USBCopyButtonSignalSend(SIGTERM), -1);
    box.Write("/etc.defaults/velminfo.conf", "usbcopy=\"no\"\nsdcopy=\"no\"\n");
    EXPECT_EQ(USBCopyButtonSignalSend(USBCOPY_SIGNAL_ROOM), -1);
    EXPECT_EQ(daemon.Told(), 0);
    // One of the two keys is enough, and its value is matched without regard to case.
    box.Write("/etc.defaults/velminfo.conf", "sdcopy=\"YES\"\n");
    Sysctrld second;
    box.Write("/var/run/sysctrld.pid", std::to_string(second.Pid()));
    EXPECT_EQ(USBCopyButtonSignalSend(USBCOPY_SIGNAL_ROOM), 0);
    EXPECT_EQ(second.Told(), USBCOPY_SIGNAL_ROOM);
    // No daemon's number: nothing, init (1) and the whole process group (0) are never signalled.
    for (const char *text : {"none", "1\n", "0\n", "-1\n"}) {
        box.Write("/var/run/sysctrld.pid", text);
        EXPECT_EQ(USBCopyButtonSignalSend(USBCOPY_SIGNAL_NO_ROOM), -1) << text;
    }
}

TEST_F(UsbCopy, DestinationReadByType)
{
    box.Write("/etc/velminfo.conf", "usbcopyfolder=\"photos\"\nsdcopyfolder=\"\"\n");
    char buf[16];
    // The count includes the NUL: 7 for photos and 1 for an empty value, which leaves 0 to mean
    // that the key is absent.
    EXPECT_EQ(USBCopyDestFolderRead(USBCOPY_TYPE_USB, buf, sizeof(buf)), 7);
    EXPECT_STREQ(buf, "photos");
    EXPECT_EQ(USBCopyDestFolderRead(USBCOPY_TYPE_SD, buf, sizeof(buf)), 1);
    EXPECT_EQ(USBCopyDestFolderRead(3, buf, sizeof(buf)), -1);
    box.Write("/etc/velminfo.conf", "");
    EXPECT_EQ(USBCopyDestFolderRead(USBCOPY_TYPE_SD, buf, sizeof(buf)), 0);
}

}  // namespace
