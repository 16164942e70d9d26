// The domain administrator groups of [global], the domain group list refresh and the
// service words of nsswitch.conf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../user/accounts_fixture.hpp"
#include "files_fork.hpp"
#include "platform/clock.h"
#include "real_readers.hpp"
#include "share/share_int.hpp"
#include "velm/group.h"
#include "vlib/error.h"
#include "vlib/sectfile.h"
#include "vlib/smbconf.hpp"

using velmtest::Accounts;

namespace {

// Fixture for the admin group tests. A test writes smb.conf with SmbConf(), may start a pretended
// winbindd with Winbind(), calls VELMGroupAddDomainAdminGrp() and reads the result back through
// AdminUsers() or SambaAdminUsers(). Without Winbind() there is no domain controller to ask.
class AdminGroups : public Accounts {
protected:
    void SmbConf(const char *security)
    {
        // The [share] section after [global] is there so that tests can see whether an edit of
        // [global] spills into its neighbour.
        box.Write("/usr/velm/etc/smb.conf",
                  std::string("[global]\n\tsecurity=") + security +
                      "\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n[share]\n\tpath=/volume1/share\n");
    }
    /* "admin users" of [global] as the library reads it back: its items joined by ",". */
    std::string AdminUsers()
    {
        std::vector<vlib::SmbSetting> global;
        // The two marker strings keep three outcomes apart: a file or section that cannot be read,
        // a key that is missing, and a key that is present but empty, which comes back as "".
        if (vlib::SmbSectionRead(box.Path("/usr/velm/etc/smb.conf").c_str(), "global", global) != 1)
            return "<unreadable>";
        const vlib::SmbSetting *s = vlib::SmbSettingFind(global, "admin users");
        return s ? velm::ShareListFromConf(s->value.c_str()) : "<absent>";
    }
    /* The same as the file server reads it. */
    std::vector<std::string> SambaAdminUsers()
    {
        velmtest::SambaConf conf = velmtest::Testparm(box.Path("/usr/velm/etc/smb.conf"));
        const std::string *v = conf.Find("global", "admin users");
        // A missing key and an empty value both give an empty vector here, so a test that must
        // tell them apart has to use AdminUsers().
        return v ? velmtest::SambaListItems(*v) : std::vector<std::string>{};
    }
    /* winbindd runs and answers the domain's SID and the names of its two groups; the
     * fake notes whether lock_smb was held while it was asked. */
    void Winbind(const std::string &adminsLine, const std::string &enterpriseLine)
    {
        box.Write("/var/run/winbindd.pid", "1234\n");
        // The probe runs in the fake's own process, so its non-blocking flock fails exactly when
        // somebody else has the lock file locked. It appends one line per "-D" query, which lets a
        // test count the queries as well as see the lock state.
        const std::string probe =
            "if flock -n -x " + box.Path("/tmp/lock/lock_smb") +
            " true; then echo free >> \"$FAKE_STATE/probe\"; else echo held >> \"$FAKE_STATE/probe\"; fi";
        // The "-s" patterns are the SID from the "-D" answer plus the well-known RIDs 512 (Domain
        // Admins) and 519 (Enterprise Admins). If the SID here changes, both patterns must change
        // with it. An answer line ends in a blank and the SID type, so "CORP\Domain Admins 2"
        // names the group "CORP\Domain Admins".
        fakes.Install("/usr/velm/bin/wbinfo",
                      {{"-D *", "Name              : CORP\nSID               : S-1-5-21-7-8-9\n", 0,
                        probe},
                       {"-s S-1-5-21-7-8-9-512", adminsLine, 0, ""},
                       {"-s S-1-5-21-7-8-9-519", enterpriseLine, 0, ""}});
    }
};

TEST_F(AdminGroups, NoDomainMeansNoAdminUsers)
{
    SmbConf("user");
    ASSERT_EQ(VELMGroupAddDomainAdminGrp(), 0);
    EXPECT_EQ(AdminUsers(), "");
    // Without a domain the key is written with an empty value, not left out. AdminUsers()
    // returning "" proves the same by parsing, while this checks the exact tab-indented line.
    EXPECT_NE(box.Read("/usr/velm/etc/smb.conf").find("\tadmin users=\n"), std::string::npos);
    EXPECT_NE(box.Read("/usr/velm/etc/smb.conf").find("[share]\n\tpath=/volume1/share"),
              std::string::npos);
}

// With no winbindd pid file the names are built from the workgroup, Enterprise Admins first. Names
// from winbind come in the opposite order, Domain Admins first, so the expected strings of the
// tests differ on purpose.
TEST_F(AdminGroups, WithoutWinbindTheDefaultGroupsOfTheWorkgroup)
{
    SmbConf("ads");
    ASSERT_EQ(VELMGroupAddDomainAdminGrp(), 0);
    EXPECT_EQ(AdminUsers(), "@CORP\\Enterprise Admins,@CORP\\Domain Admins");
}

/* Each group is one item of the list as the file server reads it: never a group cut at its
 * blank and a user "Admins"; a name the list cannot carry is refused and nothing written. */
TEST_F(AdminGroups, EachGroupIsOneItemAsTheFileServerReadsIt)
{
    VELM_NEED_READER(velmtest::kTestparmTool);
    // In a row, null admins means winbindd is not running, an empty enterprise means winbind has
    // no name for that group, and empty items means that the call must fail.
    const struct {
        const char *workgroup, *admins, *enterprise;
        std::vector<std::string> items;
    } cases[] = {
        {"CORP", nullptr, nullptr, {"@CORP\\Enterprise Admins", "@CORP\\Domain Admins"}},
        {"CORP", "CORP\\Domain Admins 2\n", "CORP\\Enterprise Admins 2\n",
         {"@CORP\\Domain Admins", "@CORP\\Enterprise Admins"}},
        {"CORP", "CORP\\Admins;Ops 2\n", "", {"@CORP\\Admins;Ops"}},
        {"CORP", "CORP\\Dom\xc3\xa4nen-Admins 2\n", "CORP\\x\\ 2\n",
         {"@CORP\\Dom\xc3\xa4nen-Admins", "@CORP\\x\\"}},
        {"CORP", "CORP\\Domain  Admins 2\n", "", {}},
        {"CORP", "CORP\\Admins,Ops 2\n", "", {}},
        {"CORP", "CORP\\Ad\"mins 2\n", "", {}},
        {"CORP", "CORP\\%U 2\n", "", {}},
    };
    for (const auto &c : cases) {
        // Samba ignores case and blanks in parameter names, so "Security" and "Work Group" must be
        // found like "security" and "workgroup". The "hosts deny" value runs over two lines by its
        // trailing backslash, which a rewrite of the section must not break apart.
        const std::string conf = std::string("[global]\n\tSecurity = ADS\n\trealm=CORP.EXAMPLE.COM\n") +
                                 "\tWork Group = " + c.workgroup +
                                 "\n\thosts deny = 10.1.0.0/16 \\\n\t10.2.0.0/16\n[share]\n\tpath=/tmp\n";
        box.Write("/usr/velm/etc/smb.conf", conf);
        // The sandbox outlives each row, so a pid file from the row before would make a row
        // without winbind look as if it had one.
        unlink(box.Path("/var/run/winbindd.pid").c_str());
        if (c.admins)
            Winbind(c.admins, c.enterprise);
        if (c.items.empty()) {
            EXPECT_EQ(VELMGroupAddDomainAdminGrp(), -1) << c.admins;
            EXPECT_EQ(VLIBCErrGet(), 0x4000) << c.admins;
            // The comparison is byte for byte: a refused name must not even cause the file to be
            // reformatted.
            EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), conf);
            continue;
        }
        ASSERT_EQ(VELMGroupAddDomainAdminGrp(), 0) << c.admins;
        EXPECT_EQ(SambaAdminUsers(), c.items) << c.admins;
        std::string joined;
        for (const std::string &item : c.items)
            joined += (joined.empty() ? "" : ",") + item;
        EXPECT_EQ(AdminUsers(), joined) << c.admins;
        // The continued line must still read as one value, with both networks and a single blank
        // between them. An edit that landed between its two halves would show up here.
        velmtest::SambaConf read = velmtest::Testparm(box.Path("/usr/velm/etc/smb.conf"));
        ASSERT_NE(read.Find("global", "hosts deny"), nullptr);
        EXPECT_EQ(*read.Find("global", "hosts deny"), "10.1.0.0/16 10.2.0.0/16");
    }
}

