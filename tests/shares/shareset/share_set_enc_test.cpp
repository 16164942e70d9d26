// The share writer encrypting an existing folder and removing the encryption, over the
// real key wrapping tools and fake mount tools (the store is not really mounted: what is
// copied into the share's folder lands there in the clear).
#include <sys/stat.h>

#include <filesystem>

#include "../encrypt/enc_fixture.hpp"
#include "fakes.hpp"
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

TEST_F(ShareSetEnc, AFailedRemovalKeepsTheClearCopyAndTheEncryptedRecord)
{
    Add("secret", VELM_SHARE_ENC_MOUNTED);
    box.Write("/volume1/secret/a.txt", "clear");
    box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
    KeyFor("secret", "pw");
    box.Write("/etc/velminfo.conf", "");
    std::filesystem::remove(box.Path("/etc/velminfo.conf"));
    box.Mkdir("/etc/velminfo.conf");
    EXPECT_EQ(-1, SetStatus("secret", 0));
    EXPECT_EQ(VELM_SHARE_ENC_MOUNTED, Status("secret") & 0xF);
    EXPECT_EQ("clear", box.Read("/volume1/secret/a.txt"));
    EXPECT_EQ("clear", box.Read("/volume1/@tmp/secret/a.txt"));
    EXPECT_EQ("ECRYPTFS", box.Read("/volume1/@secret@/ciphertext"));
}

}  // namespace
