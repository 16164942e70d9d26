// The FTP and SFTP records read from the settings file and the chroot user list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.hpp"
#include "velm/ftp.h"
#include "vlib/error.h"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// Each test writes a settings text into the sandbox, calls one of the readers on it and compares
// the returned record field by field. The FTP record is checked first, then the SFTP record that
// takes part of its fields from the same keys, then the chroot user list and the single-value
// getters. The fixture is built anew for each test, so files and log lines from one test do not
// reach the next.
class FtpConfig : public ::testing::Test {
protected:
    // Replaces the whole file, so a key from an earlier call counts as absent unless it is written
    // again.
    void Settings(const std::string &text) { sb.Write("/etc/velminfo.conf", text); }
    std::vector<std::string> Names(PVLIB_SZLIST list)
    {
        std::vector<std::string> out;
        // A null list gives an empty vector, because the pointer is tested before its count is
        // read.
        for (int i = 0; list && i < list->nItem; i++)
            out.push_back(VLIBCSzListGet(list, i));
        return out;
    }
    Sandbox sb;
    LogCapture log;
};

TEST_F(FtpConfig, ReadsEveryKeyOfTheRecord)
{
    // The values differ on purpose: "YES", "Yes" and "yes" must all read as 1, and "200x" must
    // read as 200 with the trailing letter ignored. runftpd has to be "yes" here, or the SSL mode
    // would come back as 0.
    Settings("ftpport=\"2121\"\nftpanonymousroot=\"/volume1/pub\"\nftp_trans_ext_ip=\"YES\"\n"
             "ftpflowcontrol=\"yes\"\nftpmaxuploadrate=\"100\"\nftpmaxdownloadrate=\"200x\"\n"
             "ftpanonymouslogin=\"yes\"\nftpanonymouschroot=\"no\"\nftplowport=\"55536\"\n"
             "ftphighport=\"55663\"\nrunftpd=\"yes\"\nftpenablessl=\"onlysecure\"\n"
             "ftpsupportutf8=\"yes\"\nftpmaxconnperip=\"5\"\nftpxferlog=\"yes\"\n"
             "ftp_enable_fxp=\"Yes\"\nftpUserChroot=\"yes\"\n");
    VELMFTPCONF c;
    ASSERT_EQ(0, VELMFTPUtilFTPConfigGet(&c));
    // The port stays text in this record, while the SFTP record holds its port as a number.
    EXPECT_STREQ("2121", c.szPort);
    EXPECT_STREQ("/volume1/pub", c.szAnonRoot);
    EXPECT_EQ(1, c.extIp);
    EXPECT_EQ(1, c.flowControl);
    EXPECT_EQ(100, c.maxUploadRate);
    EXPECT_EQ(200, c.maxDownloadRate);
    EXPECT_EQ(1, c.anonLogin);
    EXPECT_EQ(0, c.anonChroot);
    EXPECT_EQ(55536, c.lowPort);
    EXPECT_EQ(55663, c.highPort);
    EXPECT_EQ(VELM_FTP_SSL_ONLY, c.sslMode);
    EXPECT_EQ(1, c.utf8);
    EXPECT_EQ(5, c.maxConnPerIp);
    EXPECT_EQ(1, c.xferLog);
    EXPECT_EQ(1, c.fxp);
    EXPECT_EQ(1, c.userChroot);
}

