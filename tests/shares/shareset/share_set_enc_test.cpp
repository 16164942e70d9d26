// The share writer encrypting an existing folder and removing the encryption, over the
// real key wrapping tools and fake mount tools (the store is not really mounted: what is
// copied into the share's folder lands there in the clear).
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>

#include "../encrypt/enc_fixture.hpp"
#include "fakes.hpp"
#include "loop_device.hpp"
#include "volume_view.hpp"
#include "velm/share_set.h"
#include "vlib/error.h"

namespace {

using velmtest::ShareHolder;

class ShareSetEnc : public velmtest::ShareEncTools {
protected:
    void SetUp() override
    {
        ShareEncTools::SetUp();
        if (IsSkipped())
            return;
        box.LinkTool("/bin/mv", "mv");
        fakes.Install("/usr/velm/bin/velmacltool");
    }
    /* The share's record with new status bits, stored through the writer. */
    int SetStatus(const char *name, unsigned status)
    {
        ShareHolder s;
        s.p = Get(name);
        if (!s.p)
            return -2;
        VELMSHARE t = *s.p;
        t.status = status;
        return VELMShareSet(name, &t, nullptr);
    }
    void KeyFor(const char *name, const char *pass)
    {
        VELMSHAREENC ctx = Ctx(name, VELM_ENC_KEYMODE_PLAIN, pass);
        ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, ctx));
    }
    bool Leftovers(const std::string &prefix) const
    {
        for (const std::string &e : box.List("/volume1"))
            if (e.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
};

TEST_F(ShareSetEnc, EncryptingAFolderCopiesItsDataIntoTheMountedStore)
{
    Add("docs", 0);
    box.Write("/volume1/docs/sub/a.txt", "data");
    KeyFor("docs", "pw");
    ASSERT_EQ(0, SetStatus("docs", VELM_SHARE_ENC_MOUNTED)) << Traces();
    EXPECT_EQ(VELM_SHARE_ENC_MOUNTED, Status("docs") & 0xF);
    EXPECT_EQ("data", box.Read("/volume1/docs/sub/a.txt"));
    EXPECT_FALSE(Leftovers("docs_bkp"));
    auto mounts = fakes.Calls(velmtest::kEncMount);
    ASSERT_EQ(1u, mounts.size());
    EXPECT_EQ(box.Path("/volume1/@docs@"), mounts[0][0]);
    EXPECT_EQ(HashOf("pw", "docs"), Unwrap(KeyFile("docs"), WrapOf("docs")));
    EXPECT_EQ(std::string::npos, ConfText().find("@users"));
}

TEST_F(ShareSetEnc, AFailedMountPutsThePlainFolderAndRecordBack)
{
    Add("docs", 0);
    box.Write("/volume1/docs/a.txt", "data");
    KeyFor("docs", "pw");
    fakes.Prepend(velmtest::kEncMount, {"*", "", 1, ""});
    EXPECT_EQ(-1, SetStatus("docs", VELM_SHARE_ENC_MOUNTED));
    EXPECT_EQ(0u, Status("docs") & 0xF);
    EXPECT_EQ("data", box.Read("/volume1/docs/a.txt"));
    EXPECT_FALSE(Leftovers("docs_bkp"));
    EXPECT_EQ(std::string::npos, ConfText().find("@users"));
}

TEST_F(ShareSetEnc, RemovingTheEncryptionLeavesTheClearDataInPlace)
{
    Add("secret", VELM_SHARE_ENC_MOUNTED);
    box.Write("/volume1/secret/a.txt", "clear");
    box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
    KeyFor("secret", "pw");
    velmtest::LogCapture log;
    ASSERT_EQ(0, SetStatus("secret", 0)) << Traces();
    EXPECT_EQ(0u, Status("secret") & 0xF) << log.All();
    EXPECT_EQ("clear", box.Read("/volume1/secret/a.txt"));
    EXPECT_FALSE(box.Exists("/volume1/secret/ciphertext"));
    EXPECT_FALSE(box.Exists("/volume1/@secret@"));
    EXPECT_FALSE(box.Exists("/volume1/@tmp/secret"));
}

/* The settings cannot be read (after the clear copy is made), or the store cannot be
 * unmounted: the clear copy stays in "@tmp" and the share stays encrypted. */
TEST_F(ShareSetEnc, AFailedRemovalKeepsTheClearCopyAndTheEncryptedRecord)
{
    for (const std::string fault : {"settings unreadable", "umount failing"}) {
        std::filesystem::remove_all(box.Path("/volume1"));
        velmtest::VolumeViewAdd(box, 1, 2);
        Add("secret", VELM_SHARE_ENC_MOUNTED);
        box.Write("/volume1/secret/a.txt", "clear");
        box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
        KeyFor("secret", "pw");
        if (fault == "umount failing") {
            fakes.Prepend(velmtest::kEncUmount, {"*", "", 1, ""});
        } else {
            std::filesystem::remove(box.Path("/etc/velminfo.conf"));
            box.Mkdir("/etc/velminfo.conf");
        }
        EXPECT_EQ(-1, SetStatus("secret", 0)) << fault;
        EXPECT_EQ(VELM_SHARE_ENC_MOUNTED, Status("secret") & 0xF) << fault;
        EXPECT_EQ("clear", box.Read("/volume1/secret/a.txt")) << fault;
        EXPECT_EQ("clear", box.Read("/volume1/@tmp/secret/a.txt")) << fault;
        EXPECT_EQ("ECRYPTFS", box.Read("/volume1/@secret@/ciphertext")) << fault;
        EXPECT_EQ(std::string::npos, ConfText().find("@users")) << fault;
        std::filesystem::remove_all(box.Path("/etc/velminfo.conf"));
        fakes.Install(velmtest::kEncUmount);
    }
}

/* Deleting an encrypted share without its data only locks it: the key and the store stay,
 * so the data can still be opened; with its data, key and store go. */
TEST_F(ShareSetEnc, DeletingAnEncryptedShareKeepsItsKeyUnlessTheDataGoes)
{
    for (int cleanData : {0, 1}) {
        Add("secret", VELM_SHARE_ENC_MOUNTED);
        box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
        KeyFor("secret", "pw");
        fakes.ClearCalls(velmtest::kEncUmount);
        VLIB_MRESULT *result = VLIBCMResultAlloc();
        const char *names[] = {"secret"};
        EXPECT_EQ(0, VELMShareDelete(names, 1, cleanData, &result)) << cleanData;
        VLIBCMResultFree(result);
        EXPECT_EQ(1u, fakes.Calls(velmtest::kEncUmount).size()) << cleanData;
        EXPECT_EQ(cleanData == 0, box.Exists(std::string(VELM_ENC_KEY_DIR) + "/secret")) << cleanData;
        EXPECT_EQ(cleanData == 0, box.Exists("/volume1/@secret@/ciphertext")) << cleanData;
        EXPECT_EQ(nullptr, Get("secret")) << cleanData;
    }
}

/* smb.conf cannot follow the delete of an encrypted share with its data: the share comes
 * back whole, its key file with it, so the data can still be opened. */
TEST_F(ShareSetEnc, AnUndoneDeleteGivesTheKeyAndTheStoreBack)
{
    Add("secret", VELM_SHARE_ENC_MOUNTED);
    box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
    KeyFor("secret", "pw");
    const std::string keyFile = std::string(VELM_ENC_KEY_DIR) + "/secret";
    const std::string key = box.Read(keyFile);
    // smb.conf's folder read-only for this process alone, the key folder still writable.
    std::string why;
    const std::string etc = box.Path("/usr/velm/etc"), keys = box.Path(VELM_ENC_KEY_DIR);
    if (!velmtest::PrivateMounts(why) || mount(keys.c_str(), keys.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mounts here: " << why;
    bool ro = mount(etc.c_str(), etc.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
              mount(nullptr, etc.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    VLIB_MRESULT *result = VLIBCMResultAlloc();
    const char *names[] = {"secret"};
    int rc = ro ? VELMShareDelete(names, 1, 1, &result) : 0;
    VLIBCMResultFree(result);
    umount2(etc.c_str(), MNT_DETACH);
    umount2(keys.c_str(), MNT_DETACH);
    if (!ro)
        GTEST_SKIP() << "a read-only bind mount is refused here";
    EXPECT_EQ(-1, rc);
    ASSERT_TRUE(box.Exists(keyFile));
    EXPECT_EQ(key, box.Read(keyFile));
    EXPECT_EQ("ECRYPTFS", box.Read("/volume1/@secret@/ciphertext"));
    EXPECT_TRUE(std::filesystem::is_directory(box.Path("/volume1/secret")));
    ShareHolder s;
    s.p = Get("secret");
    EXPECT_NE(nullptr, s.p);
    for (const std::string &name : box.List(VELM_ENC_KEY_DIR))
        EXPECT_EQ(std::string::npos, name.find(".deleting.")) << name;
}

}  // namespace
