// Membership, controllers, the stored domain account, domain facts, SIDs and names.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "domain_fixture.hpp"
#include "platform/clock.h"
#include "velm/wins.h"
#include "vlib/error.h"

using velmtest::Domain;
using velmtest::kNet;
using velmtest::kWbinfo;

namespace {

// These tests write configuration and state files under a scratch root, script what the net and
// wbinfo tools answer, then call one query and check its return value, output buffer, error code
// and log line. Cases within a test share the same root and scripts, so later steps build on the
// files left by earlier ones and their order matters. Wherever an error code is checked, it is
// first reset to 0 so that an earlier failure cannot satisfy the check.
TEST_F(Domain, MembershipComesFromTheSecurityModeOfGlobal)
{
    // The name is the realm under ads and the workgroup under domain or user; only the first two
    // modes make the host a member. The row with 8 bytes fails because the 16-character realm
    // needs 17 with its terminator. An empty log text means that the log is not checked for that
    // row.
    const struct {
        const char *global;
        size_t cbBuf;
        int ret;
        const char *name;
        int member;
        const char *log;
    } cases[] = {
        {"\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n", 256, 0, "CORP.EXAMPLE.COM", 1, ""},
        {"\tsecurity=domain\n\tworkgroup=NT4\n", 256, 0, "NT4", 1, ""},
        {"\tsecurity=user\n\tworkgroup=WORKGROUP\n", 256, 0, "WORKGROUP", 0, ""},
        {"\tsecurity=ads\n\tworkgroup=CORP\n", 256, -1, "", 0, "key [realm] not found or error!!"},
        {"\tworkgroup=CORP\n", 256, -1, "", 0, "key [security] not found or error!!"},
        {"\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n", 8, -1, "", 0, ""},
        /* Read as the file server reads them: any spelling of a key, the mode in any case,
         * continued lines, the last value of a key. */
        {"\tSecurity = user\n\tWork Group = WG\n", 256, 0, "WG", 0, ""},
        {"\tSECURITY = ADS\n\tRealm = CORP.\\\nEXAMPLE.COM\n", 256, 0, "CORP.EXAMPLE.COM", 1, ""},
        {"\tsecurity=user\n\tworkgroup=OLD\n\tsecurity = domain\n\tWORKGROUP = NT4\n", 256, 0, "NT4", 1, ""},
        {"\tsecurity_mode=ads\n\tworkgroup=CORP\n", 256, -1, "", 0, "key [security] not found or error!!"},
    };
    for (const auto &c : cases) {
        SmbConf(c.global);
        // The buffer and both flags start with values that no successful row expects, so a call
        // that returns 0 without filling them is caught.
        char buf[256] = "stale";
        int member = -1, samba = -1;
        EXPECT_EQ(WINIQuery1(buf, c.cbBuf, &member, &samba), c.ret) << c.global;
        if (c.ret == 0) {
            EXPECT_STREQ(buf, c.name);
            EXPECT_EQ(member, c.member) << c.global;
            EXPECT_EQ(samba, 1);
        }
        if (*c.log) {
            EXPECT_TRUE(Logged(c.log)) << c.log;
        }
    }
    // With the file gone the failure comes from reading the section, before any key is looked up,
    // hence a different log text from the rows above.
    unlink(box.Path("/usr/velm/etc/smb.conf").c_str());
    char buf[64];
    int member = 0;
    EXPECT_EQ(WINIQuery1(buf, sizeof(buf), &member, nullptr), -1);
    EXPECT_TRUE(Logged("VLIBCFileGetSection failed"));
}

TEST_F(Domain, FileServiceSecurityAndWorkgroupAreThoseOfGlobal)
{
    // The value is compared without regard to case, and a missing key counts as switched off.
    const struct {
        const char *runsamba;
        int on;
    } samba[] = {{"runsamba=\"yes\"\n", 1}, {"runsamba=\"YES\"\n", 1}, {"runsamba=\"no\"\n", 0}, {"", 0}};
    for (const auto &s : samba) {
        box.Write("/etc/velminfo.conf", s.runsamba);
        EXPECT_EQ(VELMWinSambaIsEnabled(), s.on) << s.runsamba;
    }
    // No smb.conf has been written in this test yet, so this reads the fixture's own
    // configuration, an ads member.
    EXPECT_EQ(VELMWinIsADS(), 1);
    /* A share's settings are not the file server's own. */
    box.Write("/usr/velm/etc/smb.conf", "[global]\nsecurity=user\n[x]\nsecurity=ads\nworkgroup=LATER\n");
    EXPECT_EQ(VELMWinIsADS(), 0);
    // Sixteen bytes hold a workgroup of at most 15 characters; the 16-letter name further down is
    // one too long.
    char wg[16];
    // The only workgroup in the file belongs to [x], so a lookup that ran past the end of [global]
    // would wrongly return LATER.
    EXPECT_EQ(VELMWinWorkgroupGet(wg, sizeof(wg)), -1);
    EXPECT_TRUE(Logged("Failed to get workgroup information."));
    box.Write("/usr/velm/etc/smb.conf", "[global]\n\tSecurity = ADS\n\tWork Group = CO\\\nRP\n");
    EXPECT_EQ(VELMWinIsADS(), 1);
    // The backslash joins the two lines without adding a space, so CO and RP become CORP.
    ASSERT_EQ(VELMWinWorkgroupGet(wg, sizeof(wg)), 0);
    EXPECT_STREQ(wg, "CORP");
    /* Never cut to the buffer: a cut workgroup names another domain. */
    box.Write("/usr/velm/etc/smb.conf", "[global]\nworkgroup=ABCDEFGHIJKLMNOP\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinWorkgroupGet(wg, sizeof(wg)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    /* A failure always says why. */
    for (const char *text : {"[global]\nworkgroup=\n", "[global]\nrealm=R\n"}) {
        // An empty value and an absent key give the same error, so callers need not tell them
        // apart.
        box.Write("/usr/velm/etc/smb.conf", text);
        VLIBCErrSet(0);
        EXPECT_EQ(VELMWinWorkgroupGet(wg, sizeof(wg)), -1) << text;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND) << text;
    }
}

/* smb.conf that cannot be read (a folder in its place, a read error) or that the file server
 * refuses whole says nothing of its settings: the mode, the workgroup and the NetBIOS name
 * fail, and the host name never stands in for a NetBIOS name that could not be read. */
TEST_F(Domain, AnSmbConfThatCannotBeReadIsNoFileWithoutTheSetting)
{
    char buf[64];
    box.Write("/usr/velm/etc/smb.conf", "[global]\n\tnetbios name = NAS1\n\tsecurity = ads\n");
    // The readable file gives its name first, which ties the failures below to the state of the
    // file and not to the setting.
    ASSERT_EQ(WINIGetHostName(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "NAS1");
    for (const char *how : {"a folder", "refused by the file server"}) {
        SCOPED_TRACE(how);
        // The path is a regular file in the first round and a folder in the second, and remove_all
        // handles both.
        std::filesystem::remove_all(box.Path("/usr/velm/etc/smb.conf"));
        // The first letter selects the case: "a folder" puts a directory in place of the file, the
        // other text writes a file whose last line has a value but no key.
        if (how[0] == 'a')
            box.Mkdir("/usr/velm/etc/smb.conf");
        else
            box.Write("/usr/velm/etc/smb.conf", "[global]\n\tnetbios name = NAS1\n\tsecurity = ads\n\t= x\n");
        // The mode query has three answers: 1 for ads, 0 for another mode and -1 when the mode
        // cannot be known. A plain truth test would take -1 for ads.
        EXPECT_EQ(VELMWinIsADS(), -1);
        EXPECT_EQ(VELMWinWorkgroupGet(buf, sizeof(buf)), -1);
        // The old text shows that the failing call itself empties the buffer, so a caller cannot
        // go on with an earlier name.
        strcpy(buf, "unchanged");
        EXPECT_EQ(WINIGetHostName(buf, sizeof(buf)), -1);
        EXPECT_STREQ(buf, "");
    }
}

TEST_F(Domain, ControllerAddressesOfTheKdcAndPdcFiles)
{
    box.Write("/usr/velm/etc/private/kdc_ip", "10.0.0.1:88\n10.0.0.2:88\n");
    char kdc[128];
    EXPECT_EQ(VELMWinIGetKDCIP(kdc, sizeof(kdc)), 1);
    // Each line keeps its newline and a comma is put between lines, so callers receive both
    // separators.
    EXPECT_STREQ(kdc, "10.0.0.1:88\n,10.0.0.2:88\n");
    char small[20];
    // Each line is 12 characters with its newline. Both and the comma need 26 bytes with the
    // terminator, so only the first fits into 20, and the call still succeeds.
    EXPECT_EQ(VELMWinIGetKDCIP(small, sizeof(small)), 1);
    EXPECT_STREQ(small, "10.0.0.1:88\n") << "a line that does not fit is left out, not cut";
    box.Write("/usr/velm/etc/private/kdc_ip", "");
    EXPECT_EQ(VELMWinIGetKDCIP(kdc, sizeof(kdc)), -1);
    unlink(box.Path("/usr/velm/etc/private/kdc_ip").c_str());
    EXPECT_EQ(VELMWinIGetKDCIP(kdc, sizeof(kdc)), -1);
    EXPECT_TRUE(Logged("VELMWinIGetKDCIP("));

    // The port is dropped. A full 15-character address just fits into 16 bytes with its
    // terminator, while the 17-character text is refused. An empty file is a read error and a
    // missing one an open error.
    const struct {
        const char *content;  // null: no file
        int ret;
        int code;
        const char *ip;
    } pdc[] = {{"10.0.0.9:445\n", 1, 0, "10.0.0.9"},
               {"192.168.100.200\n", 1, 0, "192.168.100.200"},
               {"1234567890.123456\n", -1, VELM_ERR_ADDR_TOO_LONG, ""},
               {"", -1, VLIB_ERR_READ, ""},
               {nullptr, -1, VLIB_ERR_OPEN, ""}};
    for (const auto &c : pdc) {
        if (c.content)
            box.Write("/usr/velm/etc/private/pdc_ip", c.content);
        else
            unlink(box.Path("/usr/velm/etc/private/pdc_ip").c_str());
        // The call takes no size, so every caller must supply at least these 16 bytes.
        char ip[16] = "";
        VLIBCErrSet(0);
        EXPECT_EQ(VELMWinIGetPDCIP(ip), c.ret) << (c.content ? c.content : "no file");
        if (c.ret == 1) {
            EXPECT_STREQ(ip, c.ip);
        } else {
            EXPECT_EQ(VLIBCErrGet(), c.code);
        }
    }
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinIGetPDCIP(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(Domain, StoredAccountIsReadBackAndNeverLogged)
{
    // The answer is domain, backslash, user, percent sign, password. Only the first percent sign
    // separates, so the password keeps its own percent sign and space, and just the newline is
    // removed.
    fakes.Install(kNet, {{"getauthuser", "CORP\\admin%s3cr%t pass\n", 0, ""}});
    char dom[16], user[16], pass[32];
    ASSERT_EQ(VELMWinGetWbinfoAuthUser(dom, sizeof(dom), user, sizeof(user), pass, sizeof(pass)), 0);
    EXPECT_STREQ(dom, "CORP");
    EXPECT_STREQ(user, "admin");
    EXPECT_STREQ(pass, "s3cr%t pass");
    // Each row makes one buffer exactly one byte too small: the texts have 4, 5 and 11 characters
    // and need room for a terminator as well.
    const struct {
        size_t cbDom, cbUser, cbPass;
        const char *log;
    } small[] = {{4, 16, 32, "domain buffer size not enough"},
                 {16, 5, 32, "user buffer size not enough"},
                 {16, 16, 11, "pass buffer size not enough"}};
    for (const auto &c : small) {
        EXPECT_EQ(VELMWinGetWbinfoAuthUser(dom, c.cbDom, user, c.cbUser, pass, c.cbPass), -1);
        EXPECT_TRUE(Logged(c.log)) << c.log;
    }
    // A tool that succeeds but prints nothing is logged differently from one that cannot be run,
    // which the next step tests by removing it.
    fakes.Install(kNet, {{"getauthuser", "", 0, ""}});
    EXPECT_EQ(VELMWinGetWbinfoAuthUser(dom, sizeof(dom), user, sizeof(user), pass, sizeof(pass)), -1);
    EXPECT_TRUE(Logged("verify auth user fail"));
    unlink(box.Path(kNet).c_str());
    EXPECT_EQ(VELMWinGetWbinfoAuthUser(dom, sizeof(dom), user, sizeof(user), pass, sizeof(pass)), -1);
    EXPECT_TRUE(Logged("get auth user fail"));
    EXPECT_EQ(VELMWinGetWbinfoAuthUser(nullptr, 1, user, sizeof(user), pass, sizeof(pass)), -1);
    EXPECT_TRUE(Logged("get auth user parameter fail"));
    // Checked last so that it covers the successful read as well as every failure above, including
    // the one where the password did not fit.
    EXPECT_EQ(log.All().find("s3cr"), std::string::npos);
}

TEST_F(Domain, DomainFactsAndTheFreshnessOfTheController)
{
    ASSERT_EQ(VELMWinDomainInfoSet("ads:dc_name", "%s.%s", "dc1", "corp.example.com"), 0);
    char buf[64];
    // The stored text has 20 characters and the call returns 21, so the result must not be used as
    // the string length.
    EXPECT_EQ(VELMWinDomainInfoGet("ads:dc_name", buf, sizeof(buf)), 21);
    EXPECT_STREQ(buf, "dc1.corp.example.com");
    // An absent key is not an error: it gives 0, while a null key gives -1.
    EXPECT_EQ(VELMWinDomainInfoGet("ads:absent", buf, sizeof(buf)), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinDomainInfoGet(nullptr, buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMWinDomainInfoSet("k", nullptr), -1);

    // Without a recorded time the controller counts as usable, so this must run before the loop
    // stores one.
    EXPECT_EQ(VELMWinDomainInfoDCGet("ads:dc_name", "ads:mtime", buf, sizeof(buf)), 1)
        << "no time key";
    // The limit is inclusive: an age of 30 is fresh and 31 is not. A negative age, a time lying
    // ahead of the clock, counts as fresh.
    const struct {
        long long age;
        int fresh;
    } ages[] = {{0, 1}, {30, 1}, {31, 0}, {3600, 0}, {-100, 1}};
    for (const auto &a : ages) {
        ASSERT_EQ(VELMWinDomainInfoSet("ads:mtime", "%lld", (long long)velmtest::kAccountsNow - a.age), 0);
        EXPECT_EQ(VELMWinDomainInfoDCGet("ads:dc_name", "ads:mtime", buf, sizeof(buf)), a.fresh)
            << a.age;
    }
    // The last row left a fresh time behind, so this 0 can only come from the missing controller.
    EXPECT_EQ(VELMWinDomainInfoDCGet("ads:none", "ads:mtime", buf, sizeof(buf)), 0);
}

TEST_F(Domain, DomainSidByMemberNameThenWorkgroup)
{
    const std::string sidAnswer = "Name              : CORP\nSID               : S-1-5-21-1-2-3\n";
    // Only the realm is scripted here, so the SID must come from the first name tried.
    fakes.Install(kWbinfo, {{"-D CORP.EXAMPLE.COM", sidAnswer, 0, ""}});
    char sid[64];
    ASSERT_EQ(VELMWinDomSidGet(sid, sizeof(sid)), 1);
    EXPECT_STREQ(sid, "S-1-5-21-1-2-3");

    fakes.Install(kWbinfo, {{"-D CORP", sidAnswer, 0, ""}, {"-D *", "failed\n", 1, ""}});
    // Forgets the call of the first query, so that the list below shows just the realm attempt and
    // the fallback to the workgroup.
    fakes.ClearCalls(kWbinfo);
    ASSERT_EQ(VELMWinDomSidGet(sid, sizeof(sid)), 1);
    EXPECT_EQ(fakes.CallLines(kWbinfo), (std::vector<std::string>{"-D CORP.EXAMPLE.COM", "-D CORP"}));

    fakes.Install(kWbinfo, {{"*", "could not\n", 1, ""}});
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinDomSidGet(sid, sizeof(sid)), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NO_DOMAIN_SID);
    fakes.Install(kWbinfo, {{"*", sidAnswer, 0, ""}});
    // The SID has 14 characters and needs 15 bytes.
    EXPECT_EQ(VELMWinDomSidGet(sid, 8), -1) << "the SID does not fit";

    // File service switched off gives 0, meaning that there is no domain to ask about, as distinct
    // from -1 for a failed lookup.
    box.Write("/etc/velminfo.conf", "runsamba=\"no\"\n");
    EXPECT_EQ(VELMWinDomSidGet(sid, sizeof(sid)), 0);
    // Service is switched on again so that the next 0 is due to the user mode alone.
    box.Write("/etc/velminfo.conf", "runsamba=\"yes\"\n");
    SmbConf("\tsecurity=user\n\tworkgroup=CORP\n");
    EXPECT_EQ(VELMWinDomSidGet(sid, sizeof(sid)), 0);
}

TEST_F(Domain, NameOfASidIsTheAnswerWithoutItsTypeNumber)
{
    // The type number follows the last space. The name contains a space too, so cutting at the
    // first would leave CORP\Domain. An answer with no space is refused.
    fakes.Install(kWbinfo, {{"-s S-1-5-21-1-2-3-512", "CORP\\Domain Admins 2\n", 0, ""},
                            {"-s S-1-5-21-1-2-3-1", "nospace\n", 0, ""}});
    char name[64];
    ASSERT_EQ(VELMDomainNameGetBySid("S-1-5-21-1-2-3-512", name, sizeof(name)), 0);
    EXPECT_STREQ(name, "CORP\\Domain Admins");
    // The name has 18 characters, so 10 bytes make the call fail.
    EXPECT_EQ(VELMDomainNameGetBySid("S-1-5-21-1-2-3-512", name, 10), -1);
    EXPECT_EQ(VELMDomainNameGetBySid("S-1-5-21-1-2-3-1", name, sizeof(name)), -1);
    EXPECT_EQ(VELMDomainNameGetBySid("S-1-5-21-9", name, sizeof(name)), -1);
    EXPECT_TRUE(Logged("wbinfo Get name fail. sid=S-1-5-21-9"));
    VLIBCErrSet(0);
    EXPECT_EQ(VELMDomainNameGetBySid(nullptr, name, sizeof(name)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

}  // namespace
