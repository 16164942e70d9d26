// The settings around a membership: the advanced options of the file service, the
// interface filter of "register nic", the name-service lines and "domainjoined".
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "files_fork.hpp"
#include "join_fixture.hpp"
#include "vlib/filelock.h"
#include "velm/wins.h"
#include "vlib/error.h"
#include "vlib/sectfile.h"
#include "vlib/szlist.h"

using velmtest::Join;

namespace {

// Runs the settings calls around a domain membership against a sandboxed file tree and compares
// return codes, error codes and the resulting file text. The constructor lays down simulated
// network interfaces, which the register-nic filter consults, and Adv() reads single keys back
// from smbinfo.conf. The option tests go from reading a record, through writing it by kind and
// reading it back, to refused input that must leave the file as it was. The others check the
// interface filter on a list, the nsswitch.conf rewrite with and without a bound directory, and
// the domainjoined flag. Files are seeded before the call under test, since the calls work on
// whatever the sandbox then holds.
class JoinSettings : public Join {
protected:
    JoinSettings()
    {
        /* The interfaces that are up: eth0, eth1 and the loopback. */
        box.Write("/proc/net/dev", "Inter-| Receive | Transmit\n face |bytes packets|bytes\n"
                                   "    lo: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n"
                                   "  eth0: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n"
                                   "  eth1: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n");
        // Only eth0 and eth1 get an address and a netmask. The loopback further down gets flags
        // alone, which is what lets the filter tests tell an addressed interface from one that
        // merely exists.
        for (const char *name : {"eth0", "eth1"}) {
            box.Write(std::string("/simnet/") + name + "/flags", "4163\n");
            box.Write(std::string("/simnet/") + name + "/addr", "192.168.1.10\n");
            box.Write(std::string("/simnet/") + name + "/netmask", "255.255.255.0\n");
        }
        box.Write("/simnet/lo/flags", "73\n");
    }