TEST_F(AdminGroups, WithWinbindTheGroupsOfTheDomainSidUnderLockSmb)
{
    SmbConf("domain");
    Winbind("CORP\\Domain Admins 2\n", "CORP\\Enterprise Admins 2\n");
    ASSERT_EQ(VELMGroupAddDomainAdminGrp(), 0);
    EXPECT_EQ(AdminUsers(), "@CORP\\Domain Admins,@CORP\\Enterprise Admins");
    // One single "held" line shows two things: the domain was asked once during the call, and
    // lock_smb was already taken by then. It is read before the next call can append to it.
    EXPECT_EQ(box.Read(fakes.StateDir("/usr/velm/bin/wbinfo") + "/probe"), "held\n");

    // One unanswered group is dropped and logged while the call still succeeds, so the list
    // written before shrinks from two groups to one.
    Winbind("CORP\\Domain Admins 2\n", "");
    ASSERT_EQ(VELMGroupAddDomainAdminGrp(), 0);
    EXPECT_EQ(AdminUsers(), "@CORP\\Domain Admins");
    EXPECT_TRUE(Logged("VELMDomainNameGetBySid(S-1-5-21-7-8-9-519) fail"));

    /* Winbind answers for neither group: the groups in the file stay. */
    const std::string before = box.Read("/usr/velm/etc/smb.conf");
    Winbind("", "");
    EXPECT_EQ(VELMGroupAddDomainAdminGrp(), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
    EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), before);
    EXPECT_EQ(AdminUsers(), "@CORP\\Domain Admins");
}

