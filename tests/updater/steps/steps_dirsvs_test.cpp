// Conversion steps on domain membership, the name-service switch, the file service's
// settings and the recycle bins, each run on a sandbox root with the files before and
// the files expected after.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "case_name.hpp"
#include "fakes.hpp"
#include "real_readers.hpp"
#include "sandbox.hpp"
#include "sized_mount.hpp"
#include "steps_fixture.hpp"
#include "updt/steps.h"
#include "vlib/sectfile.h"

namespace {

using Files = velmtest::StepFiles;
using velmtest::StepCase;

// These are paths inside the updated system, not on the test machine. The sandbox's helpers take
// them as they stand, while a function that opens the file by its real name gets sb.Path(...), the
// same file under the sandbox root.
const char kSmb[] = "/usr/velm/etc/smb.conf";
const char kSmbDefaults[] = "/usr/velm/etc.defaults/smb.conf";
const char kSmbInfo[] = "/usr/velm/etc/smbinfo.conf";
const char kInfo[] = "/etc/velminfo.conf";
const char kDefaults[] = "/etc.defaults/velminfo.conf";
const char kNss[] = "/etc/nsswitch.conf";

// [global] with its "max protocol" lines in every form, and what stays of it.
const std::string kGlobalHead = "[global]\n"
                                "\t# max protocol=SMB1 stays a comment\n"
                                "\tworkgroup=WORKGROUP\n";
// Lines that only resemble the target: "max protocol2" merely begins with the key's name, and
// [homes] is another section, so both stay. Of this text only the SMB3 line in the second [global]
// has to go.
const std::string kGlobalTail = "\tmax protocol2=x\n"
                                "\tvfs objects=b\n"
                                "[homes]\n"
                                "\tmax protocol=SMB2\n"
                                "[global]\n"
                                "\tmax protocol=SMB3\n";
// Three lines have to go: SMB2 after the workgroup, NT1 with blanks before the name, around the
// equals sign and at the end, and SMB3 in the later [global]. The two "vfs objects" lines both
// stay, so a rewrite that merged equal keys would fail the comparison.
const std::string kGlobal = kGlobalHead + "\tmax protocol=SMB2\n\tvfs objects=a\n" +
                            "  max protocol = NT1 \n" + kGlobalTail;
// The server reads every [global] as one: the later one loses its line as well.
const std::string kGlobalAfter = kGlobalHead + "\tvfs objects=a\n" +
                                 "\tmax protocol2=x\n"
                                 "\tvfs objects=b\n"
                                 "[homes]\n"
                                 "\tmax protocol=SMB2\n"
                                 "[global]\n";
// A [global] with keys but without "max protocol": a step has to succeed on it and leave the text
// alone.
const std::string kPlain = "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n";
// The key stands only in [homes] here, so a step that removed it by name alone would change this
// text. As the factory file it also makes the reading of [global] fail.
const std::string kNoGlobal = "[homes]\n\tmax protocol=SMB2\n";

// The interfaces that are up: eth0 and the loopback.
const Files kNics = {
    {"/proc/net/dev", "Inter-| Receive | Transmit\n face |bytes packets|bytes\n"
                      "    lo: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n"
                      "  eth0: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n"},
    {"/simnet/eth0/flags", "4163\n"},
    {"/simnet/eth0/addr", "192.168.1.10\n"},
    {"/simnet/eth0/netmask", "255.255.255.0\n"},
    {"/simnet/lo/flags", "73\n"},
};

// The first list is taken by value, so the shared kNics is copied and stays as it is for the next
// row.
Files With(Files files, const Files &more)
{
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// The hosts line is the same here and in the two texts below, because the step may change only
// passwd, shadow and group.
const std::string kNssOff = "passwd: files\nshadow: files\ngroup: files\nhosts: files dns\n";
// LDAP goes on before winbind; winbind on puts itself before LDAP.
const std::string kNssLdap = "passwd: files ldap winbind\nshadow: files ldap winbind\n"
                             "group: files ldap winbind\nhosts: files dns\n";
// This text and kNssLdap name the same services, so the order alone tells the two outcomes apart.
// A mere search for the word winbind would accept either.
const std::string kNssWinbind = "passwd: files winbind ldap\nshadow: files winbind ldap\n"
                                "group: files winbind ldap\nhosts: files dns\n";

// A row gives name, step, files before, result, files after and a part of the log or null. Failing
// rows list files too, since failure has its own rules: the max protocol step goes on to the
// current file after the factory file fails, and keeps the factory file's change when the current
// one is missing. The veto files line of over 10000 characters catches a reader with a small line
// buffer. YES and Yes appear beside yes because the steps accept these spellings as well.
const StepCase kCases[] = {
    {"max protocol leaves only global of both files", MigrateRemoveSmbMaxProtocol,
     {{kSmbDefaults, kGlobal}, {kSmb, kGlobal}}, 0,
     {{kSmbDefaults, kGlobalAfter}, {kSmb, kGlobalAfter}}, nullptr},
    {"versioned max protocol step does the same", UpdateRemoveSmbMaxProtocol,
     {{kSmbDefaults, kGlobal}, {kSmb, kPlain}}, 0,
     {{kSmbDefaults, kGlobalAfter}, {kSmb, kPlain}}, nullptr},
    {"factory file without global still treats the current file", MigrateRemoveSmbMaxProtocol,
     {{kSmbDefaults, kNoGlobal}, {kSmb, kGlobal}}, -1,
     {{kSmbDefaults, kNoGlobal}, {kSmb, kGlobalAfter}},
     "VLIBCFileGetSection(" },
    {"over-long lines stay whole", MigrateRemoveSmbMaxProtocol,
     {{kSmbDefaults, "[global]\n\tveto files=/" + std::string(10000, 'v') + "/\n\tmax protocol=SMB2\n"},
      {kSmb, kPlain}}, 0,
     {{kSmbDefaults, "[global]\n\tveto files=/" + std::string(10000, 'v') + "/\n"}, {kSmb, kPlain}},
     nullptr},
    {"empty global fails", MigrateRemoveSmbMaxProtocol,
     {{kSmbDefaults, "[global]\n[homes]\n\tmax protocol=x\n"}, {kSmb, kPlain}}, -1,
     {{kSmbDefaults, "[global]\n[homes]\n\tmax protocol=x\n"}, {kSmb, kPlain}},
     "VLIBCFileGetSection("},
    {"missing current file fails", MigrateRemoveSmbMaxProtocol, {{kSmbDefaults, kGlobal}}, -1,
     {{kSmbDefaults, kGlobalAfter}, {kSmb, ""}}, "fail"},

    {"register nic of existing interfaces is not written", MigrateCheckSmbNicList,
     With(kNics, {{kSmbInfo, "[global]\n\tregister nic = eth0\n\tx=1\n"}}), 0,
     {{kSmbInfo, "[global]\n\tregister nic = eth0\n\tx=1\n"}}, nullptr},
    {"empty register nic is not written", MigrateCheckSmbNicList,
     With(kNics, {{kSmbInfo, "[global]\n\tregister nic=\n\tx=1\n"}}), 0,
     {{kSmbInfo, "[global]\n\tregister nic=\n\tx=1\n"}}, nullptr},

    {"ldap wins over the domain", UpdateNsswitchConf,
     {{kInfo, "ldapbinded=\"yes\"\ndomainjoined=\"yes\"\n"}, {kNss, kNssOff}}, 0,
     {{kNss, kNssLdap}}, nullptr},
    {"domain member gets winbind", UpdateNsswitchConf,
     {{kInfo, "ldapbinded=\"no\"\ndomainjoined=\"YES\"\n"}, {kNss, kNssOff}}, 0,
     {{kNss, kNssWinbind}}, nullptr},
    {"no directory service changes nothing", UpdateNsswitchConf,
     {{kInfo, "ldapbinded=\"no\"\n"}, {kNss, kNssOff}}, 0, {{kNss, kNssOff}}, nullptr},
    {"ldap without a name service file fails", UpdateNsswitchConf,
     {{kInfo, "ldapbinded=\"Yes\"\n"}}, -1, {{kNss, ""}}, "Failed to set ldap to [/etc/nsswitch.conf]"},

    {"old recycle switch off is dropped", UpdateRecycleBinConf,
     {{kInfo, "cifs_recycle_bin_enabled=\"no\"\nx=\"1\"\n"}}, 0, {{kInfo, "x=\"1\"\n"}}, nullptr},
    {"recycle switch on without a share list fails", UpdateRecycleBinConf,
     {{kInfo, "cifs_recycle_bin_enabled=\"yes\"\n"}}, -1,
     {{kInfo, "cifs_recycle_bin_enabled=\"yes\"\n"}}, "Upgrade recycle bin conf failed. [0x"},
    {"no old recycle switch", UpdateRecycleBinConf, {{kInfo, "x=\"1\"\n"}}, 0,
     {{kInfo, "x=\"1\"\n"}}, nullptr},

    {"domain kept on a model that supports it", MigrateCheckDomainConf,
     {{kDefaults, "supportdomain=\"Yes\"\n"},
      {kSmb, "[global]\n\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n"},
      {kInfo, "domainjoined=\"yes\"\nenableduserhome=\"yes\"\n"}},
     0,
     {{kSmb, "[global]\n\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n"},
      {kInfo, "domainjoined=\"yes\"\nenableduserhome=\"yes\"\n"}},
     "[MigrateCheckDomainConf] Skip removing domain config (is_support: 1, is_enabled: 1)"},
    {"no member leaves nothing", MigrateCheckDomainConf,
     {{kDefaults, "supportdomain=\"no\"\n"}, {kSmb, kPlain},
      {kInfo, "enableduserhome=\"yes\"\n"}},
     0, {{kSmb, kPlain}, {kInfo, "enableduserhome=\"yes\"\n"}},
     "Skip removing domain config (is_support: 0, is_enabled: 0)"},
    {"unknown membership counts as none", MigrateCheckDomainConf,
     {{kDefaults, "supportdomain=\"no\"\n"}, {kInfo, "enableduserhome=\"yes\"\n"}}, 0,
     {{kInfo, "enableduserhome=\"yes\"\n"}}, "Failed to WINIQuery1."},
};

class DirSvsStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(DirSvsStep, LeavesTheFilesExpected)
{
    velmtest::Sandbox sb;
    velmtest::RunStepCase(GetParam(), sb);
    // This also runs for rows that expect -1, as a failing step must not leave its half-made copy
    // either. The text searched for has a dot on both sides of smb.conf, so smb.conf itself and
    // smbinfo.conf do not match.
    for (const std::string &name : sb.List("/usr/velm/etc"))
        EXPECT_EQ(name.find(".smb.conf."), std::string::npos) << "temporary file left: " << name;
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name and wants each
// name once in a suite. The rows' names hold blanks, so they pass through CaseName, and two rows
// must not share a name.
INSTANTIATE_TEST_SUITE_P(Steps, DirSvsStep, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return velmtest::CaseName(info.param.name); });

// Only eth0 counts as an interface to keep: eth9 does not exist, and lo is dropped although it is
// up. An empty entry between commas vanishes, while a repeated name stays, so "eth0,,eth0" becomes
// "eth0,eth0" and not "eth0".
TEST(MigrateCheckSmbNicList, KeepsOnlyExistingInterfaces)
{
    const struct {
        const char *before, *after;
    } cases[] = {
        {"eth0,eth9", "eth0"},
        {"eth9", ""},
        {"eth0,,eth0", "eth0,eth0"},
        {"eth9,lo,eth0", "eth0"},
    };
    for (const auto &c : cases) {
        // Each list gets a fresh sandbox and log, so that no value written for an earlier list can
        // satisfy a later check.
        velmtest::Sandbox sb;
        velmtest::LogCapture log;
        sb.Mkdir("/tmp/lock");
        for (const auto &[path, content] : kNics)
            sb.Write(path, content);
        sb.Write(kSmbInfo, std::string("[global]\n    register nic=") + c.before +
                               "\n    veto files=/x/\n");
        EXPECT_EQ(MigrateCheckSmbNicList(), 0) << log.All();
        // The buffer starts with a text that no row expects. For "eth9" the expected value is
        // empty, and this shows that the empty text came from the file and not from an untouched
        // buffer.
        char value[1024] = "<absent>";
        // The read has to succeed even when no interface is left: the step empties the value but
        // keeps the key. The assertion stops the test here, as the comparison below would
        // otherwise judge a value that was not read.
        ASSERT_EQ(VLIBCFileGetSectionValue(sb.Path(kSmbInfo).c_str(), "global", "register nic",
                                           value, sizeof(value)), 0) << c.before;
        EXPECT_STREQ(value, c.after) << c.before;
        ASSERT_EQ(VLIBCFileGetSectionValue(sb.Path(kSmbInfo).c_str(), "global", "veto files",
                                           value, sizeof(value)), 0);
        EXPECT_STREQ(value, "/x/") << "other keys stay";
    }
}

TEST(MigrateCheckSmbNicList, WithoutTheSettingsFileWritesNothing)
{
    velmtest::Sandbox sb;
    velmtest::LogCapture log;
    // No interface files are laid out either, so this success cannot come from a list that was
    // checked and found right.
    EXPECT_EQ(MigrateCheckSmbNicList(), 0) << log.All();
    EXPECT_FALSE(sb.Exists(kSmbInfo));
}

// Tells whether a file was rewritten even if its text is the same. Replacing a file by renaming a
// new one over it gives another inode, while writing in place keeps the inode but moves the
// modification time.
struct FileId {
    ino_t ino;
    struct timespec mtime;
    mode_t mode;
};

FileId Id(const velmtest::Sandbox &sb, const char *abs)
{
    // The structure starts as zeros and the result of stat is not looked at, so a file that is
    // missing gives an identity of zeros.
    struct stat st = {};
    stat(sb.Path(abs).c_str(), &st);
    return {st.st_ino, st.st_mtim, st.st_mode};
}

TEST(RemoveSmbMaxProtocol, KeyAbsentLeavesTheFileUntouched)
{
    velmtest::Sandbox sb;
    sb.Mkdir("/tmp");  // the lock folder smb.conf's writers lock in
    velmtest::LogCapture log;
    // The key is present, but in [homes] only. A function that decided by a search through the
    // whole text would start a rewrite here; it has to look at the section first.
    sb.Write(kSmb, kPlain + "[homes]\n\tmax protocol=SMB2\n");
    FileId before = Id(sb, kSmb);
    EXPECT_EQ(RemoveSmbMaxProtocol(sb.Path(kSmb).c_str()), 0) << log.All();
    FileId after = Id(sb, kSmb);
    EXPECT_EQ(after.ino, before.ino) << "the file must not be rewritten";
    EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec);
    EXPECT_EQ(sb.Read(kSmb), kPlain + "[homes]\n\tmax protocol=SMB2\n");
}

TEST(RemoveSmbMaxProtocol, RewriteKeepsTheModeAndLeavesNoTemporaryFile)
{
    velmtest::Sandbox sb;
    sb.Mkdir("/tmp");  // the lock folder smb.conf's writers lock in
    // The mode is an unusual one on purpose. A replacement file gets its mode when it is created,
    // so 0640 survives only if the function carries it over from the old file.
    sb.Write(kSmb, "[global]\n\tmax protocol=SMB2\n", 0640);
    EXPECT_EQ(RemoveSmbMaxProtocol(sb.Path(kSmb).c_str()), 0);
    // The section header stays although its last key is gone.
    EXPECT_EQ(sb.Read(kSmb), "[global]\n");
    // st_mode also holds the file type, and the mask leaves just the permission bits to compare
    // with 0640.
    EXPECT_EQ(Id(sb, kSmb).mode & 07777, 0640u);
    EXPECT_EQ(sb.List("/usr/velm/etc"), std::vector<std::string>{"smb.conf"});
}

TEST(RemoveSmbMaxProtocol, FullFileSystemLeavesTheFileAsItWas)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    velmtest::Sandbox sb;
    sb.Mkdir("/tmp");  // the lock folder smb.conf's writers lock in
    velmtest::LogCapture log;
    // The folder must exist before the mount, and smb.conf must be written after it: a mount hides
    // whatever the folder held before.
    sb.Mkdir("/usr/velm/etc");
    bool mounted = false;
    ASSERT_TRUE(velmtest::MountSizedTmpfs(sb.Path("/usr/velm/etc"), 64, &mounted));
    sb.Write(kSmb, kGlobal);
    // Filling comes after smb.conf is in place, so the original is complete and only the
    // function's own writing runs out of room.
    velmtest::FillFileSystem(sb.Path("/usr/velm/etc/filler"));
    EXPECT_EQ(RemoveSmbMaxProtocol(sb.Path(kSmb).c_str()), -1);
    // The old text must still be there in full. A function that truncated smb.conf before writing
    // the new text would leave it empty or cut at this point.
    EXPECT_EQ(sb.Read(kSmb), kGlobal);
    EXPECT_TRUE(log.Contains("Fail to VLIBCFileSetSection(")) << log.All();
    std::vector<std::string> left = sb.List("/usr/velm/etc");
    // The filler is the test's own file; any further name would be a temporary file left by the
    // failed rewrite.
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "smb.conf"}));
    // The checks since the mount are EXPECTs, so this line is reached even when one of them fails;
    // an ASSERT among them would return first and leave the mount standing. MNT_DETACH takes the
    // folder out of the tree at once, even if something still holds it open.
    umount2(sb.Path("/usr/velm/etc").c_str(), MNT_DETACH);
}

