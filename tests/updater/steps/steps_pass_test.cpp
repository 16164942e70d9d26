// Stored-password steps, checked by round trip through the real scramblers.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sandbox.hpp"
#include "sized_mount.hpp"
#include "updt/steps.h"
#include "vlib/base64.h"
#include "vlib/kvfile.h"
#include "vlib/sectfile.h"

namespace {

class PassStep : public ::testing::Test {
protected:
    void SetUp() override { sb.Mkdir("/tmp/lock"); }

    std::string Info(const char *key) const
    {
        char value[8192] = "";
        if (VLIBCFileGetKeyValue(sb.Path("/etc/velminfo.conf").c_str(), key, value,
                                 sizeof(value), 0) <= 0)
            return "<absent>";
        return value;
    }
    std::string Section(const char *file, const char *section, const char *key) const
    {
        char value[8192] = "";
        if (VLIBCFileGetSectionValue(sb.Path(file).c_str(), section, key, value,
                                     sizeof(value)) < 0)
            return "<absent>";
        return value;
    }
    static std::string Decrypt(const std::string &stored)
    {
        std::vector<char> plain(stored.size() + 8);
        if (!VLIBCryptSzDecrypt(stored.c_str(), plain.data(), plain.size()))
            return "<undecryptable>";
        return plain.data();
    }
    // The older stored form: the scrambled bytes in Base64.
    static std::string OldForm(const std::string &plain)
    {
        std::vector<char> scrambled(plain.size() + 1);
        size_t cb = scrambled.size();
        EXPECT_EQ(VELMBufCrypt(plain.data(), plain.size(), scrambled.data(), &cb), 0);
        std::vector<char> out(plain.size() * 2 + 8);
        EXPECT_EQ(VELMEncodingBase64Encode(scrambled.data(), cb, out.data(), out.size(), 0), 1);
        return out.data();
    }
    // A password whose scrambled form holds a zero byte before its end.
    static std::string PassScramblingToZero()
    {
        for (int ch = 1; ch < 256; ch++) {
            std::string pass = std::string("ab") + (char)ch + "cd";
            char out[8] = {0};
            size_t cb = sizeof(out);
            VELMBufCrypt(pass.data(), pass.size(), out, &cb);
            if (out[2] == 0 && ch != '"' && ch != '\n' && ch != '\\')
                return pass;
        }
        return "";
    }