TEST_F(AdminGroups, AControllerAnswerCannotAddALine)
{
    SmbConf("ads");
    const std::string before = box.Read("/usr/velm/etc/smb.conf");
    // The tab sits inside the first name while the second is valid. The whole call fails all the
    // same: an unusable name is not skipped the way an unanswered one is.
    Winbind("CORP\\Admins\tx 2\n", "CORP\\Enterprise Admins 2\n");
    EXPECT_EQ(VELMGroupAddDomainAdminGrp(), -1);
    EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), before);
    EXPECT_TRUE(Logged("VELMGroupGetDefaultDomainAdminGroup fail"));
}

TEST_F(AdminGroups, FailuresLeaveTheFileAsItWas)
{
    // The rows lack, in turn, the security setting, the workgroup under security=ads, and the
    // [global] section itself.
    const struct {
        const char *conf;
    } cases[] = {{"[global]\n\tworkgroup=CORP\n"}, {"[global]\n\tsecurity=ads\n"}, {"[other]\n\ta=b\n"}};
    for (const auto &c : cases) {
        box.Write("/usr/velm/etc/smb.conf", c.conf);
        EXPECT_EQ(VELMGroupAddDomainAdminGrp(), -1) << c.conf;
        EXPECT_EQ(box.Read("/usr/velm/etc/smb.conf"), c.conf);
    }
    /* The SID cannot be had: winbind runs but the appliance is no member. */
    SmbConf("ads");
    // The smb.conf is valid and winbindd has its pid file, so the missing SID alone makes the call
    // fail. It does not fall back to the default names of the workgroup, as it does when winbindd
    // is not running.
    box.Write("/etc/velminfo.conf", "runsamba=\"no\"\n");
    Winbind("CORP\\Domain Admins 2\n", "");
    EXPECT_EQ(VELMGroupAddDomainAdminGrp(), -1);
    EXPECT_TRUE(Logged("Fail to get domain sid"));
}