// "max protocol" as the file server reads it: any letter case and spacing of the name, a
// value continued on the next line, a later [global] section, the lines before the first
// section. Once removed, the server reads no "max protocol" of the file (its default), and
// every other setting as before.
struct MaxProtocolCase {
    const char *name;
    std::string before;
    std::string after;
};

// The test relies on two things in each row: the text before sets the protocol to SMB2, and
// [global] has workgroup=W. A new row has to keep both. In the row with the continued value two
// physical lines go, since the backslash makes them one setting.
const MaxProtocolCase kMaxProtocolCases[] = {
    {"another letter case", "[global]\n\tworkgroup=W\n\tMax Protocol = SMB2\n",
     "[global]\n\tworkgroup=W\n"},
    {"no blank in the name", "[global]\n\tmaxprotocol = SMB2\n\tworkgroup=W\n",
     "[global]\n\tworkgroup=W\n"},
    {"a continued value", "[global]\n\tmax protocol = \\\n\t\tSMB2\n\tworkgroup=W\n",
     "[global]\n\tworkgroup=W\n"},
    {"a later global section",
     "[global]\n\tworkgroup=W\n[homes]\n\tpath=/h\n[global]\n\tmax protocol=SMB2\n",
     "[global]\n\tworkgroup=W\n[homes]\n\tpath=/h\n[global]\n"},
    {"before the first section", "max protocol = SMB2\n[global]\n\tworkgroup=W\n",
     "[global]\n\tworkgroup=W\n"},
};

