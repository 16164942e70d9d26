// Stored-password steps, checked by round trip through the real scramblers.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <string.h>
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

// The step runs at every run, so it tells the two forms apart by the form alone: a password
// that is no scrambled form (not Base64, not whole groups of it, not as the encoder writes it,
// or bytes that unscramble to no typed password) is scrambled; one that is stays.
TEST_F(PassStep, DdnsPasswordAlreadyScrambledStays)
{
    auto scrambled = [](const std::string &pass) {
        char out[173] = {0};
        EXPECT_NE(VLIBCryptSzEncrypt(pass.c_str(), out, sizeof(out)), nullptr);
        return std::string(out);
    };
    // The bytes a Base64 text unscrambles to, "<none>" for a text that is not whole groups.
    auto unscrambled = [](const std::string &text) {
        std::string bytes(text.size(), '\0'), plain(text.size(), '\0');
        size_t cb = bytes.size(), cbPlain = plain.size();
        if (VELMEncodingBase64Decode(text.data(), text.size(), bytes.data(), &cb) != 1 ||
            VELMBufCrypt(bytes.data(), cb, plain.data(), &cbPlain) != 0)
            return std::string("<none>");
        return plain.substr(0, cbPlain);
    };
    auto printable = [](const std::string &bytes) {
        for (unsigned char c : bytes)
            if (c < 0x20 || c > 0x7e)
                return false;
        return !bytes.empty();
    };
    // Clear passwords of the alphabet in whole groups, whose bytes unscramble to control bytes.
    std::vector<std::string> groups;
    for (const char *pass : {"Passw0rd", "letmein1", "abcd", "Summer2024+/"}) {
        if (!printable(unscrambled(pass)))
            groups.push_back(pass);
    }
    ASSERT_GE(groups.size(), 3u);
    // The scrambled form of "a" with bits the encoder never sets in its last group: it decodes
    // to the same byte.
    std::string loose = scrambled("a");
    loose[1] = VELMEncodingBase64Char((int)(strchr(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", loose[1]) -
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") ^ 1);
    ASSERT_EQ(unscrambled(loose), "a");
    std::vector<std::string> clear = {"pass-one", "abc", "with blank", loose, std::string(128, 'k')};
    clear.insert(clear.end(), groups.begin(), groups.end());
    const std::vector<std::string> kept = {scrambled("pass-one"), scrambled("a"),
                                           scrambled("p\xc3\xa4ssw\xc3\xb6rt \xe2\x82\xac"),
                                           scrambled(std::string(129, 'k'))};
    std::string conf;
    for (size_t i = 0; i < clear.size(); ++i)
        conf += "[clear" + std::to_string(i) + "]\n\tpasswd=" + clear[i] + "\n";
    for (size_t i = 0; i < kept.size(); ++i)
        conf += "[kept" + std::to_string(i) + "]\n\tpasswd=" + kept[i] + "\n";
    sb.Write("/etc/ddns.conf", conf);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(UpdateDDNSPassEncrypt(), 0) << log.All();
        for (size_t i = 0; i < clear.size(); ++i) {
            std::string section = "clear" + std::to_string(i);
            EXPECT_EQ(Decrypt(Section("/etc/ddns.conf", section.c_str(), "passwd")), clear[i])
                << clear[i];
        }
        for (size_t i = 0; i < kept.size(); ++i) {
            std::string section = "kept" + std::to_string(i);
            EXPECT_EQ(Section("/etc/ddns.conf", section.c_str(), "passwd"), kept[i]);
        }
    }
}

// What stays ambiguous: a clear password that is itself a scrambled form (whole Base64 groups
// that unscramble to a printable text) is taken for one and left, so that the new build reads
// it as the text it unscrambles to; an empty password has no other form.
TEST_F(PassStep, DdnsClearPasswordOfTheScrambledFormIsLeft)
{
    char look[173] = {0};
    ASSERT_NE(VLIBCryptSzEncrypt("typed", look, sizeof(look)), nullptr);
    sb.Write("/etc/ddns.conf", std::string("[a]\n\tpasswd=") + look + "\n[b]\n\tpasswd=\n");
    const std::string before = sb.Read("/etc/ddns.conf");
    EXPECT_EQ(UpdateDDNSPassEncrypt(), 0) << log.All();
    EXPECT_EQ(sb.Read("/etc/ddns.conf"), before);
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