TEST_F(AdminGroups, WaitsForLockSmbHeldByAnotherProcess)
{
    SmbConf("ads");
    /* The wait is for another process, so it runs on the real clock. */
    PLATClockReal();
    velmtest::LockHolder holder(0x46, 400);
    ASSERT_TRUE(holder.Held());
    // The clock is read only after the holder is known to have the lock, so part of the hold may
    // already be over. That is why the bound below is 0.3 s and not the full time.
    double start = velmtest::MonotonicSeconds();
    ASSERT_EQ(VELMGroupAddDomainAdminGrp(), 0);
    EXPECT_GE(velmtest::MonotonicSeconds() - start, 0.3);
    EXPECT_EQ(AdminUsers(), "@CORP\\Enterprise Admins,@CORP\\Domain Admins");
}

TEST_F(AdminGroups, AFreshDomainGroupListIsNotFetchedAgain)
{
    // The file is empty, so its freshness can come only from its modification time. An age of
    // exactly 300 seconds still counts as fresh, and 301 is stale.
    box.Write("/usr/velm/etc/private/domain_group", "");
    SetMtime("/usr/velm/etc/private/domain_group", velmtest::kAccountsNow - 300);
    EXPECT_EQ(VELMGroupDomainListRefresh(0), 0);
    // A pid file would be the trace of a started update.
    EXPECT_FALSE(box.Exists("/tmp/domain_group.pid"));
    /* A stale list or a forced refresh starts the update, which the model refuses here. */
    box.Write("/etc.defaults/velminfo.conf", "supporttrustdomain=\"no\"\n");
    SetMtime("/usr/velm/etc/private/domain_group", velmtest::kAccountsNow - 301);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMGroupDomainListRefresh(0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xD900);
    // The age is now zero, so only the argument 1 can be the reason why the update is attempted.
    SetMtime("/usr/velm/etc/private/domain_group", velmtest::kAccountsNow);
    EXPECT_EQ(VELMGroupDomainListRefresh(1), -1);
}

class Nsswitch : public Accounts {
protected:
    std::string Conf() { return box.Read("/etc/nsswitch.conf"); }
};

TEST_F(Nsswitch, DirectoryOnPutsLdapBeforeWinbindAndOffRemovesBoth)
{
    // The comment line contains "passwd:" and must not be taken for the database line. The two
    // blanks after "group:" check that spacing is kept, and "hosts" that other databases are left
    // alone.
    box.Write("/etc/nsswitch.conf",
              "# comment passwd: x\npasswd: files winbind\ngroup:  files winbind\n"
              "shadow: files\nhosts: files dns\n");
    ASSERT_EQ(VELMLDAPNsswitchSet(1), 0);
    EXPECT_EQ(Conf(), "# comment passwd: x\npasswd: files ldap winbind\ngroup:  files ldap winbind\n"
                      "shadow: files ldap winbind\nhosts: files dns\n");
    // Switching off does not restore the earlier state: winbind stood on the passwd and group
    // lines before the first call and is gone after this one.
    ASSERT_EQ(VELMLDAPNsswitchSet(0), 0);
    EXPECT_EQ(Conf(), "# comment passwd: x\npasswd: files\ngroup:  files\nshadow: files\n"
                      "hosts: files dns\n");
}