// GoogleTest finds this overload through the namespace of the type and prints the row's name on a
// failure, where it would otherwise dump the bytes of the structure.
void PrintTo(const MaxProtocolCase &c, std::ostream *os) { *os << c.name; }

class RemoveSmbMaxProtocolSpelling : public ::testing::TestWithParam<MaxProtocolCase> {};

TEST_P(RemoveSmbMaxProtocolSpelling, LeavesTheServerNoMaxProtocol)
{
    VELM_NEED_READER(velmtest::kTestparmTool);
    velmtest::Sandbox sb;
    sb.Mkdir("/tmp");  // the lock folder smb.conf's writers lock in
    velmtest::LogCapture log;
    sb.Write(kSmb, GetParam().before);
    // The server's own reader has to see the setting first. If it did not take a spelling for "max
    // protocol" at all, its absence after the removal would prove nothing.
    const velmtest::SambaConf before = velmtest::Testparm(sb.Path(kSmb), true);
    ASSERT_TRUE(before.loaded) << before.output;
    // Samba lists the parameter under its full name, "server max protocol"; "max protocol" is a
    // synonym of it.
    const std::string *set = before.Find("global", "server max protocol");
    ASSERT_TRUE(set && *set == "SMB2") << before.output;
    EXPECT_EQ(RemoveSmbMaxProtocol(sb.Path(kSmb).c_str()), 0) << log.All();
    EXPECT_EQ(sb.Read(kSmb), GetParam().after);
    // The server reads its default now, and the rest as it did.
    velmtest::Sandbox plain;
    // The default comes from the same tool, run on a file that never had the key. It differs
    // between Samba releases, so a fixed value here would tie the test to one of them.
    plain.Write(kSmb, "[global]\n\tworkgroup=W\n");
    const velmtest::SambaConf after = velmtest::Testparm(sb.Path(kSmb), true);
    const velmtest::SambaConf dflt = velmtest::Testparm(plain.Path(kSmb), true);
    ASSERT_TRUE(after.loaded && dflt.loaded) << after.output;
    EXPECT_EQ(*after.Find("global", "server max protocol"), *dflt.Find("global", "server max protocol"));
    EXPECT_EQ(*after.Find("global", "workgroup"), "W");
}

