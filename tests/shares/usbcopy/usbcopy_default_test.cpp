// The copy destination goes back to the default share when its own share is gone.
#include <gtest/gtest.h>

#include <string>

#include "../share/share_fixture.hpp"
#include "files_fork.hpp"
#include "velm/usbcopy.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"

namespace {

// Each test starts with the shares photos and public in smb.conf; Dest() then plants a stored
// destination and Setting() reads back what the call under test left.
class UsbCopyDefault : public velmtest::Shares {
protected:
    UsbCopyDefault()
    {
        Conf("[global]\n\tworkgroup=WG\n"
             "[public]\n\tpath=/volume1/public\n"
             "[photos]\n\tpath=/volume1/photos\n");
    }
    // The read's result is dropped, so an absent key and an empty value look alike here.
    std::string Setting(const char *key) const
    {
        char value[512] = "";
        VLIBCFileGetKeyValue(box.Path("/etc/velminfo.conf").c_str(), key, value, sizeof(value), 0);
        return value;
    }
    /* A later smb.conf, which the next open of the database sees. */
    void LaterConf(const std::string &text)
    {
        Conf(text);
        SetMtime(VELM_SMB_CONF, time(nullptr) - 1800);
    }
    // This rewrites the whole file, so an sdcopyfolder stored by an earlier step is gone too.
    void Dest(const char *usb) { box.Write("/etc/velminfo.conf", std::string("usbcopyfolder=\"") + usb + "\"\n"); }
};

TEST_F(UsbCopyDefault, GetKeepsAnExistingOrEmptyDestination)
{
    char buf[64];
    // An empty value is a choice of no destination and has to stay empty; it must not turn into
    // public.
    for (const char *name : {"photos", ""}) {
        SCOPED_TRACE(name);
        Dest(name);
        EXPECT_EQ(USBCopyGetDestFolder(USBCOPY_TYPE_USB, buf, sizeof(buf)), 0);
        EXPECT_STREQ(buf, name);
    }
}

TEST_F(UsbCopyDefault, GetResetsADestinationWhoseShareIsGone)
{
    char buf[64];
    Dest("deleted");
    EXPECT_EQ(USBCopyGetDestFolder(USBCOPY_TYPE_USB, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "public");
    // Unlike the empty value of the test above, a missing key does get the default share.
    box.Write("/etc/velminfo.conf", "");
    EXPECT_EQ(USBCopyGetDestFolder(USBCOPY_TYPE_SD, buf, sizeof(buf)), 0) << "absent key";
    EXPECT_STREQ(buf, "public");
    // The replacement is stored as well as returned.
    EXPECT_EQ(Setting("sdcopyfolder"), "public");
    LaterConf("[global]\n\tworkgroup=WG\n[photos]\n\tpath=/volume1/photos\n");
    Dest("deleted");
    EXPECT_EQ(USBCopyGetDestFolder(USBCOPY_TYPE_USB, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "") << "no default share: cleared";
}

TEST_F(UsbCopyDefault, GetLeavesTheSettingWhenTheShareCannotBeLookedUp)
{
    Dest("photos");
    // With the lock held elsewhere the look-up fails, which doesn't prove that the share is gone,
    // so photos must survive.
    velmtest::LockHolder smb(0x40 | 6);
    ASSERT_TRUE(smb.Held());
    char buf[64];
    EXPECT_EQ(USBCopyGetDestFolder(USBCOPY_TYPE_USB, buf, sizeof(buf)), -1);
    EXPECT_EQ(Setting("usbcopyfolder"), "photos");
    EXPECT_EQ(USBCopyGetDestFolder(0, buf, sizeof(buf)), -1);
    EXPECT_EQ(USBCopyGetDestFolder(USBCOPY_TYPE_USB, nullptr, 4), -1);
}

TEST_F(UsbCopyDefault, DefaultShareNameIsCopiedOnlyWhole)
{
    // Seven bytes are an exact fit: the six letters of public and the NUL.
    char buf[7];
    EXPECT_EQ(CheckUsbDefaultFolderExist(USBCOPY_TYPE_USB, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "public");
    // One byte short: the call fails and leaves the old text instead of a cut name.
    char small[6] = "xxxxx";
    EXPECT_EQ(CheckUsbDefaultFolderExist(USBCOPY_TYPE_USB, small, sizeof(small)), -1);
    EXPECT_STREQ(small, "xxxxx");
    EXPECT_EQ(CheckUsbDefaultFolderExist(0, buf, sizeof(buf)), -1);
    LaterConf("[global]\n\tworkgroup=WG\n");
    // No default share gives 0, apart from 1 for found and -1 for a failure.
    EXPECT_EQ(CheckUsbDefaultFolderExist(USBCOPY_TYPE_USB, buf, sizeof(buf)), 0);
}

TEST_F(UsbCopyDefault, ResetAfterAShareDeletion)
{
    struct Case {
        const char *name, *deleted, *current;
        int result;
        const char *after;
    } cases[] = {{"another share deleted", "music", "photos", 0, "photos"},
                 {"the destination deleted", "photos", "photos", 1, "public"},
                 {"the default deleted", "public", "public", 1, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Planted anew for each case, since the one before may have changed it.
        Dest(c.current);
        EXPECT_EQ(USBCopyResetShareFolder(USBCOPY_TYPE_USB, c.deleted, c.current), c.result);
        EXPECT_EQ(Setting("usbcopyfolder"), c.after);
    }
    EXPECT_EQ(USBCopyResetShareFolder(0, "a", "a"), -1);
    EXPECT_EQ(USBCopyResetShareFolder(USBCOPY_TYPE_SD, nullptr, "a"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

}  // namespace