TEST_F(Nsswitch, ServiceWordsAreWholeWords)
{
    // Each row gives the file before, the database, the service, on or off, and the exact file
    // expected after.
    const struct {
        const char *before;
        const char *db;
        const char *service;
        int on;
        const char *after;
    } cases[] = {
        {"passwd: files ldapx\n", "passwd", "ldap", 1, "passwd: files ldapx ldap\n"},
        {"passwd: ldapx ldap files\n", "passwd", "ldap", 0, "passwd: ldapx files\n"},
        {"passwd: xldap files\n", "passwd", "ldap", 0, "passwd: xldap files\n"},
        {"passwd:ldap files\n", "passwd", "ldap", 0, "passwd: files\n"},
        {"passwd: files\tldap\n", "passwd", "ldap", 0, "passwd: files\n"},
        {"passwd: files ldap\n", "passwd", "ldap", 1, "passwd: files ldap\n"},
        {"gshadow: files ldap\nshadow: files ldap\n", "shadow", "ldap", 0,
         "gshadow: files ldap\nshadow: files\n"},
        {"hosts: files\n", "passwd", "ldap", 1, "hosts: files\n"},
        /* The C library's reader stops at a '#': a word goes before the comment, and a word
         * in the comment is none of the line's. */
        {"passwd: files # local\n", "passwd", "winbind", 1, "passwd: files winbind # local\n"},
        {"passwd: files#local\n", "passwd", "winbind", 1, "passwd: files winbind #local\n"},
        {"passwd: files # winbind\n", "passwd", "winbind", 1, "passwd: files winbind # winbind\n"},
        {"passwd: files # winbind\n", "passwd", "winbind", 0, "passwd: files # winbind\n"},
        {"passwd: files winbind # c\n", "passwd", "winbind", 0, "passwd: files # c\n"},
        {"passwd: files", "passwd", "winbind", 1, "passwd: files winbind"},
    };
    for (const auto &c : cases) {
        box.Write("/etc/nsswitch.conf", c.before);
        // The result is 0 even when nothing needs to change: the word is already there, is already
        // absent, or the database has no line, as with "hosts: files" asked for passwd.
        EXPECT_EQ(VELMLDAPNssSet(c.db, c.service, c.on), 0) << c.before;
        EXPECT_EQ(Conf(), c.after) << c.before;
    }
}

TEST_F(Nsswitch, AMissingFileIsCopiedFromTheDefaults)
{
    box.Write("/etc.defaults/nsswitch.conf", "passwd: files\n");
    ASSERT_EQ(VELMLDAPNssSet("passwd", "winbind", 1), 0);
    EXPECT_EQ(Conf(), "passwd: files winbind\n");
    EXPECT_TRUE(Logged("is not found, trying to copy from"));
    // With the defaults gone as well there is nothing to copy. The call must fail without leaving
    // an empty nsswitch.conf behind.
    unlink(box.Path("/etc/nsswitch.conf").c_str());
    unlink(box.Path("/etc.defaults/nsswitch.conf").c_str());
    VLIBCErrSet(0);
    EXPECT_EQ(VELMLDAPNssSet("passwd", "winbind", 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE);
    EXPECT_FALSE(box.Exists("/etc/nsswitch.conf"));
}

TEST_F(Nsswitch, AWordThatWouldSplitOrEndTheLineIsRefused)
{
    box.Write("/etc/nsswitch.conf", "passwd: files\n");
    // A blank would make two services, "#" would start a comment, an empty word names nothing, and
    // the line end would begin a second database line.
    for (const char *word : {"win bind", "winbind#", "", "ldap\nhosts:"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMLDAPNssSet("passwd", word, 1), -1) << word;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    // The database name is checked by the same standard as the service.
    EXPECT_EQ(VELMLDAPNssSet("pass wd", "winbind", 1), -1);
    EXPECT_EQ(Conf(), "passwd: files\n");
}

TEST_F(Nsswitch, NullArgumentsAreRefused)
{
    VLIBCErrSet(0);
    EXPECT_EQ(VELMLDAPNssSet(nullptr, "ldap", 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // The expected text, spelling included, has to agree with what the library logs, so the two
    // must be changed together.
    EXPECT_TRUE(Logged("Invaild Argument (((void *)0) != szDatabase)=[0]"));
    EXPECT_EQ(VELMLDAPNssSet("passwd", nullptr, 1), -1);
    EXPECT_TRUE(Logged("Invaild Argument (NULL != szService)=[0]"));
}

}  // namespace