TEST_F(FtpConfig, DefaultsAndSslModes)
{
    // An empty value is treated like no value, so the port falls back to "21".
    Settings("ftpport=\"\"\n");
    VELMFTPCONF c;
    ASSERT_EQ(0, VELMFTPUtilFTPConfigGet(&c));
    EXPECT_STREQ("21", c.szPort);
    EXPECT_EQ(0, c.fxp);
    struct {
        const char *keys;
        int mode;
    } cases[] = {{"runftpd=\"no\"\nftpenablessl=\"both\"\n", 0},
                 {"ftpenablessl=\"onlysecure\"\n", 0},
                 {"runftpd=\"yes\"\nftpenablessl=\"nosecure\"\n", 1},
                 {"runftpd=\"yes\"\nftpenablessl=\"onlysecure\"\n", 2},
                 {"runftpd=\"yes\"\nftpenablessl=\"both\"\n", 3},
                 {"runftpd=\"yes\"\nftpenablessl=\"other\"\n", 0},
                 {"runftpd=\"yes\"\nftponlyssl=\"yes\"\n", 2},
                 {"runftpd=\"yes\"\n", 3},
                 {"", 0}};
    // The same record is reused, so each read must overwrite the mode: the empty file comes right
    // after a case that left 3 and must bring it back to 0.
    for (const auto &k : cases) {
        Settings(k.keys);
        ASSERT_EQ(0, VELMFTPUtilFTPConfigGet(&c)) << k.keys;
        EXPECT_EQ(k.mode, c.sslMode) << k.keys;
    }
    /* A port that does not fit its field is a failed read, never a cut one. */
    Settings("ftpport=\"123456789\"\n");
    EXPECT_EQ(-1, VELMFTPUtilFTPConfigGet(&c));
    EXPECT_EQ(-1, VELMFTPUtilFTPConfigGet(nullptr));
}

TEST_F(FtpConfig, SftpRecordFromTheFtpRecordAndItsOwnKeys)
{
    Settings("runsftp=\"yes\"\nsftpPort=\"2222\"\nftpanonymousroot=\"/volume1/pub\"\n"
             "ftpanonymouslogin=\"yes\"\nftpxferlog=\"yes\"\nftpUserChroot=\"yes\"\n");
    // The record is not initialised here; the getter has to set every field the checks below read.
    VELMSFTPCONF s;
    ASSERT_EQ(0, VELMFTPUtilSFTPConfigGet(VELM_SFTP_CONF_SETTINGS, &s));
    EXPECT_EQ(1, s.enabled);
    EXPECT_EQ(2222, s.port);
    EXPECT_EQ(1, s.anonLogin);
    // ftpanonymouschroot is not in the settings, and an absent key reads as 0.
    EXPECT_EQ(0, s.anonChroot);
    EXPECT_EQ(1, s.xferLog);
    EXPECT_EQ(1, s.userChroot);
    ASSERT_NE(nullptr, s.szAnonRoot);
    EXPECT_STREQ("/volume1/pub", s.szAnonRoot);
    // Only the settings flag was passed, so the user list is not loaded and its pointer must be
    // null rather than left unset.
    EXPECT_EQ(nullptr, s.pChrootUsers);
    // The free also clears the pointer, which lets the same record be filled again in the loop
    // below.
    VELMFTPUtilSFTPConfigFree(&s);
    EXPECT_EQ(nullptr, s.szAnonRoot);
    // Port 0 and an absent port both become 22, and an absent runsftp means disabled.
    for (const char *port : {"sftpPort=\"0\"\n", ""}) {
        Settings(port);
        ASSERT_EQ(0, VELMFTPUtilSFTPConfigGet(VELM_SFTP_CONF_SETTINGS, &s));
        EXPECT_EQ(22, s.port);
        EXPECT_EQ(0, s.enabled);
        EXPECT_EQ(nullptr, s.szAnonRoot);
        VELMFTPUtilSFTPConfigFree(&s);
    }
    // A value of 17 digits fails the call and is logged; it does not fall back to 22 as "0" does.
    Settings("sftpPort=\"12345678901234567\"\n");
    EXPECT_EQ(-1, VELMFTPUtilSFTPConfigGet(VELM_SFTP_CONF_SETTINGS, &s));
    EXPECT_TRUE(log.Contains("Failed to get sftpPort of velminfo.conf.")) << log.All();
    EXPECT_EQ(-1, VELMFTPUtilSFTPConfigGet(1, nullptr));
    EXPECT_TRUE(log.Contains("bad parameters")) << log.All();
    // Freeing a null record must simply return.
    VELMFTPUtilSFTPConfigFree(nullptr);
}