INSTANTIATE_TEST_SUITE_P(Steps, RemoveSmbMaxProtocolSpelling, ::testing::ValuesIn(kMaxProtocolCases),
                         [](const auto &info) { return velmtest::CaseName(info.param.name); });

struct SupportCase {
    const char *name;
    std::optional<std::string> defaults;  // none: no defaults file
    // 1 for supported, 0 for not supported and -1 for defaults that cannot be read. The last two
    // must stay apart, because a step that leaves the domain on 0 must fail and change nothing on
    // -1.
    int supported;
};

// The long value is "yes" followed by 100 more letters. A reader that cut it to a short buffer
// could be left with exactly "yes" and report support, so the row expects 0. A missing key is also
// 0, but a missing file is -1.
const SupportCase kSupportCases[] = {
    {"yes", "supportdomain=\"yes\"\n", 1},
    {"upper case yes", "supportdomain=\"YES\"\n", 1},
    {"no", "supportdomain=\"no\"\n", 0},
    {"absent key", "unique=\"x\"\n", 0},
    {"value too long to be yes", "supportdomain=\"yes" + std::string(100, 's') + "\"\n", 0},
    {"no defaults file", std::nullopt, -1},
};

void PrintTo(const SupportCase &c, std::ostream *os) { *os << c.name; }