    /* A key of [global] of smbinfo.conf ("<absent>" when missing). */
    std::string Adv(const char *key) const
    {
        char value[1024];
        // Any failure of the read counts as absent, while a key with an empty value comes back as
        // "". The tests rely on that difference: "register nic" is expected empty, not absent,
        // after a write without interfaces.
        if (VLIBCFileGetSectionValue(box.Path("/usr/velm/etc/smbinfo.conf").c_str(), "global", key,
                                     value, sizeof(value)) != 0)
            return "<absent>";
        return value;
    }
};

TEST_F(JoinSettings, AdvancedOptionsAreReadFromGlobal)
{
    // The upper-case YES and the second "wide links" under [other] are both traps: neither may
    // turn the option on, so wideLinks must come out 0.
    box.Write("/usr/velm/etc/smbinfo.conf",
              "[global]\n    follow symlinks=yes\n    wide links=YES\n    msdfs root=yes\n"
              "    log level=3\n    enable veto files=yes\n    veto files=/.*/\n"
              "    server signing=no\n    vfs objects=dirsort\n    enable nt4 enum=yes\n"
              "    reset on zero vc=yes\n    advanced_domain_option=yes\n"
              "    winbind expand groups=7\n    register nic=eth0,eth1\n"
              "    allow insecure widelinks=yes\n[other]\n    wide links=yes\n");
    VELMWINADVCONF c;
    // The record starts as garbage, so an expected 0 such as serverSigning proves that the call
    // wrote the field and did not just leave it alone.
    memset(&c, 0x5A, sizeof(c));
    ASSERT_EQ(VELMWinGetAdvConf(&c), 0);
    EXPECT_EQ(c.followSymlinks, 1);
    EXPECT_EQ(c.wideLinks, 0) << "booleans compare bytes";
    EXPECT_EQ(c.msdfsRoot, 1);
    EXPECT_EQ(c.logLevel, 3);
    EXPECT_EQ(c.enableVetoFiles, 1);
    EXPECT_STREQ(c.szVetoFiles, "/.*/");
    EXPECT_EQ(c.serverSigning, 0);
    EXPECT_EQ(c.vfsDirsort, 1);
    EXPECT_EQ(c.enableNt4Enum, 1);
    EXPECT_EQ(c.resetOnZeroVc, 1);
    EXPECT_EQ(c.advancedDomainOption, 1);
    EXPECT_EQ(c.winbindExpandGroups, 7);
    EXPECT_STREQ(c.szRegisterNic, "eth0,eth1");

    // A group depth that is 0, 100, no number or empty falls back to 1, while 7 was taken above.
    // The record still holds 7 before the first round, so the 1 has to be written.
    for (const char *groups : {"0", "100", "x", ""}) {
        box.Write("/usr/velm/etc/smbinfo.conf",
                  std::string("[global]\n    winbind expand groups=") + groups + "\n");
        ASSERT_EQ(VELMWinGetAdvConf(&c), 0);
        EXPECT_EQ(c.winbindExpandGroups, 1) << groups;
    }
    // An over-long value is cut, not refused: of 2000 characters 1023 stay, and the last byte of
    // the field holds the terminator.
    box.Write("/usr/velm/etc/smbinfo.conf", "[global]\n    veto files=" + std::string(2000, 'v') + "\n");
    ASSERT_EQ(VELMWinGetAdvConf(&c), 0);
    EXPECT_EQ(strlen(c.szVetoFiles), 1023u);

    /* No file or an empty section: a zeroed record. */
    for (const char *content : {"", "[global]\n", "[other]\n    log level=5\n"}) {
        box.Write("/usr/velm/etc/smbinfo.conf", content);
        memset(&c, 0x5A, sizeof(c));
        ASSERT_EQ(VELMWinGetAdvConf(&c), 0);
        EXPECT_EQ(c.logLevel, 0) << content;
        // The fallback of 1 applies only when [global] has content. Here the depth is 0 like the
        // rest of the record, and the log level 5 under [other] is not picked up.
        EXPECT_EQ(c.winbindExpandGroups, 0) << content;
        EXPECT_STREQ(c.szRegisterNic, "");
    }
    // A missing file is no error either; only the null record below fails.
    unlink(box.Path("/usr/velm/etc/smbinfo.conf").c_str());
    EXPECT_EQ(VELMWinGetAdvConf(&c), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinGetAdvConf(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(JoinSettings, AdvancedOptionsAreWrittenByKindAndReadBack)
{
    box.Write("/usr/velm/etc/smbinfo.conf", "[global]\n    unrelated=kept\n    wide links=no\n");
    /* A leftover of an interrupted write never adds a second [global]. */
    box.Write("/usr/velm/etc/smbinfo.conf.tmp", "[global]\n    stale=1\n");
    VELMWINADVCONF c;
    memset(&c, 0, sizeof(c));
    c.wideLinks = 1;
    c.vfsDirsort = 1;
    c.logLevel = 2;
    strcpy(c.szVetoFiles, "/Thumbs.db/");
    c.enableNt4Enum = 1;
    c.winbindExpandGroups = 5;
    // wlan0 does not exist in the sandbox and lo has no address, so "eth1,wlan0,eth0,lo" must
    // shrink to "eth1,eth0" with the caller's order kept.
    strcpy(c.szRegisterNic, "eth1,wlan0,eth0,lo");

    // The type picks which group of keys is written. The record already has enableNt4Enum set, yet
    // a sharing write must leave that domain key absent.
    ASSERT_EQ(VELMWinSetAdvConf(&c, VELM_WIN_ADV_SHARING), 0);
    EXPECT_EQ(Adv("wide links"), "yes");
    // This key has no field of its own in the test's record: it follows wideLinks, "yes" here and
    // "no" once wideLinks is cleared below.
    EXPECT_EQ(Adv("allow insecure widelinks"), "yes");
    EXPECT_EQ(Adv("vfs objects"), "dirsort");
    EXPECT_EQ(Adv("log level"), "2");
    EXPECT_EQ(Adv("veto files"), "/Thumbs.db/");
    EXPECT_EQ(Adv("unrelated"), "kept");
    EXPECT_EQ(Adv("enable nt4 enum"), "<absent>");

    ASSERT_EQ(VELMWinSetAdvConf(&c, VELM_WIN_ADV_DOMAIN), 0);
    EXPECT_EQ(Adv("enable nt4 enum"), "yes");
    EXPECT_EQ(Adv("server signing"), "no");
    EXPECT_EQ(Adv("register nic"), "eth1,eth0") << "only existing addressed interfaces";
    EXPECT_EQ(Adv("winbind expand groups"), "5");

    c.wideLinks = 0;
    c.szRegisterNic[0] = '\0';
    ASSERT_EQ(VELMWinSetAdvConf(&c, VELM_WIN_ADV_ALL), 0);
    EXPECT_EQ(Adv("allow insecure widelinks"), "no");
    EXPECT_EQ(Adv("register nic"), "");
    const std::string text = box.Read("/usr/velm/etc/smbinfo.conf");
    // The first and the last match being the same place means a single header, after three
    // rewrites and the stale temporary file.
    EXPECT_EQ(text.find("[global]"), text.rfind("[global]")) << text;
    // Pins the layout as well as the value: four blanks of indent and none around the equals sign.
    EXPECT_NE(text.find("\n    wide links=no\n"), std::string::npos) << text;

    VELMWINADVCONF back;
    ASSERT_EQ(VELMWinGetAdvConf(&back), 0);
    EXPECT_EQ(back.vfsDirsort, 1);
    EXPECT_EQ(back.enableNt4Enum, 1);
    EXPECT_EQ(back.winbindExpandGroups, 5);
    EXPECT_STREQ(back.szVetoFiles, "/Thumbs.db/");
}

TEST_F(JoinSettings, AdvancedOptionsRefuseBadInputBeforeWriting)
{
    box.Write("/usr/velm/etc/smbinfo.conf", "[global]\n    log level=1\n");
    const std::string before = box.Read("/usr/velm/etc/smbinfo.conf");
    VELMWINADVCONF c;
    memset(&c, 0, sizeof(c));
    // None of these is an accepted kind. The record itself is blank and harmless, so the refusal
    // can only come from the type.
    for (int type : {0, 4, -1})
        EXPECT_EQ(VELMWinSetAdvConf(&c, type), -1) << type;
    // Written as it stands, this value would end its line and open a [homes] section of its own.
    strcpy(c.szVetoFiles, "/a/\n[homes]\n    path=/");
    EXPECT_EQ(VELMWinSetAdvConf(&c, VELM_WIN_ADV_SHARING), -1);
    /* A last backslash would join the next line to the value for the file server. */
    /* Blanks at the ends or in a run: the file server trims and folds them. */
    for (const char *veto : {"/a\\", "/a  b/", " /a/", "/a/ ", "/a/\t/b/"}) {
        strcpy(c.szVetoFiles, veto);
        EXPECT_EQ(VELMWinSetAdvConf(&c, VELM_WIN_ADV_SHARING), -1) << veto;
    }
    // The veto list is emptied first, so that the interface list is the only possible cause of the
    // next refusals.
    c.szVetoFiles[0] = '\0';
    strcpy(c.szRegisterNic, "eth0\r\n");
    EXPECT_EQ(VELMWinSetAdvConf(&c, VELM_WIN_ADV_DOMAIN), -1);
    // Fills the whole array and leaves no terminator: the call has to notice this within the
    // field's size instead of reading on.
    memset(c.szRegisterNic, 'e', sizeof(c.szRegisterNic));
    EXPECT_EQ(VELMWinSetAdvConf(&c, VELM_WIN_ADV_DOMAIN), -1);
    EXPECT_EQ(VELMWinSetAdvConf(nullptr, VELM_WIN_ADV_ALL), -1);
    EXPECT_EQ(box.Read("/usr/velm/etc/smbinfo.conf"), before);
}

TEST_F(JoinSettings, CheckNicKeepsOnlyExistingInterfaces)
{
    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    ASSERT_NE(list, nullptr);
    for (const char *n : {"eth1", "lo", "ethX", "eth0", "eth1"})
        ASSERT_GE(VLIBCSzListPush(&list, n), 0);
    // Returns the number of names kept. Of the five, lo and ethX go; the order stays and the
    // second eth1 is not folded into the first, which gives 3.
    EXPECT_EQ(VELMWinCheckNic(list), 3);
    std::vector<std::string> kept;
    for (int i = 0; i < list->nItem; i++)
        kept.push_back(VLIBCSzListGet(list, i));
    EXPECT_EQ(kept, (std::vector<std::string>{"eth1", "eth0", "eth1"}));
    VLIBCSzListFree(list);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinCheckNic(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(JoinSettings, NameServiceLinesPutWinbindBeforeLdap)
{
    const struct {
        int on;
        bool bound;  // to a directory
        const char *before, *after;
    } cases[] = {
        {1, false, "passwd: files ldap\nshadow: files\ngroup: files ldap winbind\nhosts: files dns\n",
         "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\nhosts: files dns\n"},
        {0, false, "passwd: files winbind ldap\nshadow: files winbind\ngroup: files\n",
         "passwd: files\nshadow: files\ngroup: files\n"},
        /* A leave of a box bound to a directory keeps its directory. */
        {0, true, "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\n",
         "passwd: files ldap\nshadow: files ldap\ngroup: files ldap\n"},
        /* The words go before a comment, where the C library's reader stops. */
        {1, false, "passwd: files ldap # local\nshadow: files\ngroup: compat #ldap\n",
         "passwd: files winbind ldap # local\nshadow: files winbind ldap\ngroup: compat winbind ldap #ldap\n"},
    };
    std::string info = box.Read("/etc/velminfo.conf");
    // Drops the fixture's own binding entries, newline included, so that the bound flag of each
    // case alone decides whether the box counts as bound.
    for (size_t at; (at = info.find("ldapbinded=")) != std::string::npos;)
        info.erase(at, info.find('\n', at) - at + 1);
    for (const auto &c : cases) {
        box.Write("/etc/velminfo.conf", info + (c.bound ? "ldapbinded=\"yes\"\n" : ""));
        box.Write("/etc/nsswitch.conf", c.before);
        ASSERT_EQ(VELMWinNsswitchSet(c.on), 0) << c.before;
        // Whole-file comparison: it also shows that the hosts line is untouched and that a winbind
        // already standing in the wrong place is moved, not doubled.
        EXPECT_EQ(box.Read("/etc/nsswitch.conf"), c.after);
    }
    /* All three lines change in one rewrite, under the lock of the directory files: while
     * another holds it, none changes. */
    const std::string before = "passwd: files\nshadow: files\ngroup: files\n";
    box.Write("/etc/nsswitch.conf", before);
    // The holder lives until the end of the test, so both the refused call and the reading after
    // it happen while the lock is taken.
    velmtest::LockHolder other(0x4000 | VLIB_FILE_LOCK_EX);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(VELMWinNsswitchSet(1), -1);
    EXPECT_EQ(box.Read("/etc/nsswitch.conf"), before);
}

TEST_F(JoinSettings, DomainJoinedMirrorsTheMembership)
{
    SmbConf("\tsecurity=user\n\tworkgroup=WORKGROUP\n");
    // The flag follows the argument and not smb.conf, which still says security=user here.
    ASSERT_EQ(VELMWinSetDomainJoined(1), 0);
    EXPECT_NE(box.Read("/etc/velminfo.conf").find("domainjoined=\"yes\""), std::string::npos);
    EXPECT_NE(box.Read("/usr/velm/etc/smb.conf").find("admin users="), std::string::npos);
    ASSERT_EQ(VELMWinSetDomainJoined(0), 0);
    EXPECT_NE(box.Read("/etc/velminfo.conf").find("domainjoined=\"no\""), std::string::npos);
    /* The administrator groups cannot be set without a [global]. */
    box.Write("/usr/velm/etc/smb.conf", "[share]\n\tpath=/x\n");
    EXPECT_EQ(VELMWinSetDomainJoined(1), -1);
}

}  // namespace