TEST_F(FtpConfig, ChrootUsersInCollationOrderDomainsLastWhenAllowed)
{
    // The comment line and the blank lines must be skipped. The names are out of order, and plain
    // byte order would put "Ann" before "alice", so the expected result shows a collation that
    // does not put capitals first.
    sb.Write(VELM_FTP_CHROOT_CONF, "# confined\nbob\n\nalice\nCORP\\carl\nAnn\n");
    Settings("enableduserhome=\"yes\"\n");
    VELMSFTPCONF s;
    ASSERT_EQ(0, VELMFTPUtilSFTPConfigGet(VELM_SFTP_CONF_CHROOT_USERS, &s));
    EXPECT_EQ((std::vector<std::string>{"alice", "Ann", "bob", "CORP\\carl"}), Names(s.pChrootUsers));
    EXPECT_EQ(0, s.pChrootUsers->sortFlags);
    VELMFTPUtilSFTPConfigFree(&s);
    Settings("enableduserhome=\"no\"\n");
    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    // The return value is the number of names listed: of the four in the file, CORP\carl is left
    // out once enableduserhome is "no", which leaves 3. The caller allocates the list and frees
    // it.
    EXPECT_EQ(3, VELMFTPUtilChrootUserEnum(&list));
    EXPECT_EQ((std::vector<std::string>{"alice", "Ann", "bob"}), Names(list));
    VLIBCSzListFree(list);
}

TEST_F(FtpConfig, AMissingListConfinesNobodyButAnUnreadableOneFails)
{
    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    // No list file exists in this sandbox, which counts as an empty list and not as an error.
    EXPECT_EQ(0, VELMFTPUtilChrootUserEnum(&list));
    VLIBCSzListFree(list);
    EXPECT_EQ(-1, VELMFTPUtilChrootUserEnum(nullptr));
    /* A list that cannot be read must not read as "nobody is confined". */
    Settings("runsftp=\"yes\"\n");
    // A directory at the path of the list exists but cannot be read as a file, which separates
    // this case from the absent list above.
    sb.Mkdir(VELM_FTP_CHROOT_CONF);
    VELMSFTPCONF s;
    // The settings can be read, yet a failure in the list fails the whole call, and both pointers
    // must then be null so that no half-filled record is handed out.
    EXPECT_EQ(-1, VELMFTPUtilSFTPConfigGet(VELM_SFTP_CONF_SETTINGS | VELM_SFTP_CONF_CHROOT_USERS, &s));
    EXPECT_TRUE(log.Contains("Failed to get chroot user list.")) << log.All();
    EXPECT_EQ(nullptr, s.pChrootUsers);
    EXPECT_EQ(nullptr, s.szAnonRoot);
}

TEST_F(FtpConfig, SingleAnswers)
{
    // The accepted range is 1 to 7200. Outside it, as with 7201 or 0, the answer is 300 and a log
    // line is written; an empty or absent value gives 300 without one.
    struct {
        const char *value;
        int timeout;
        bool logged;
    } cases[] = {{"7200", 7200, false}, {"1", 1, false}, {"7201", 300, true}, {"0", 300, true},
                 {"", 300, false}, {nullptr, 300, false}};
    for (const auto &c : cases) {
        Settings(c.value ? std::string("ftptimeout=\"") + c.value + "\"\n" : "");
        // Cleared for each case, or the line logged for "7201" and "0" would still be found when
        // the quiet cases are checked.
        log.Clear();
        EXPECT_EQ(c.timeout, VELMFTPUtilTimeoutGet()) << (c.value ? c.value : "absent");
        EXPECT_EQ(c.logged, log.Contains("is out of range, set it to default value to run ftpd."));
    }
    Settings("ftp_enable_fips=\"YES\"\nftp_enable_ascii_mode=\"yes\"\nftp_enable_umask=\"no\"\n");
    EXPECT_EQ(1, VELMFTPUtilFipsIsEnabled());
    EXPECT_EQ(1, VELMFTPUtilAsciiModeIsEnabled());
    EXPECT_EQ(0, VELMFTPUtilUmaskIsEnabled());
    Settings("ftp_enable_fips=\"no\"\n");
    EXPECT_EQ(0, VELMFTPUtilFipsIsEnabled());
    EXPECT_EQ(0, VELMFTPUtilAsciiModeIsEnabled());
    // A value of 300 characters is a failed read, reported as -1 so that it is not mistaken for
    // "no".
    Settings("ftp_enable_fips=\"" + std::string(300, 'y') + "\"\n");
    EXPECT_EQ(-1, VELMFTPUtilFipsIsEnabled());
}

}  // namespace