class DomainSupport : public ::testing::TestWithParam<SupportCase> {};

TEST_P(DomainSupport, FollowsTheFactoryDefaults)
{
    velmtest::Sandbox sb;
    // Without a text nothing is written, so the file is truly absent and not just empty.
    if (GetParam().defaults)
        sb.Write(kDefaults, *GetParam().defaults);
    EXPECT_EQ(IsDomainSupported(), GetParam().supported);
}

INSTANTIATE_TEST_SUITE_P(Steps, DomainSupport, ::testing::ValuesIn(kSupportCases),
                         [](const auto &info) { return velmtest::CaseName(info.param.name); });

// The security line alone decides: ads and domain mean membership, user does not, and neither does
// a [global] without the key. The workgroup's name plays no part, though CORP and WORKGROUP stand
// in the rows.
TEST(DomainEnabled, FollowsTheSecurityMode)
{
    const struct {
        const char *global;
        int enabled;
    } cases[] = {
        {"\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n", 1},
        {"\tsecurity=domain\n\tworkgroup=CORP\n", 1},
        {"\tsecurity=user\n\tworkgroup=WORKGROUP\n", 0},
        {"\tworkgroup=WORKGROUP\n", 0},
    };
    for (const auto &c : cases) {
        velmtest::Sandbox sb;
        sb.Write(kSmb, std::string("[global]\n") + c.global);
        EXPECT_EQ(IsDomainEnabled(), c.enabled) << c.global;
    }
}

}  // namespace

