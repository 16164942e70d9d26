// Conversion steps on system files, packages and daemon settings, each run on a sandbox
// root with the files before and the files expected after. The copy, move, remove and
// folder tools are the machine's own; busybox is a recording fake that runs the machine's
// find, so that its edits show in the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "case_name.hpp"
#include "fakes.hpp"
#include "sandbox.hpp"
#include "sized_mount.hpp"
#include "updt/steps.h"

namespace {

using velmtest::FakePrograms;
using velmtest::Sandbox;

// A path ending in '/' is made as a folder.
using Before = std::vector<std::pair<std::string, std::string>>;
// nullopt: the path must not exist; kFolder: it must be a folder.
using After = std::vector<std::pair<std::string, std::optional<std::string>>>;
// Gives the empty optional a readable name in the tables. It differs from an empty text, which
// says that the file exists and holds nothing.
const std::nullopt_t kGone = std::nullopt;
// A marker that ExpectAfter recognises by comparing the text, so no case can expect a file with
// exactly this content.
const std::string kFolder = "<a folder>";

// The cases' lambdas are plain function pointers and cannot capture anything, so the sandbox and
// the fakes reach them through this. It holds references and is valid only while the test that
// made it runs.
struct Env {
    const Sandbox &sb;
    const FakePrograms &fakes;
};

struct FileCase {
    const char *name;
    int (*step)(void);
    Before before;
    int result;
    After after;
    const char *logLine;  // a part of a line that must be logged, or null
    // The two hooks default to null, so most rows leave them out. A row that needs only check has
    // to give null for prepare, as the order is fixed.
    void (*prepare)(const Env &) = nullptr;  // after the files are written
    void (*check)(const Env &) = nullptr;    // further checks after the step
};

// A missing file gives 0, so a comparison with a real mode fails instead of reading an unset
// structure.
mode_t ModeOf(const Sandbox &sb, const std::string &abs)
{
    struct stat st;
    return stat(sb.Path(abs).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

const char kInfo[] = "/etc/velminfo.conf";
const char kDefaults[] = "/etc.defaults/velminfo.conf";

// The file is made anew when only its folder exists, but the folder itself is not made: without it
// the step gives -1.
const char kDpkgStatus[] = "/var/lib/dpkg/status";
// For this file and php.ini a missing file counts as success, because the goal is that it is gone.
// A folder of that name cannot be unlinked and makes the step fail.
const char kManUtil[] = "/usr/velm/etc/manutil.conf";
const char kPhpIni[] = "/usr/velm/etc/php.ini";

const char kCrontab[] = "/etc/crontab";
// Four lines go: the vacuumdb job, the html removal, and the comment, which goes merely because it
// contains vacuumdb. That makes three, and the txt removal beside them stays although it differs
// only in the pattern. The last line has no line end, and the filter must not add one.
const std::string kCronBefore = "MAILTO=\"\"\n"
                                "0\t3\t*\t*\t*\troot\t/usr/bin/vacuumdb -a -z\n"
                                "10\t1\t*\t*\t0\troot\t/usr/velm/bin/task 1\n"
                                "0\t0\t*\t*\t*\troot\t/bin/rm -f /var/log/*.html\n"
                                "5\t5\t*\t*\t*\troot\t/bin/rm -f /var/log/*.txt\n"
                                "# vacuumdb once ran here\n"
                                "30\t2\t*\t*\t*\troot\t/usr/velm/bin/last";
const std::string kCronAfter = "MAILTO=\"\"\n"
                               "10\t1\t*\t*\t0\troot\t/usr/velm/bin/task 1\n"
                               "5\t5\t*\t*\t*\troot\t/bin/rm -f /var/log/*.txt\n"
                               "30\t2\t*\t*\t*\troot\t/usr/velm/bin/last";
// The word to find stands behind 70000 characters, past the end of a 64 KiB buffer, and the line
// that stays is longer still. A filter that worked on pieces of lines would miss the word or cut
// the line.
const std::string kCronLong = std::string(70000, 'a') + " vacuumdb\n" +
                              std::string(100000, 'b') + "\n";

// An old certificate that is missing, or a folder of that name, leaves the step nothing to move:
// it succeeds and does not make the new folder.
const char kOldCert[] = "/usr/velm/apache/conf/server-ca.crt";
const char kCertDir[] = "/usr/velm/etc/ssl/ssl.intercrt";
const char kNewCert[] = "/usr/velm/etc/ssl/ssl.intercrt/server-ca.crt";

const char kAvailable[] = "/usr/velm/etc/sites-available";
const char kEnabled[] = "/usr/velm/etc/sites-enabled";
// The step adds one line right after "RewriteEngine on". The same text is also placed in
// main.conf, whose name lacks .alt_port, to show that the choice of files goes by name and not by
// content.
const std::string kSite = "<VirtualHost *:8080>\nRewriteEngine on\nRewriteRule ^/$ /x\n"
                          "</VirtualHost>\n";
const std::string kSiteAfter = "<VirtualHost *:8080>\nRewriteEngine on\n"
                               "RewriteOptions Inherit\nRewriteRule ^/$ /x\n</VirtualHost>\n";

const char kSmbPasswd[] = "/usr/velm/etc/private/smbpasswd";
// Accounts go by the number in the second field: nobody with 99, root with 0, lead with 0099 and
// last with 1, the latter two also with a carriage return and without a line end. Lines without a
// usable number stay: letters, an empty field, a sign, a number too large, and x:5, which has no
// third field. admin with 1024 and long with 2000 stay as ordinary accounts. An indented comment
// stays although it names nobody.
const std::string kPasswdBefore = "# accounts\n"
                                  "\n"
                                  " \t\n"
                                  "nobody:99:XXXX:HASH1:[U          ]:LCT-00000000:\n"
                                  "guest:abc:XXXX:HASH2:[U          ]:LCT-00000000:\n"
                                  "x:5\n"
                                  "root:0:XXXX:HASH3:[U          ]:LCT-00000000:\n"
                                  "admin:1024:XXXX:HASH4:[U          ]:LCT-00000000:\n"
                                  "lead:0099:XXXX:HASH5:\r\n"
                                  "empty::XXXX:HASH6:\n"
                                  "huge:99999999999999999999:XXXX:HASH7:\n"
                                  "signed:-1:XXXX:HASH8:\n"
                                  "  #nobody:1:XXXX:\n" +
                                  std::string("long:2000:") + std::string(100000, 'h') + ":\n" +
                                  "last:1:XXXX:HASH9:";
const std::string kPasswdAfter = "# accounts\n"
                                 "\n"
                                 " \t\n"
                                 "guest:abc:XXXX:HASH2:[U          ]:LCT-00000000:\n"
                                 "x:5\n"
                                 "admin:1024:XXXX:HASH4:[U          ]:LCT-00000000:\n"
                                 "empty::XXXX:HASH6:\n"
                                 "huge:99999999999999999999:XXXX:HASH7:\n"
                                 "signed:-1:XXXX:HASH8:\n"
                                 "  #nobody:1:XXXX:\n" +
                                 std::string("long:2000:") + std::string(100000, 'h') + ":\n";

// A script goes only when /var/packages holds a folder of its name: foo.sh goes, bar.sh stays. The
// search is for *.sh, which does not match names with a leading dot, so .foo.sh stays although a
// .foo folder exists. No match at all is a failure.
const char kRcDir[] = "/usr/local/etc/rc.d";

// With snmpd switched on the file is kept and the community is appended after a line end of its
// own, so "syslocation lab" is followed by an empty line and then the community. With it switched
// off, or the switch absent, the community replaces the whole content. A file that already holds
// the line is left alone when snmpd is on.
const char kSnmpd[] = "/usr/velm/etc/snmpd.conf";
// Expected where the factory settings name no community. When they do, their word takes the middle
// place; one with a blank or one too long for the buffer is refused with -1, because it would
// change the meaning of the line.
const std::string kCommunity = "rocommunity kqwz localhost\n";

// The mail files are copied here and not moved, so the originals stay in place. A single missing
// file is only logged and the step still gives 0; a folder that cannot be made gives -1.
const char kOldConf[] = "/usr/velm/etc/packages/LetterHub/OldConf";
const char kMailEtc[] = "/usr/velm/letterdeck/etc";

const char kServicesDir[] = "/usr/velm/etc/services.d";
// The section is added behind what the file holds, and an old [TFTP] section is replaced as a
// whole, its port 1069 included. In a file that is new the section follows an empty line.
const char kTftpFile[] = "/usr/velm/etc/services.d/velm_tftpsys.sc";
// The keys in the order of the section writer's map.
const std::string kTftpSection = "[TFTP]\n"
                                 "desc=\"TFTP\"\n"
                                 "title=\"TFTP\"\n"
                                 "port_forward=\"yes\"\n"
                                 "title_key=\"firewall:firewall_service_opt_tftp\"\n"
                                 "dst.ports=\"69/udp\"\n"
                                 "desc_key=\"firewall:firewall_service_desc_tftp\"\n";

// Two kinds of files are treated here. Names of the form ovpn_*.conf hold key=value lines and gain
// the plugin key if it is missing; names starting with client_ hold directives, where only an
// existing plugin line is replaced. So ovpn_b.conf grows by a line while client_o2 stays as it is.
const char kVpnDir[] = "/usr/velm/etc/velmvpnclient/openvpn";
const std::string kPluginKey = "plugin=/lib/openvpn/openvpn-down-root.so "
                               "/usr/velm/etc.defaults/velmvpnclient/scripts/ip-down\n";
// The same plugin in the form of a directive, with a blank where the settings file has an equals
// sign. Only the first plugin line of a client file is replaced; a second one and a commented one
// stay.
const std::string kPluginLine = "plugin /lib/openvpn/openvpn-down-root.so "
                                "/usr/velm/etc.defaults/velmvpnclient/scripts/ip-down\n";
// The folder's path and a slash take 36 of the 99 characters a client file's path may have.
const std::string kNameFits = "ovpn_" + std::string(53, 'y') + ".conf";
// One character over the limit: the name has 5 + 54 + 5 = 64 characters, and with the 36 of the
// folder that makes 100. The name above has 63 and just reaches 99. The step skips this file,
// still treats the other and gives -1.
const std::string kNameTooLong = "ovpn_" + std::string(54, 'z') + ".conf";

// The step adds nfsv4_enable only where the key is missing. Any present value stays, even one like
// "disabled" that is longer than the reading buffer, and a missing file is not made.
const char kNfsConf[] = "/etc/nfs/velm_nfs_conf";

// The first part may also be a file's path. At(kCrontab, "vacuumdb") puts a file below
// /etc/crontab and so makes a folder stand where the step expects a file.
std::string At(const char *szDir, const std::string &name)
{
    return std::string(szDir) + "/" + name;
}

// Many failures are provoked by a folder where a file belongs, or a file where a folder belongs,
// since that stops the superuser as well, unlike missing permissions. Rows that fail still list
// the files, to show that they were left alone. In the ipsec rows an old program moves only where
// no new one stands; otherwise the old copy is removed and the new one kept. Rows without a log
// text say nothing about the log.
const FileCase kFileCases[] = {
    {"noop changes nothing", MigrateNoop, {{kInfo, "a=\"b\"\n"}}, 0, {{kInfo, "a=\"b\"\n"}},
     nullptr},

    {"package status emptied", MigrateTruncateDpkgStatus,
     {{kDpkgStatus, "Package: foo\nStatus: install ok installed\n"}}, 0, {{kDpkgStatus, ""}},
     nullptr},
    {"package status made when missing", MigrateTruncateDpkgStatus, {{"/var/lib/dpkg/", ""}},
     0, {{kDpkgStatus, ""}}, nullptr},
    {"package status without its folder", MigrateTruncateDpkgStatus, {}, -1,
     {{kDpkgStatus, kGone}}, "Failed to truncate the file [/var/lib/dpkg/status]"},

    {"manutil settings removed", UpdateUnlinkManUtil, {{kManUtil, "x=1\n"}}, 0,
     {{kManUtil, kGone}}, "UpdateUnlinkManUtil, err: 0"},
    {"manutil settings already gone", UpdateUnlinkManUtil, {}, 0, {{kManUtil, kGone}},
     "UpdateUnlinkManUtil, err: 0"},
    {"manutil folder in the way", UpdateUnlinkManUtil, {{At(kManUtil, "x"), "1"}}, -1,
     {{At(kManUtil, "x"), "1"}}, "Failed to update [/usr/velm/etc/manutil.conf], errno="},
    {"old php settings removed", UpdateUnlinkOldPHPConf, {{kPhpIni, "[PHP]\n"}}, 0,
     {{kPhpIni, kGone}}, "UpdateUnlinkOldPHPConf, err: 0"},
    {"old php settings already gone", UpdateUnlinkOldPHPConf, {}, 0, {{kPhpIni, kGone}},
     "UpdateUnlinkOldPHPConf, err: 0"},
    {"old php folder in the way", UpdateUnlinkOldPHPConf, {{At(kPhpIni, "x"), "1"}}, -1,
     {{At(kPhpIni, "x"), "1"}}, "Failed to remove /usr/velm/etc/php.ini, errno=("},

    {"crontab loses vacuum and html removal lines", UpdateCrondConf, {{kCrontab, kCronBefore}},
     0, {{kCrontab, kCronAfter}}, "updater_lib:",
     [](const Env &e) { chmod(e.sb.Path(kCrontab).c_str(), 0600); },
     [](const Env &e) {
         // The mode was set to 0600 before the step ran. A crontab that is replaced by a new file
         // has to take it over.
         EXPECT_EQ(ModeOf(e.sb, kCrontab), 0600u);
         // The crontab is the only name in /etc, so a temporary file of the filter would show up
         // here.
         EXPECT_EQ(e.sb.List("/etc"), std::vector<std::string>{"crontab"});
         // The lock file stays after the step. Its path is the one that the lock test further down
         // uses to hold the step back.
         EXPECT_TRUE(e.sb.Exists("/tmp/lock/lock_crontab"));
     }},
    {"crontab lines of any length", UpdateCrondConf, {{kCrontab, kCronLong}}, 0,
     {{kCrontab, std::string(100000, 'b') + "\n"}}, nullptr},
    {"crontab without such lines is left", UpdateCrondConf,
     {{kCrontab, "1\t1\t*\t*\t*\troot\t/bin/rm -f /var/log/x.html\n"}}, 0,
     {{kCrontab, "1\t1\t*\t*\t*\troot\t/bin/rm -f /var/log/x.html\n"}}, nullptr},
    {"no crontab is not made", UpdateCrondConf, {{"/etc/", ""}}, 0, {{kCrontab, kGone}},
     "UpdateCrondConf"},
    {"unreadable crontab is left", UpdateCrondConf, {{At(kCrontab, "vacuumdb"), "x"}}, -1,
     {{At(kCrontab, "vacuumdb"), "x"}}, "Failed to remove vacuumdb from crontab.[0x0A00"},

    {"intermediate certificate moves", UpdateSSLInterCert, {{kOldCert, "CERT\n"}}, 0,
     {{kOldCert, kGone}, {kNewCert, "CERT\n"}}, nullptr},
    {"no certificate makes no folder", UpdateSSLInterCert, {{"/usr/velm/etc/", ""}}, 0,
     {{kCertDir, kGone}}, nullptr},
    {"certificate folder is no certificate", UpdateSSLInterCert, {{At(kOldCert, "x"), "1"}},
     0, {{At(kOldCert, "x"), "1"}, {kCertDir, kGone}}, nullptr},
    {"certificate folder cannot be made", UpdateSSLInterCert,
     {{kOldCert, "CERT\n"}, {"/usr/velm/etc/ssl", "a file\n"}}, -1,
     {{kOldCert, "CERT\n"}, {"/usr/velm/etc/ssl", "a file\n"}},
     "/bin/mkdir -p /usr/velm/etc/ssl/ssl.intercrt failed.(errno:"},

    {"alternate port sites inherit rewrite rules", UpdateApacheAltPortConf,
     {{At(kAvailable, "a.alt_port.conf"), kSite},
      {At(kEnabled, "b.alt_port"), kSite},
      {At(kAvailable, "main.conf"), kSite}},
     0,
     {{At(kAvailable, "a.alt_port.conf"), kSiteAfter},
      {At(kEnabled, "b.alt_port"), kSiteAfter},
      {At(kAvailable, "main.conf"), kSite}},
     nullptr, nullptr,
     [](const Env &e) {
         // The exact arguments matter. One find runs over both folders, available before enabled;
         // the backslash and the n reach sed as two characters, and sed turns them into the line
         // end; the semicolon is an argument of its own, as no shell takes part in quoting it.
         std::vector<std::vector<std::string>> want = {
             {"find", e.sb.Path(kAvailable), e.sb.Path(kEnabled), "-type", "f", "-name",
              "*.alt_port*", "-exec", "sed", "-i",
              "s/RewriteEngine on/RewriteEngine on\\nRewriteOptions Inherit/g", "{}", ";"}};
         EXPECT_EQ(e.fakes.Calls("/bin/busybox"), want);
     }},
    {"alternate port sites with one folder", UpdateApacheAltPortConf,
     {{At(kAvailable, "a.alt_port.conf"), kSite}}, 0,
     {{At(kAvailable, "a.alt_port.conf"), kSiteAfter}}, nullptr},
    {"no site folders run nothing", UpdateApacheAltPortConf, {{"/usr/velm/etc/", ""}}, 0, {},
     nullptr, nullptr,
     [](const Env &e) { EXPECT_TRUE(e.fakes.Calls("/bin/busybox").empty()); }},
    {"failing find fails the step", UpdateApacheAltPortConf,
     {{At(kAvailable, "a.alt_port.conf"), kSite}}, -1,
     {{At(kAvailable, "a.alt_port.conf"), kSite}}, "Fail to UpdateApacheAltPortConf",
     [](const Env &e) { e.fakes.Install("/bin/busybox", {{"*", "", 1, ""}}); }},

    {"samba passwords lose system accounts", UpdateSmbPasswd, {{kSmbPasswd, kPasswdBefore}}, 0,
     {{kSmbPasswd, kPasswdAfter}}, nullptr, nullptr,
     [](const Env &e) {
         // The file holds password hashes, so after the rewrite only its owner may read or write
         // it.
         EXPECT_EQ(ModeOf(e.sb, kSmbPasswd), 0600u);
         EXPECT_EQ(e.sb.List("/usr/velm/etc/private"), std::vector<std::string>{"smbpasswd"});
     }},
    {"samba password file missing", UpdateSmbPasswd, {{"/usr/velm/etc/private/", ""}}, -1,
     {{kSmbPasswd, kGone}}, "Failed to open /usr/velm/etc/private/smbpasswd", nullptr,
     [](const Env &e) { EXPECT_TRUE(e.sb.List("/usr/velm/etc/private").empty()); }},
    {"samba password folder in the way", UpdateSmbPasswd, {{At(kSmbPasswd, "x"), "1"}}, -1,
     {{At(kSmbPasswd, "x"), "1"}}, "Failed to open /usr/velm/etc/private/smbpasswd"},

    {"package start scripts removed", UpdateRemovePkgRcScripts,
     {{At(kRcDir, "foo.sh"), "#!/bin/sh\n"},
      {At(kRcDir, "bar.sh"), "#!/bin/sh\n"},
      {At(kRcDir, "foo.txt"), "x"},
      {At(kRcDir, ".foo.sh"), "x"},
      {"/var/packages/foo/", ""},
      {"/var/packages/.foo/", ""}},
     0,
     {{At(kRcDir, "foo.sh"), kGone},
      {At(kRcDir, "bar.sh"), "#!/bin/sh\n"},
      {At(kRcDir, "foo.txt"), "x"},
      {At(kRcDir, ".foo.sh"), "x"},
      {"/var/packages/foo", kFolder}},
     nullptr},
    {"start scripts without packages stay", UpdateRemovePkgRcScripts,
     {{At(kRcDir, "bar.sh"), "x"}}, 0, {{At(kRcDir, "bar.sh"), "x"}}, nullptr},
    {"no start scripts", UpdateRemovePkgRcScripts, {{At(kRcDir, "foo.txt"), "x"}}, -1,
     {{At(kRcDir, "foo.txt"), "x"}}, "No script matches /usr/local/etc/rc.d/*.sh"},
    {"no start script folder", UpdateRemovePkgRcScripts, {}, -1, {},
     "No script matches /usr/local/etc/rc.d/*.sh"},

    {"running snmpd keeps its file and gains the community", UpdateSnmpdConf,
     {{kInfo, "runsnmpd=\"YES\"\n"}, {kSnmpd, "syslocation lab\n"}}, 0,
     {{kSnmpd, "syslocation lab\n\n" + kCommunity}}, nullptr},
    {"running snmpd holding the community is left", UpdateSnmpdConf,
     {{kInfo, "runsnmpd=\"yes\"\n"}, {kSnmpd, "syslocation lab\n" + kCommunity + "x y\n"}}, 0,
     {{kSnmpd, "syslocation lab\n" + kCommunity + "x y\n"}}, nullptr},
    {"running snmpd without a file", UpdateSnmpdConf,
     {{kInfo, "runsnmpd=\"yes\"\n"}, {"/usr/velm/etc/", ""}}, 0, {{kSnmpd, "\n" + kCommunity}},
     nullptr},
    {"snmpd without its folder", UpdateSnmpdConf, {{kInfo, "runsnmpd=\"no\"\n"}}, -1,
     {{kSnmpd, kGone}}, "fail to write [/usr/velm/etc/snmpd.conf]! errno="},
    {"stopped snmpd gets the community alone", UpdateSnmpdConf,
     {{kInfo, "runsnmpd=\"no\"\n"}, {kSnmpd, "syslocation lab\n"}}, 0, {{kSnmpd, kCommunity}},
     nullptr},
    {"snmpd setting absent makes the file", UpdateSnmpdConf,
     {{kInfo, "a=\"b\"\n"}, {"/usr/velm/etc/", ""}}, 0,
     {{kSnmpd, kCommunity}}, nullptr},
    {"community from the factory settings", UpdateSnmpdConf,
     {{kInfo, ""}, {kDefaults, "snmp_local_community=\"n0tKqwz\"\n"}, {"/usr/velm/etc/", ""}},
     0,
     {{kSnmpd, "rocommunity n0tKqwz localhost\n"}}, nullptr},
    {"community with a blank is refused", UpdateSnmpdConf,
     {{kInfo, "runsnmpd=\"yes\"\n"},
      {kDefaults, "snmp_local_community=\"a b\"\n"},
      {kSnmpd, "syslocation lab\n"}},
     -1, {{kSnmpd, "syslocation lab\n"}}, "snmp_local_community of"},
    {"community longer than its buffer is refused", UpdateSnmpdConf,
     {{kInfo, ""}, {kDefaults, "snmp_local_community=\"" + std::string(200, 'c') + "\"\n"}}, -1,
     {{kSnmpd, kGone}}, "is too long"},
    {"snmpd folder in the way", UpdateSnmpdConf,
     {{kInfo, "runsnmpd=\"yes\"\n"}, {At(kSnmpd, "x"), "1"}}, -1, {{At(kSnmpd, "x"), "1"}},
     "fail to open [/usr/velm/etc/snmpd.conf]! errno="},

    {"mail settings kept for the package", UpdateMailConfBackup,
     {{At(kMailEtc, "aliases"), "postmaster: root\n"},
      {At(kMailEtc, "main.cf"), "myhostname = nas\n"},
      {At(kMailEtc, "master.cf"), "smtp inet n\n"},
      {At(kMailEtc, "dovecot.conf"), "protocols = imap\n"}},
     0,
     {{At(kOldConf, "aliases"), "postmaster: root\n"},
      {At(kOldConf, "main.cf"), "myhostname = nas\n"},
      {At(kOldConf, "master.cf"), "smtp inet n\n"},
      {At(kOldConf, "dovecot.conf"), "protocols = imap\n"},
      {At(kMailEtc, "aliases"), "postmaster: root\n"}},
     nullptr},
    {"missing mail files are logged", UpdateMailConfBackup,
     {{At(kMailEtc, "aliases"), "postmaster: root\n"}, {At(kMailEtc, "main.cf"), "m\n"}}, 0,
     {{At(kOldConf, "aliases"), "postmaster: root\n"},
      {At(kOldConf, "main.cf"), "m\n"},
      {At(kOldConf, "master.cf"), kGone}},
     "backup dovecot.conf failed."},
    {"mail backup folder cannot be made", UpdateMailConfBackup,
     {{At(kMailEtc, "aliases"), "a\n"}, {"/usr/velm/etc/packages", "a file\n"}}, -1,
     {{"/usr/velm/etc/packages", "a file\n"}, {At(kMailEtc, "aliases"), "a\n"}},
     "backup aliases failed."},

    {"tftp service registered in a new folder", UpdateTftpFirewallService,
     {{"/usr/velm/etc/", ""}}, 0, {{kTftpFile, "\n" + kTftpSection}}, nullptr, nullptr,
     [](const Env &e) { EXPECT_EQ(ModeOf(e.sb, kServicesDir), 0755u); }},
    {"tftp service beside other services", UpdateTftpFirewallService,
     {{kTftpFile, "[FTP]\ntitle=\"FTP\"\ndesc=\"FTP\"\ndst.ports=\"21/tcp\"\n"}}, 0,
     {{kTftpFile, "[FTP]\ntitle=\"FTP\"\ndesc=\"FTP\"\ndst.ports=\"21/tcp\"\n" + kTftpSection}},
     nullptr},
    {"tftp service replaces its old section", UpdateTftpFirewallService,
     {{kTftpFile, "[TFTP]\ntitle=\"old\"\ndesc=\"old\"\ndst.ports=\"1069/udp\"\n"}}, 0,
     {{kTftpFile, kTftpSection}}, nullptr},
    {"tftp service folder cannot be made", UpdateTftpFirewallService,
     {{"/usr/velm/etc", "a file\n"}}, -1, {{"/usr/velm/etc", "a file\n"}},
     "set section fail! (velm_tftpsys.sc,"},

    {"ipsec programs move", UpdateIpsecPath,
     {{"/usr/sbin/", ""},
      {"/usr/local/sbin/ipsec", "prog"},
      {"/usr/local/lib/ipsec/lib.so", "lib"},
      {"/usr/local/libexec/ipsec/pluto", "pluto"}},
     0,
     {{"/usr/sbin/ipsec", "prog"},
      {"/usr/local/sbin/ipsec", kGone},
      {"/usr/velm/ipsec/lib/lib.so", "lib"},
      {"/usr/local/lib/ipsec", kGone},
      {"/usr/velm/ipsec/libexec/pluto", "pluto"},
      {"/usr/local/libexec/ipsec", kGone}},
     nullptr},
    {"ipsec old copies go where new ones stand", UpdateIpsecPath,
     {{"/usr/sbin/ipsec", "new"},
      {"/usr/local/sbin/ipsec", "old"},
      {"/usr/velm/ipsec/lib/new.so", "new"},
      {"/usr/local/lib/ipsec/old.so", "old"},
      {"/usr/velm/ipsec/libexec/", ""},
      {"/usr/local/libexec/ipsec/old", "old"}},
     0,
     {{"/usr/sbin/ipsec", "new"},
      {"/usr/local/sbin/ipsec", kGone},
      {"/usr/velm/ipsec/lib/new.so", "new"},
      {"/usr/velm/ipsec/lib/old.so", kGone},
      {"/usr/local/lib/ipsec", kGone},
      {"/usr/velm/ipsec/libexec/old", kGone},
      {"/usr/local/libexec/ipsec", kGone}},
     nullptr},
    {"ipsec without programs makes its folder", UpdateIpsecPath, {}, 0,
     {{"/usr/velm/ipsec", kFolder}, {"/usr/sbin/ipsec", kGone}}, nullptr},
    {"ipsec program folder is no program", UpdateIpsecPath,
     {{"/usr/local/sbin/ipsec/x", "x"}}, 0,
     {{"/usr/local/sbin/ipsec/x", "x"}, {"/usr/sbin/ipsec", kGone}}, nullptr},

    {"vpn client files load the down-root plugin", UpdateOpenVPNClientConf,
     {{At(kVpnDir, "ovpn_a.conf"), "plugin=/old.so\nremote=vpn.example\n"},
      {At(kVpnDir, "ovpn_b.conf"), "remote=vpn.example\n"},
      {At(kVpnDir, "ovpn_a.txt"), "plugin=/old.so\n"},
      {At(kVpnDir, "client_ovpn"), "client\n# plugin old\nplugin /old.so x\nplugin /two.so\n"},
      {At(kVpnDir, "client_o2"), "client\nremote vpn.example\n"},
      {At(kVpnDir, "other"), "plugin /old.so\n"}},
     0,
     {{At(kVpnDir, "ovpn_a.conf"), kPluginKey + "remote=vpn.example\n"},
      {At(kVpnDir, "ovpn_b.conf"), "remote=vpn.example\n" + kPluginKey},
      {At(kVpnDir, "ovpn_a.txt"), "plugin=/old.so\n"},
      {At(kVpnDir, "client_ovpn"), "client\n# plugin old\n" + kPluginLine + "plugin /two.so\n"},
      {At(kVpnDir, "client_o2"), "client\nremote vpn.example\n"},
      {At(kVpnDir, "other"), "plugin /old.so\n"}},
     nullptr},
    // The client reads a directive by its first word: a server whose name holds "plugin"
    // is no plugin line, and a plugin line may stand indented.
    {"vpn client file keeps a server named plugin", UpdateOpenVPNClientConf,
     {{At(kVpnDir, "client_o3"), "client\nremote plugin.example.com 1194\n  plugin /old.so x\n"}}, 0,
     {{At(kVpnDir, "client_o3"), "client\nremote plugin.example.com 1194\n" + kPluginLine}}, nullptr},
    {"vpn client file whose path does not fit is skipped", UpdateOpenVPNClientConf,
     {{At(kVpnDir, kNameFits), "a=1\n"}, {At(kVpnDir, kNameTooLong), "a=1\n"}}, -1,
     {{At(kVpnDir, kNameFits), "a=1\n" + kPluginKey}, {At(kVpnDir, kNameTooLong), "a=1\n"}},
     "is too long, the file is left as it is"},
    {"vpn client folder is no file", UpdateOpenVPNClientConf,
     {{At(kVpnDir, "ovpn_d.conf/x"), "x"}}, 0, {{At(kVpnDir, "ovpn_d.conf/x"), "x"}}, nullptr},
    {"vpn client folder missing", UpdateOpenVPNClientConf, {}, 0, {},
     "Fail to open folder (/usr/velm/etc/velmvpnclient/openvpn) ("},

    {"nfs v4 enabled where the key is missing", UpdateNfsV4Enable,
     {{kNfsConf, "nfs_enable=yes\n"}}, 0, {{kNfsConf, "nfs_enable=yes\nnfsv4_enable=yes\n"}},
     nullptr},
    {"nfs v4 setting kept", UpdateNfsV4Enable, {{kNfsConf, "nfsv4_enable=no\n"}}, 0,
     {{kNfsConf, "nfsv4_enable=no\n"}}, nullptr},
    {"nfs v4 value longer than its buffer counts as present", UpdateNfsV4Enable,
     {{kNfsConf, "nfsv4_enable=disabled\n"}}, 0, {{kNfsConf, "nfsv4_enable=disabled\n"}},
     nullptr},
    {"no nfs settings file", UpdateNfsV4Enable, {{"/etc/nfs/", ""}}, 0, {{kNfsConf, kGone}},
     nullptr},
    {"nfs settings folder is no file", UpdateNfsV4Enable, {{At(kNfsConf, "x"), "x"}}, 0,
     {{At(kNfsConf, "x"), "x"}}, nullptr},
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

// The tools of the sandboxed system: the machine's own sh, cp, mv, rm and mkdir, a null
// device, the lock folder, and busybox as a fake that runs the machine's find.
void LayOutSystem(const Sandbox &sb, const FakePrograms &fakes)
{
    // The steps put their lock files here, so the folder has to exist before any of them runs.
    sb.Mkdir("/tmp/lock");
    sb.Mkdir("/dev");
    std::filesystem::create_symlink("/dev/null", sb.Path("/dev/null"));
    for (const char *tool : {"sh", "cp", "mv", "rm", "mkdir"})
        sb.LinkTool(std::string("/bin/") + tool, tool);
    // The fake records the call, then its script drops the word find and hands the other
    // arguments, still quoted one by one, to the machine's find. A failure of find becomes the
    // fake's own exit status, so the step sees it.
    fakes.Install("/bin/busybox", {{"find *", "", 0, "shift\nfind \"$@\" || exit $?"}});
}

void WriteBefore(const Sandbox &sb, const Before &before)
{
    // The files are written in the order of the list. A path must not be empty, as its last
    // character decides between folder and file.
    for (const auto &[path, content] : before) {
        if (path.back() == '/')
            sb.Mkdir(path);
        else
            sb.Write(path, content);
    }
}

void ExpectAfter(const Sandbox &sb, const After &after)
{
    for (const auto &[path, content] : after) {
        // The empty optional has to be tested first, because the comparisons below read its
        // content.
        if (!content)
            EXPECT_FALSE(sb.Exists(path)) << path;
        else if (*content == kFolder)
            EXPECT_TRUE(std::filesystem::is_directory(sb.Path(path))) << path;
        else
            EXPECT_EQ(sb.Read(path), *content) << path;
    }
}

class FileStep : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileStep, LeavesTheFilesExpected)
{
    const FileCase &c = GetParam();
    Sandbox sb;
    FakePrograms fakes(sb);
    velmtest::LogCapture log;
    // The tools come first and the row's hook last, so prepare can change the mode of a file just
    // written or replace the busybox fake by one that fails.
    LayOutSystem(sb, fakes);
    WriteBefore(sb, c.before);
    Env env{sb, fakes};
    if (c.prepare)
        c.prepare(env);
    // The step takes no arguments, so everything it sees comes from the files, tools and fakes
    // laid out above. A wrong result does not end the test; the files are compared as well and
    // show how far the step got.
    EXPECT_EQ(c.step(), c.result) << log.All();
    ExpectAfter(sb, c.after);
    if (c.logLine) {
        EXPECT_TRUE(log.Contains(c.logLine)) << log.All();
        // Besides the expected text the log must hold the updater's prefix, which shows that the
        // message went out under its name.
        EXPECT_TRUE(log.Contains("updater_lib:")) << log.All();
    }
    if (c.check)
        c.check(env);
}

INSTANTIATE_TEST_SUITE_P(Steps, FileStep, ::testing::ValuesIn(kFileCases),
                         [](const auto &info) { return velmtest::CaseName(info.param.name); });

class FileSteps : public ::testing::Test {
protected:
    // The body runs after the members below are built, so the sandbox and the fakes exist when the
    // tools are laid out.
    FileSteps() { LayOutSystem(sb, fakes); }
    // The order of the members matters: they are built from top to bottom, and the fakes need a
    // finished sandbox. They are destroyed in reverse, so the sandbox goes last.
    Sandbox sb;
    FakePrograms fakes{sb};
    velmtest::LogCapture log;
};

TEST_F(FileSteps, SnmpdSecondRunAddsNothing)
{
    sb.Write(kInfo, "runsnmpd=\"yes\"\n");
    sb.Write(kSnmpd, "syslocation lab\n");
    ASSERT_EQ(UpdateSnmpdConf(), 0);
    // The result of the first run is the yardstick for the second. The step has to find its own
    // line again; otherwise each update would append one more copy of it.
    std::string once = sb.Read(kSnmpd);
    EXPECT_EQ(once, "syslocation lab\n\n" + kCommunity);
    EXPECT_EQ(UpdateSnmpdConf(), 0);
    EXPECT_EQ(sb.Read(kSnmpd), once);
}

// Another process rewrites the crontab under its lock (read, add a line, replace) while
// the step runs: the step waits for the lock and filters the crontab that process left,
// so neither edit is lost.
TEST_F(FileSteps, CrontabFilterWaitsForTheCrontabLock)
{
    // The added line end closes the last job, so the line that the other process appends starts on
    // a line of its own.
    sb.Write(kCrontab, kCronBefore + "\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Real paths, worked out before the fork, because the child uses plain system calls and not
    // the sandbox's helpers.
    std::string lockPath = sb.Path("/tmp/lock/lock_crontab"), crontab = sb.Path(kCrontab);
    std::string temp = crontab + ".other";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves only through _exit, so it runs neither the destructors of the fixture,
    // which would remove the sandbox under the parent, nor the rest of the test program.
    if (pid == 0) {
        // O_CREAT is needed because no step has run yet and the lock file may not exist.
        int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        // One read has to take in the whole crontab, so the text must stay below 4096 bytes.
        static char buf[4096];
        int in = open(crontab.c_str(), O_RDONLY);
        ssize_t n = in >= 0 ? read(in, buf, sizeof(buf)) : -1;
        // The byte is sent only after the lock is held and the old text is read. From then on, a
        // step that went ahead would have its edit overwritten by the child.
        if (n <= 0 || write(ready[1], "x", 1) != 1)
            _exit(1);
        // Time for a step that ignored the lock to rewrite the crontab meanwhile.
        usleep(300 * 1000);
        const char line[] = "1\t1\t*\t*\t*\troot\t/usr/velm/bin/added\n";
        int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The rename comes last and only after both writes and the close succeeded, so the crontab
        // is replaced in one move. The size minus one leaves out the zero at the end of the
        // string. The lock is still held here and is released when the child exits.
        bool ok = out >= 0 && write(out, buf, (size_t)n) == n &&
                  write(out, line, sizeof(line) - 1) == (ssize_t)sizeof(line) - 1 &&
                  close(out) == 0 && rename(temp.c_str(), crontab.c_str()) == 0;
        _exit(ok ? 0 : 1);
    }
    // The parent closes its writing end, so that the read below ends with 0 if the child dies
    // early instead of waiting forever.
    close(ready[1]);
    char ch;
    ASSERT_EQ(read(ready[0], &ch, 1), 1);
    close(ready[0]);
    // Called while the child still sleeps with the lock held; it returns only after the child has
    // replaced the crontab and gone.
    EXPECT_EQ(UpdateCrondConf(), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Both edits have to be present: the filtered lines are gone and the child's line is at the
    // end. A step that had read the crontab before it waited for the lock would lose the added
    // line.
    EXPECT_EQ(sb.Read(kCrontab), kCronAfter + "\n1\t1\t*\t*\t*\troot\t/usr/velm/bin/added\n");
}

// The copy, move and folder commands take their paths as arguments of their own: a
// system root whose path holds blanks and quotes works as any other.
TEST(FileStepsRoot, BlanksAndQuotesInTheRootPath)
{
    // The name holds blanks, a single quote and a double quote, so a command line pieced together
    // for a shell would break in one way or another. mkdtemp replaces the six X in place, which is
    // why it gets the string's own buffer.
    std::string parent = (std::filesystem::temp_directory_path() / "velm root 'q\" XXXXXX").string();
    ASSERT_NE(mkdtemp(parent.data()), nullptr);
    const char *szOldTmp = getenv("TMPDIR");
    // The value is copied because a later setenv may overwrite the memory that getenv pointed to.
    // The old pointer then serves only to tell a variable that was set from one that was not.
    std::string oldTmp = szOldTmp ? szOldTmp : "";
    setenv("TMPDIR", parent.c_str(), 1);
    {
        // The sandbox picks its root under TMPDIR while it is built. The variable is put back
        // right after that, so the fakes and the steps run with the usual one.
        Sandbox sb;
        if (szOldTmp)
            setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        FakePrograms fakes(sb);
        velmtest::LogCapture log;
        LayOutSystem(sb, fakes);
        // Makes sure that the quotes and the blank really are in the root's path. If the sandbox
        // had gone elsewhere, the steps would pass without being tested on them.
        ASSERT_NE(sb.Root().find("'q\" "), std::string::npos);
        WriteBefore(sb, {{kOldCert, "CERT\n"},
                         {At(kMailEtc, "aliases"), "postmaster: root\n"},
                         {"/usr/sbin/", ""},
                         {"/usr/local/sbin/ipsec", "prog"},
                         {"/usr/local/lib/ipsec/lib.so", "lib"}});
        EXPECT_EQ(UpdateSSLInterCert(), 0) << log.All();
        EXPECT_EQ(UpdateMailConfBackup(), 0);
        EXPECT_EQ(UpdateIpsecPath(), 0);
        ExpectAfter(sb, {{kOldCert, kGone},
                         {kNewCert, "CERT\n"},
                         {At(kOldConf, "aliases"), "postmaster: root\n"},
                         {"/usr/sbin/ipsec", "prog"},
                         {"/usr/local/sbin/ipsec", kGone},
                         {"/usr/velm/ipsec/lib/lib.so", "lib"},
                         {"/usr/local/lib/ipsec", kGone}});
    }
    // The inner block has ended, so the sandbox is already gone and only the parent folder is left
    // to remove.
    std::filesystem::remove_all(parent);
}

// Fills a mounted file system to its last byte.
void Fill(const std::string &hostDir)
{
    int fd = open((hostDir + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    // Whole blocks first, as they are quick; the loop ends when a write fails. Single bytes then
    // use up what is smaller than a block.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "f", 1) > 0) {
    }
    close(fd);
}

// Unmounts what it mounted when the test ends, also after a failed assertion.
struct SizedMounts {
    std::vector<std::string> dirs;
    // The names are kept even if an assertion returns from the test early, so each recorded mount
    // is taken down in any case.
    ~SizedMounts()
    {
        for (const std::string &dir : dirs)
            umount2(dir.c_str(), MNT_DETACH);
    }
    bool Mount(const std::string &dir)
    {
        bool mounted = false;
        bool sized = velmtest::MountSizedTmpfs(dir, 64, &mounted);
        // The mount is recorded by its own flag and not by the result, so a file system that was
        // mounted but did not get its size is still unmounted.
        if (mounted)
            dirs.push_back(dir);
        return sized;
    }
};

// On full file systems every step that rewrites a file fails, and each file is byte for
// byte as before, with no temporary file left beside it.
TEST_F(FileSteps, FullFileSystemLeavesEveryFileAsItWas)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    sb.Mkdir("/etc");
    sb.Mkdir("/usr/velm");
    // A local of the test body, so it is destroyed before the fixture's sandbox: the file systems
    // are unmounted before the folders that carry them are removed.
    SizedMounts mounts;
    ASSERT_TRUE(mounts.Mount(sb.Path("/etc")));
    ASSERT_TRUE(mounts.Mount(sb.Path("/usr/velm")));
    // The services file is built to fill exactly one page: the [FTP] section takes 48 bytes, the #
    // one, the dashes 4096 - 50 = 4046 and the line end one, together 4096. With a byte less the
    // appended section could start in the same page. The certificate of 8192 bytes needs new pages
    // to be copied.
    const Before before = {
        {kInfo, "runsnmpd=\"yes\"\n"},
        {kCrontab, kCronBefore},
        {kSmbPasswd, "nobody:99:XXXX:HASH1:\nadmin:1024:XXXX:HASH4:\n"},
        {kSnmpd, "syslocation lab\n"},
        // Its last page full: the section appended in place needs a page of its own.
        {kTftpFile, "[FTP]\ntitle=\"FTP\"\ndesc=\"FTP\"\ndst.ports=\"21/tcp\"\n#" +
                        std::string(4096 - 50, '-') + "\n"},
        {At(kVpnDir, "ovpn_a.conf"), "plugin=/old.so\n"},
        {At(kVpnDir, "client_ovpn"), "plugin /old.so\n"},
        {kNfsConf, "nfs_enable=yes\n"},
        {kOldCert, std::string(8192, 'C')},
    };
    WriteBefore(sb, before);
    // Checked before filling: if the small file systems had no room for these files, a cut text
    // would be blamed on a step later.
    for (const auto &[path, content] : before)
        ASSERT_EQ(sb.Read(path), content) << path;
    Fill(sb.Path("/etc"));
    Fill(sb.Path("/usr/velm"));
    // The VPN step stands here twice because it writes two kinds of files through different ways,
    // and each has its own message. One run fails on both, and each row looks for one of the
    // texts.
    const struct {
        int (*step)(void);
        int result;
        const char *logLine;
    } steps[] = {
        {UpdateCrondConf, -1, "Failed to remove vacuumdb from crontab."},
        {UpdateSmbPasswd, -1, "write [/usr/velm/etc/private/smbpasswd] failed"},
        {UpdateSnmpdConf, -1, "fail to write [/usr/velm/etc/snmpd.conf]"},
        {UpdateTftpFirewallService, -1, "set section fail! (velm_tftpsys.sc,"},
        {UpdateOpenVPNClientConf, -1, "Failed to Set key plugin to file"},
        {UpdateOpenVPNClientConf, -1, "Failed to Set line to file"},
        {UpdateNfsV4Enable, -1, "VLIBCFileSetKeyValue fail szFile=[/etc/nfs/velm_nfs_conf]"},
        {UpdateSSLInterCert, -1, "/bin/cp /usr/velm/apache/conf/server-ca.crt"},
    };
    for (const auto &s : steps) {
        // The steps share one log, so it is emptied first; a message of the step before must not
        // satisfy this check.
        log.Clear();
        EXPECT_EQ(s.step(), s.result) << s.logLine << "\n" << log.All();
        EXPECT_TRUE(log.Contains(s.logLine)) << log.All();
    }
    // Compared once after all the steps, so damage done by any one of them is seen, also to a file
    // that belongs to another step.
    for (const auto &[path, content] : before)
        EXPECT_EQ(sb.Read(path), content) << path;
    using Names = std::vector<std::string>;
    // Exact lists, so a leftover temporary file shows under whatever name. The certificate folder
    // is expected to exist empty or not at all: making it needs no data page, while the copy into
    // it fails and must leave no partial file.
    const std::pair<const char *, Names> listings[] = {
        {"/etc", {"crontab", "filler", "nfs", "velminfo.conf"}},
        {"/etc/nfs", {"velm_nfs_conf"}},
        {"/usr/velm/etc/private", {"smbpasswd"}},
        {"/usr/velm/etc/services.d", {"velm_tftpsys.sc"}},
        {kVpnDir, {"client_ovpn", "ovpn_a.conf"}},
        {kCertDir, {}},
    };
    for (const auto &[dir, names] : listings)
        EXPECT_EQ(sb.List(dir), names) << dir;
}

}  // namespace