    velmtest::Sandbox sb;
    velmtest::LogCapture log;
};

TEST_F(PassStep, EventPasswordComesOutInTheCurrentForm)
{
    std::vector<std::string> passes = {"s3cret pass", std::string(2500, 'p')};
    std::string zero = PassScramblingToZero();
    ASSERT_FALSE(zero.empty());
    passes.push_back(zero);
    for (const std::string &pass : passes) {
        SCOPED_TRACE(pass.substr(0, 20));
        sb.Write("/etc/velminfo.conf", "a=\"1\"\neventpass=\"" + pass + "\"\n");
        ASSERT_EQ(UpdateEventPassCrypt(), 0) << log.All();
        EXPECT_EQ(Info("eventpass"), "<absent>");
        EXPECT_EQ(Info("a"), "1");
        ASSERT_EQ(UpdateEventPassReEncrypt(), 0) << log.All();
        EXPECT_EQ(Decrypt(Info("eventpasscrypted")), pass);
    }
}

TEST_F(PassStep, StoredOldFormsConvert)
{
    sb.Write("/etc/velminfo.conf", "eventpasscrypted=\"" + OldForm("event pw") + "\"\n");
    sb.Write("/usr/velm/etc/velmsms.conf", "[velmsms]\n\tuser=\"u\"\n\tpasswd=\"" +
                                               OldForm("sms pw") + "\"\n[other]\n\tpasswd=\"x\"\n");
    EXPECT_EQ(UpdateEventPassReEncrypt(), 0) << log.All();
    EXPECT_EQ(UpdateSMSPassReEncrypt(), 0) << log.All();
    EXPECT_EQ(Decrypt(Info("eventpasscrypted")), "event pw");
    EXPECT_EQ(Decrypt(Section("/usr/velm/etc/velmsms.conf", "velmsms", "passwd")), "sms pw");
    EXPECT_EQ(Section("/usr/velm/etc/velmsms.conf", "velmsms", "user"), "u");
    EXPECT_EQ(Section("/usr/velm/etc/velmsms.conf", "other", "passwd"), "x");
}

TEST_F(PassStep, DdnsPasswordsUpTo129CharactersAreScrambled)
{
    std::string fits(129, 'k'), tooLong(130, 'k');
    sb.Write("/etc/ddns.conf", "[A]\n\tpasswd=" + fits + "\n[B]\n\tpasswd=" + tooLong +
                                   "\n[C]\n\tuser=c\n[D]\n\tpasswd=short\n[D]\n\tpasswd=second\n");
    std::string cBefore = "[C]\n\tuser=c\n";
    EXPECT_EQ(UpdateDDNSPassEncrypt(), 0) << log.All();
    EXPECT_EQ(Decrypt(Section("/etc/ddns.conf", "A", "passwd")), fits);
    EXPECT_EQ(Section("/etc/ddns.conf", "B", "passwd"), tooLong);
    // A repeated section name is converted once, not scrambled twice.
    EXPECT_EQ(Decrypt(Section("/etc/ddns.conf", "D", "passwd")), "short");
    EXPECT_NE(sb.Read("/etc/ddns.conf").find(cBefore), std::string::npos);
}

TEST_F(PassStep, DdnsPasswordOfEverySectionIsScrambledOnItsOwn)
{
    // A provider name longer than the DDNS list keeps, and one name standing twice.
    auto scrambled = [](const char *pass) {
        char out[173] = {0};
        EXPECT_NE(VLIBCryptSzEncrypt(pass, out, sizeof(out)), nullptr);
        return std::string(out);
    };
    sb.Write("/etc/ddns.conf", "# accounts\n[freedns.afraid.org]\n\tuser=u\n\tpasswd = long pw \n"
                               "[D]\n\tpasswd=first\n[D]\n\tuser=d\n\tpasswd=second");
    EXPECT_EQ(UpdateDDNSPassEncrypt(), 0) << log.All();
    EXPECT_EQ(sb.Read("/etc/ddns.conf"),
              "# accounts\n[freedns.afraid.org]\n\tuser=u\n\tpasswd=" + scrambled("long pw") +
                  "\n[D]\n\tpasswd=" + scrambled("first") + "\n[D]\n\tuser=d\n\tpasswd=" +
                  scrambled("second") + "\n");
    EXPECT_EQ(Decrypt(Section("/etc/ddns.conf", "freedns.afraid.org", "passwd")), "long pw");
}

TEST_F(PassStep, DdnsWithoutSectionsOrFileGivesZero)
{
    EXPECT_EQ(UpdateDDNSPassEncrypt(), 0);
    sb.Write("/etc/ddns.conf", "passwd=x\n");
    EXPECT_EQ(UpdateDDNSPassEncrypt(), 0);
    EXPECT_EQ(sb.Read("/etc/ddns.conf"), "passwd=x\n");
}

// Steps that write /etc/velminfo.conf on a full /etc give -1 and leave it byte for byte.
TEST_F(PassStep, FullFileSystemLeavesTheSettingsAsTheyWere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    sb.Mkdir("/etc");
    bool mounted = false;
    ASSERT_TRUE(velmtest::MountSizedTmpfs(sb.Path("/etc"), 64, &mounted));
    const std::string before = "eventpasscrypted=\"" + OldForm("pw") + "\"\n" +
                               "usb_disk_warning_percent=\"1\"\nsdcard_warning_percent=\"2\"\n"
                               "esata_disk_warning_percent=\"3\"\n"
                               "usb_partition_warning_percent=\"4\"\n"
                               "sdcard_partition_warning_percent=\"5\"\n"
                               "esata_partition_warning_percent=\"6\"\n";
    sb.Write("/etc/velminfo.conf", before);
    sb.Write("/etc.defaults/velminfo.conf", "maxlanport=\"4\"\n");
    std::string filler = sb.Path("/etc/filler");
    FILE *fp = fopen(filler.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::string block(4096, 'f');
    while (fwrite(block.data(), 1, block.size(), fp) == block.size() && fflush(fp) == 0) {
    }
    fclose(fp);
    for (auto step : {UpdateEventPassReEncrypt, UpdateDiskWarningPercent,
                      MigrateCheckInfoMaxLanPort}) {
        log.Clear();
        EXPECT_EQ(step(), -1) << log.All();
        EXPECT_TRUE(log.Contains("updater_lib:")) << log.All();
        EXPECT_EQ(sb.Read("/etc/velminfo.conf"), before);
    }
    umount2(sb.Path("/etc").c_str(), MNT_DETACH);
}

}  // namespace