namespace {

// A member of the domain CORP on a model without domain support leaves it for the
// workgroup, keeps its file service running and turns the domain users' homes off.
TEST(MigrateCheckDomainConf, LeavesTheDomainOnAModelWithoutSupport)
{
    velmtest::Sandbox sb;
    velmtest::FakePrograms fakes(sb);
    velmtest::LogCapture log;
    sb.Mkdir("/tmp/lock");
    // Leaving the domain makes a backup with cp. Without the tool in the sandbox the leave fails,
    // which is what the next test uses.
    sb.LinkTool("/bin/cp", "cp");
    sb.Write(kDefaults, "supportdomain=\"no\"\n");
    sb.Write(kInfo, "domainjoined=\"yes\"\nenableduserhome=\"yes\"\n");
    sb.Write(kSmb, "[global]\n\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n"
                   "\tnetbios name=NAS1\n");
    sb.Write(kNss, kNssWinbind);
    // The fake answers a call whose arguments start with -D with the domain's name and SID, and
    // with exit status 0.
    fakes.Install("/usr/velm/bin/wbinfo", {{"-D *", "Name : CORP\nSID : S-1-5-21-1-2-3\n", 0, ""}});
    fakes.Install("/usr/velm/bin/net");
    // The start script is installed so that a call would be recorded. The test ends by expecting
    // no call at all.
    fakes.Install("/usr/velm/etc/rc.d/S80samba.sh");
    EXPECT_EQ(MigrateCheckDomainConf(), 0) << log.All();
    EXPECT_TRUE(log.Contains("[MigrateCheckDomainConf] Success to removing config of domain"))
        << log.All();
    const std::string smb = sb.Read(kSmb);
    // The tab and the line end are part of the search, so a value that only begins with user would
    // not pass.
    EXPECT_NE(smb.find("\tsecurity=user\n"), std::string::npos) << smb;
    EXPECT_NE(smb.find("\tworkgroup=WORKGROUP\n"), std::string::npos) << smb;
    // This may search the whole file because no other setting in it contains these three letters.
    // A key added to the text above must not contain them either.
    EXPECT_EQ(smb.find("ads"), std::string::npos) << smb;
    const std::string info = sb.Read(kInfo);
    EXPECT_NE(info.find("domainjoined=\"no\""), std::string::npos) << info;
    EXPECT_NE(info.find("enableduserhome=\"no\""), std::string::npos) << info;
    EXPECT_EQ(sb.Read(kNss).find("winbind"), std::string::npos) << sb.Read(kNss);
    EXPECT_TRUE(fakes.CallLines("/usr/velm/etc/rc.d/S80samba.sh").empty())
        << "the file service is left to the caller";
}

TEST(MigrateCheckDomainConf, FailedLeaveGivesMinusOne)
{
    velmtest::Sandbox sb;
    velmtest::LogCapture log;
    sb.Mkdir("/tmp/lock");
    sb.Write(kDefaults, "supportdomain=\"no\"\n");
    sb.Write(kInfo, "domainjoined=\"yes\"\nenableduserhome=\"yes\"\n");
    // Kept in a variable because the same text is compared after the failure: a leave that stops
    // at the backup must not have touched smb.conf or the domain switches.
    const std::string smb = "[global]\n\tsecurity=domain\n\tworkgroup=CORP\n";
    sb.Write(kSmb, smb);  // no cp: the join's backup fails
    EXPECT_EQ(MigrateCheckDomainConf(), -1);
    EXPECT_TRUE(log.Contains("Failed to clear domain info, errno=[0x")) << log.All();
    EXPECT_TRUE(log.Contains("[MigrateCheckDomainConf] Failed to removing config of domain"))
        << log.All();
    EXPECT_EQ(sb.Read(kSmb), smb);
    EXPECT_EQ(sb.Read(kInfo), "domainjoined=\"yes\"\nenableduserhome=\"yes\"\n");
}

}  // namespace

namespace {

// Factory defaults that cannot be read say nothing of the model: neither migration step
// takes them for a model without the capability, so the domain is not left and the
// wireless set-up (with its passphrase) stays, byte for byte.
TEST(MigrationSteps, UnreadableDefaultsFailAndChangeNothing)
{
    const std::string ifcfg = "/etc/sysconfig/network-scripts/ifcfg-";
    // Both steps are covered by one list: the first four files are the wireless set-up with its
    // bridge, the last two the domain membership. All of them are of the kind a step would remove
    // or rewrite if it took the model for one without the capability.
    const Files kept = {
        {ifcfg + "wlan0", "DEVICE=wlan0\n"},
        {ifcfg + "lbr0", "DEVICE=lbr0\nIPADDR=192.168.1.5\n"},
        {ifcfg + "eth0", "DEVICE=eth0\nBRIDGE=lbr0\n"},
        {"/etc/hostapd/hostapd-wlan0.conf", "wpa_passphrase=secret\n"},
        {kSmb, "[global]\n\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n"},
        {kInfo, "domainjoined=\"yes\"\nenableduserhome=\"yes\"\n"},
    };
    const char *forms[] = {"missing", "a folder", "a dangling link"};
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        velmtest::Sandbox sb;
        velmtest::LogCapture log;
        sb.Mkdir("/tmp/lock");
        for (const auto &[path, content] : kept)
            sb.Write(path, content);
        // This compares pointers, not texts. It works because form is copied from the same array;
        // a literal written here instead might have another address.
        if (form == forms[1])
            sb.Mkdir(kDefaults);
        if (form == forms[2]) {
            sb.Mkdir("/etc.defaults");
            // The target is never created, so the link itself exists while opening it fails. A
            // check that only looked for a directory entry would be misled.
            ASSERT_EQ(symlink("gone.conf", sb.Path(kDefaults).c_str()), 0);
        }
        // The two steps run one after the other on the same files, and the texts are compared once
        // at the end, so a change by either of them is caught.
        EXPECT_EQ(MigrateRemoveWirelessConf(), -1) << log.All();
        EXPECT_EQ(MigrateCheckDomainConf(), -1) << log.All();
        EXPECT_TRUE(log.Contains("Failed to read supportdomain from /etc.defaults/velminfo.conf[0x"))
            << log.All();
        EXPECT_TRUE(log.Contains("Failed to read support_pci_wifi from /etc.defaults/velminfo.conf["))
            << log.All();
        for (const auto &[path, content] : kept)
            EXPECT_EQ(sb.Read(path), content) << path;
    }
}

}  // namespace

namespace {

// The wired port leaves the bridge before the wireless files go: when ifcfg-eth0 cannot be
// rewritten (its file system full), eth0 still names the bridge, and the step fails and
// removes nothing (the access point's set-up with its passphrase stays).
TEST(MigrationSteps, WirelessFilesStayWhenTheWiredPortCannotLeaveTheBridge)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    const std::string scripts = "/etc/sysconfig/network-scripts";
    velmtest::Sandbox sb;
    velmtest::LogCapture log;
    // With this value the step has work to do: it would remove the wireless files if the wired
    // port could leave the bridge.
    sb.Write(kDefaults, "support_pci_wifi=\"no\"\n");
    sb.Mkdir("/tmp");  // the lock folder the interface files' writers lock in
    sb.Mkdir(scripts);
    bool mounted = false;
    // Only the folder of the interface files gets the small file system. The hostapd, dhcpd and
    // wireless files lie outside it, so a lack of room cannot be what keeps them; they stay
    // because the step stops.
    ASSERT_TRUE(velmtest::MountSizedTmpfs(sb.Path(scripts), 64, &mounted));
    const Files kept = {
        {scripts + "/ifcfg-eth0", "DEVICE=eth0\nBRIDGE=lbr0\n"},
        {"/etc/hostapd/hostapd-wlan0.conf", "wpa_passphrase=secret\n"},
        {"/etc/dhcpd/dhcpd-lbr0-lbr0.conf", "range 192.168.1.2 192.168.1.9\n"},
        {"/usr/velm/etc/pci-wireless.info", "x\n"},
    };
    for (const auto &[path, content] : kept)
        sb.Write(path, content);
    // Filled only after the files are written, so ifcfg-eth0 is whole and just its rewriting
    // fails.
    velmtest::FillFileSystem(sb.Path(scripts + "/filler"));
    EXPECT_EQ(MigrateRemoveWirelessConf(), -1) << log.All();
    EXPECT_TRUE(log.Contains("Failed to remove BRIDGE from")) << log.All();
    for (const auto &[path, content] : kept)
        EXPECT_EQ(sb.Read(path), content) << path;
    umount2(sb.Path(scripts).c_str(), MNT_DETACH);
}

}  // namespace
