// Time and network conversion steps, each run on a sandbox root with the files before and
// the files expected after. cp, diff and mkdir are the machine's own; the host name
// program, initctl, the relay daemon's script and the process list are fakes, so that the
// machine's own name and daemons are never touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../../services/support/tz_keeper.hpp"
#include "case_name.hpp"
#include "cut_sweep.hpp"
#include "fakes.hpp"
#include "ps_fake.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "sized_mount.hpp"
#include "updt/steps.h"
#include "vlib/velminfo.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using Calls = std::map<std::string, std::vector<std::string>>;

// In the files after a step: the file must not be there.
const char kGone[] = "<gone>";
// In front of the lines of a file whose lines may stand in any order.
const char kAnyOrder[] = "<any order>\n";

// Paths as the appliance knows them; the sandbox puts its own root in front.
const char kInfo[] = "/etc/velminfo.conf";
const char kDefaults[] = "/etc.defaults/velminfo.conf";
const char kNtp[] = "/etc/ntp.conf";
const char kPool[] = "/etc/ntp.conf.pool";
const char kCrontab[] = "/etc/crontab";
const char kResolv[] = "/etc/resolv.conf";
const char kHostname[] = "/bin/hostname";
const char kInitctl[] = "/sbin/initctl";
const char kRelay[] = "/usr/velm/etc/rc.d/S13velmrelayd.sh";
// Ends in a slash because zone names are appended to it directly.
const char kZoneDir[] = "/usr/share/zoneinfo/Timezone/";
// These are strings, not character arrays, so that a plain literal can be added to them, as in
// kIfcfg + "eth0".
const std::string kIfcfg = "/etc/sysconfig/network-scripts/ifcfg-";
const std::string kGuestInfo = "/etc/dhcpd/dhcpd-gbr-gbr.info";
const std::string kGuestConf = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
const std::string kWifi = "support_pci_wifi=\"yes\"\n";

// The fakes whose calls every case checks: one a case does not name must not be called.
const char *const kRecorded[] = {kHostname, kInitctl, kRelay};

// One run of one step. A file that "after" does not name is not looked at, so a case has to list
// what must stay as well as what must change.
struct StepCase {
    const char *name;
    int (*step)(void);
    Files before;
    int result;
    Files after;         // files as they must read afterwards (kGone: absent)
    const char *logLine; // a part of a line that must be logged, or null
    Calls calls;         // the call lines of the recorded fakes
};

// Appends without replacing: a path given in both lists stands twice, and Expect would then hold
// the file against both contents.
Files With(Files files, const Files &more)
{
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// Read from the machine's own zone data when the test program starts. The same bytes go into the
// sandbox's zone folder and are expected back in /etc/localtime.
const std::string kBerlinRules = velmtest::ReadHostFile("/usr/share/zoneinfo/Europe/Berlin");
// The POSIX rule for the zone: one hour ahead of UTC, summer time from the last Sunday in March to
// the last Sunday in October. StepRoot puts it in tzlist, and the step has to bring it from there
// to /etc/TZ.
const std::string kBerlinRule = "CET-1CEST,M3.5.0,M10.5.0/3";
// What an earlier zone left behind. A failing case expects these three files back byte for byte.
const Files kOldZoneFiles = {{"/etc/TZ", "old rule\n"},
                             {"/etc/localtime", "old rules"},
                             {"/etc/sysconfig/clock",
                              "ZONE=Timezone/Etc/GMT-8\nUTC=false\nARC=false\n"}};

// A zone name passes two gates, told apart by the log. A missing key, a missing file or 300
// characters stop at "get timezone failed"; a name without rules, or one climbing out of the zone
// folder with "..", stops at "set timezone failed". Either way the old files stay. In the good
// case minuteswest is -60 because StepRoot's clock stands in November 2023, when Berlin is on
// standard time, one hour east of Greenwich.
const StepCase kZoneCases[] = {
    {"zone applied again", UpdateZoneInfo,
     With(kOldZoneFiles, {{kInfo, "a=\"1\"\ntimezone=\"Europe/Berlin\"\n"}}), 0,
     {{kInfo, "a=\"1\"\ntimezone=\"Europe/Berlin\"\n"},
      {"/etc/TZ", kBerlinRule + "\n"},
      {"/etc/localtime", kBerlinRules},
      {"/etc/sysconfig/clock", "ZONE=Timezone/Europe/Berlin\nUTC=true\nARC=false\n"},
      {"/simkernel/settimeofday", "minuteswest=-60 dsttime=0\n"}},
     "update zoneinfo: Europe/Berlin", {}},
    {"zone not set", UpdateZoneInfo, With(kOldZoneFiles, {{kInfo, "a=\"1\"\n"}}), -1,
     With(kOldZoneFiles, {{kInfo, "a=\"1\"\n"}, {"/simkernel/settimeofday", kGone}}),
     "get timezone failed", {}},
    {"zone without rules", UpdateZoneInfo,
     With(kOldZoneFiles, {{kInfo, "timezone=\"Mars/Base\"\n"}}), -1,
     With(kOldZoneFiles, {{kInfo, "timezone=\"Mars/Base\"\n"}}), "set timezone failed", {}},
    {"zone leading out of the zone folder", UpdateZoneInfo,
     With(kOldZoneFiles, {{kInfo, "timezone=\"../../../../etc/velminfo.conf\"\n"}}), -1,
     With(kOldZoneFiles, {{kInfo, "timezone=\"../../../../etc/velminfo.conf\"\n"}}),
     "set timezone failed", {}},
    {"zone longer than its buffer", UpdateZoneInfo,
     With(kOldZoneFiles, {{kInfo, "timezone=\"" + std::string(300, 'x') + "\"\n"}}), -1,
     With(kOldZoneFiles, {{kInfo, "timezone=\"" + std::string(300, 'x') + "\"\n"}}),
     "get timezone failed", {}},
    {"zone without settings file", UpdateZoneInfo, kOldZoneFiles, -1,
     With(kOldZoneFiles, {{kInfo, kGone}}), "get timezone failed", {}},
};

// Moving a key takes out the old line and adds the new one at the end, so "a, run_ntpdate, b"
// becomes "a, b, run_ntpd"; a key that is already there is rewritten in its place. An absent or
// overlong run_ntpdate gives 0 and leaves the file alone. Without a settings file the two steps
// differ: UpdateNtpToNtpd fails and creates nothing, while UpdateNtpClientServer creates the file
// with the server off and gives 0.
const StepCase kNtpKeyCases[] = {
    {"ntpdate setting moves to ntpd", UpdateNtpToNtpd,
     {{kInfo, "a=\"1\"\nrun_ntpdate=\"yes\"\nb=\"2\"\n"}}, 0,
     {{kInfo, "a=\"1\"\nb=\"2\"\nrun_ntpd=\"yes\"\n"}}, "updater: UpdateNtpToNtpd, err=0", {}},
    {"ntpdate setting replaces an older ntpd one", UpdateNtpToNtpd,
     {{kInfo, "run_ntpd=\"no\"\nrun_ntpdate=\"yes\"\n"}}, 0, {{kInfo, "run_ntpd=\"yes\"\n"}},
     nullptr, {}},
    {"empty ntpdate setting moves too", UpdateNtpToNtpd, {{kInfo, "run_ntpdate=\"\"\n"}}, 0,
     {{kInfo, "run_ntpd=\"\"\n"}}, nullptr, {}},
    {"ntpdate setting absent is no failure", UpdateNtpToNtpd, {{kInfo, "a=\"1\"\n"}}, 0,
     {{kInfo, "a=\"1\"\n"}}, "Failed to get run_ntpdate in /etc/velminfo.conf.[0x2000", {}},
    {"ntpdate setting too long stays whole", UpdateNtpToNtpd,
     {{kInfo, "run_ntpdate=\"" + std::string(40, 'y') + "\"\n"}}, 0,
     {{kInfo, "run_ntpdate=\"" + std::string(40, 'y') + "\"\n"}},
     "Failed to get run_ntpdate in /etc/velminfo.conf.[0x0100", {}},
    {"ntpdate without settings file", UpdateNtpToNtpd, {}, -1, {{kInfo, kGone}},
     "Failed to get run_ntpdate", {}},

    {"ntpd setting moves to the client and the server is off", UpdateNtpClientServer,
     {{kInfo, "run_ntpd=\"yes\"\nz=\"9\"\n"}}, 0,
     {{kInfo, "z=\"9\"\nrun_ntp_client=\"yes\"\nrun_ntp_server=\"no\"\n"}}, nullptr, {}},
    {"without ntpd setting the server is still off", UpdateNtpClientServer,
     {{kInfo, "a=\"1\"\n"}}, 0, {{kInfo, "a=\"1\"\nrun_ntp_server=\"no\"\n"}},
     "Failed to get run_ntpd in /etc/velminfo.conf. [0x2000", {}},
    {"server setting on is turned off", UpdateNtpClientServer,
     {{kInfo, "run_ntp_server=\"yes\"\nrun_ntp_client=\"no\"\n"}}, 0,
     {{kInfo, "run_ntp_server=\"no\"\nrun_ntp_client=\"no\"\n"}}, nullptr, {}},
    {"without settings file the server is still off", UpdateNtpClientServer, {}, 0,
     {{kInfo, "run_ntp_server=\"no\"\n"}}, "Failed to get run_ntpd in /etc/velminfo.conf. [0x0700", {}},
};

// Holds a line for each edit the step makes, mixed with lines it must keep. The commented server
// that says "prefer" is a trap: it must not count as the preferred one, so the choice falls on
// 0.pool.ntp.org, the first real server line.
const std::string kFullNtp = "logfile /var/log/ntp.log\n"
                             "# server 9.9.9.9 prefer\n"
                             "server 0.pool.ntp.org iburst\n"
                             "fudge 127.127.1.0 stratum 10\n"
                             "restrict default nomodify\n"
                             "server 1.pool.ntp.org iburst\n"
                             "driftfile /var/lib/ntp/drift\n"
                             "includefile /etc/ntp.conf.pool\n"
                             "restrict ::1\n";
// The first task has to go and the second has to stay, with its tabs as they are.
const std::string kCron = "0\t3\t*\t*\t*\troot\t/usr/sbin/ntpdate -s pool\n"
                          "15\t4\t*\t*\t*\troot\t/usr/bin/backup\n";
// 222 characters, so that a reader taking the file in short pieces would cut the line or lose the
// "prefer" at its end.
const std::string kLongPrefer = "server " + std::string(200, 'n') + ".example prefer";
// 300 server lines, each with the word "server" a second time at its end, so that neither the
// number of lines nor the repeated word may leave one behind.
std::string ManyServers()
{
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "server " + std::to_string(i) + ".pool server\n";
    return text;
}

// The step leaves one time source. The first line marked "prefer" wins, else the first server
// line, which gains the word, else the local clock 127.127.1.0. The other server lines go and the
// chosen server moves to the end: "server a, server b prefer, driftfile x" becomes "server b
// prefer". A preferred peer counts as the choice but keeps its place, and no server is added
// beside it. If ntp.conf is missing, the pool file stays too, yet the crontab is still cleaned.
const StepCase kNtpConfCases[] = {
    {"preferred server kept alone at the end", UpdateNtpConf,
     {{kNtp, "server a\nserver b prefer\ndriftfile x\n"}}, 0, {{kNtp, "server b prefer\n"}},
     nullptr, {}},
    {"without a server line the local clock is preferred", UpdateNtpConf,
     {{kNtp, "driftfile /x\nrestrict default\n"}}, 0,
     {{kNtp, "restrict default\nserver 127.127.1.0 prefer\n"}}, nullptr, {}},
    {"first server preferred and every other edit made", UpdateNtpConf,
     {{kNtp, kFullNtp}, {kPool, "server 2.pool.ntp.org\n"}, {kCrontab, kCron}}, 0,
     {{kNtp, "# server 9.9.9.9 prefer\nrestrict default nomodify\nrestrict ::1\n"
             "server 0.pool.ntp.org iburst prefer\n"},
      {kPool, kGone},
      {kCrontab, "15\t4\t*\t*\t*\troot\t/usr/bin/backup\n"}},
     nullptr, {}},
    {"only the first log drift and driver lines go", UpdateNtpConf,
     {{kNtp, "logfile a\nlogfile b\nfudge a\nfudge b\ndriftfile a\ndriftfile b\n"}}, 0,
     {{kNtp, "logfile b\nfudge b\ndriftfile b\nserver 127.127.1.0 prefer\n"}}, nullptr, {}},
    {"preferred server longer than the line buffer stays whole", UpdateNtpConf,
     {{kNtp, "server a\n" + kLongPrefer + "\nserver c\n"}}, 0, {{kNtp, kLongPrefer + "\n"}},
     nullptr, {}},
    {"every one of many server lines goes", UpdateNtpConf,
     {{kNtp, ManyServers() + "restrict x\n"}}, 0,
     {{kNtp, "restrict x\nserver 0.pool server prefer\n"}}, nullptr, {}},
    {"a preferred peer keeps its place", UpdateNtpConf,
     {{kNtp, "peer p prefer\nserver a\nrestrict x\n"}}, 0,
     {{kNtp, "peer p prefer\nrestrict x\n"}}, nullptr, {}},
    {"last line without a line end", UpdateNtpConf, {{kNtp, "restrict x\nserver a"}}, 0,
     {{kNtp, "restrict x\nserver a prefer\n"}}, nullptr, {}},
    {"converted file stays as it is", UpdateNtpConf,
     {{kNtp, "restrict x\nserver b prefer\n"}}, 0, {{kNtp, "restrict x\nserver b prefer\n"}},
     nullptr, {}},
    {"pool file goes also without its include line", UpdateNtpConf,
     {{kNtp, "server a prefer\n"}, {kPool, "server p\n"}}, 0,
     {{kNtp, "server a prefer\n"}, {kPool, kGone}}, nullptr, {}},
    {"without ntp conf only the crontab line goes", UpdateNtpConf,
     {{kPool, "server p\n"}, {kCrontab, kCron}}, 0,
     {{kNtp, kGone}, {kPool, "server p\n"}, {kCrontab, "15\t4\t*\t*\t*\troot\t/usr/bin/backup\n"}},
     nullptr, {}},
    {"ntp conf that is a folder is left", UpdateNtpConf, {{kNtp + std::string("/x"), "server a\n"}},
     0, {{kNtp + std::string("/x"), "server a\n"}}, nullptr, {}},
};

// The BRIDGE line in the middle is what ties eth0 to the wireless bridge; the lines around it must
// survive its removal.
const std::string kEth0 = "DEVICE=eth0\nBRIDGE=lbr0\nONBOOT=yes\n";
// A full wireless set-up next to files that only look related: eth1 with a bridge of its own and
// the DHCP file of eth0. The content of eth0 can be chosen, because the form of its BRIDGE line
// decides whether the step may go on.
Files WirelessFiles(const std::string &eth0 = kEth0)
{
    return {{kIfcfg + "wlan0", "DEVICE=wlan0\n"},
            {kIfcfg + "lbr0", "DEVICE=lbr0\n"},
            {kIfcfg + "br0", "DEVICE=br0\n"},
            {kIfcfg + "eth0", eth0},
            {kIfcfg + "eth1", "DEVICE=eth1\nBRIDGE=br0\n"},
            {"/usr/velm/etc/pci-wireless.info", "x\n"},
            {"/etc/dhcpd/dhcpd-lbr0-lbr0.info", "x\n"},
            {"/etc/dhcpd/dhcpd-lbr0-lbr0.conf", "x\n"},
            {"/etc/dhcpd/dhcpd-eth0-eth0.conf", "x\n"},
            {"/etc/hostapd/hostapd-wlan0.info", "x\n"},
            {"/etc/hostapd/hostapd-wlan0.conf", "x\n"}};
}
// The interface files of wlan0, lbr0 and br0 are deleted, but eth0 is edited and loses one line.
// The BRIDGE line of eth1 and the DHCP file of eth0 stay as they were.
const Files kWirelessGone = {{kIfcfg + "wlan0", kGone},
                             {kIfcfg + "lbr0", kGone},
                             {kIfcfg + "br0", kGone},
                             {kIfcfg + "eth0", "DEVICE=eth0\nONBOOT=yes\n"},
                             {kIfcfg + "eth1", "DEVICE=eth1\nBRIDGE=br0\n"},
                             {"/usr/velm/etc/pci-wireless.info", kGone},
                             {"/etc/dhcpd/dhcpd-lbr0-lbr0.info", kGone},
                             {"/etc/dhcpd/dhcpd-lbr0-lbr0.conf", kGone},
                             {"/etc/dhcpd/dhcpd-eth0-eth0.conf", "x\n"},
                             {"/etc/hostapd/hostapd-wlan0.info", kGone},
                             {"/etc/hostapd/hostapd-wlan0.conf", kGone}};

// Two kinds of "no answer" are kept apart. A factory file that reads well but lacks the key means
// no wireless, and the set-up is removed; a factory file that is missing or is a folder gives -1
// and nothing is touched. The value is compared without regard to case, so "YES" keeps the set-up.
// When eth0's BRIDGE line cannot be taken out, the step fails before it deletes anything, so eth0
// is not left naming a bridge that is gone.
const StepCase kWirelessCases[] = {
    {"wireless set-up removed on a model without wireless", MigrateRemoveWirelessConf,
     With(WirelessFiles(), {{kDefaults, "support_pci_wifi=\"no\"\n"}}), 0, kWirelessGone,
     nullptr, {}},
    {"wireless set-up removed when the model says nothing", MigrateRemoveWirelessConf,
     With(WirelessFiles(), {{kDefaults, "unique=\"x\"\n"}}), 0, kWirelessGone, nullptr, {}},
    // Factory defaults that cannot be read say nothing of the model's card.
    {"wireless set-up kept without a factory file", MigrateRemoveWirelessConf, WirelessFiles(),
     -1, WirelessFiles(), "Failed to read support_pci_wifi from /etc.defaults/velminfo.conf[0x0900",
     {}},
    {"wireless set-up kept with a folder for the factory file", MigrateRemoveWirelessConf,
     With(WirelessFiles(), {{kDefaults + std::string("/x"), ""}}), -1, WirelessFiles(),
     "Failed to read support_pci_wifi from /etc.defaults/velminfo.conf[0x0900", {}},
    {"wireless set-up kept on a wireless model", MigrateRemoveWirelessConf,
     With(WirelessFiles(), {{kDefaults, "support_pci_wifi=\"YES\"\n"}}), 0,
     With(WirelessFiles(), {{kDefaults, "support_pci_wifi=\"YES\"\n"}}), nullptr, {}},
    // BRIDGE set otherwise than on a line of its own cannot be taken out as the scripts read
    // eth0: the wireless set-up it names stays with it.
    {"wireless set-up kept while eth0 exports BRIDGE", MigrateRemoveWirelessConf,
     With(WirelessFiles("export BRIDGE=lbr0\n"), {{kDefaults, "support_pci_wifi=\"no\"\n"}}), -1,
     WirelessFiles("export BRIDGE=lbr0\n"), "sets BRIDGE in a form", {}},
    {"wireless set-up kept while eth0 sets BRIDGE beside ONBOOT", MigrateRemoveWirelessConf,
     With(WirelessFiles("BRIDGE=lbr0; ONBOOT=yes\n"), {{kDefaults, "support_pci_wifi=\"no\"\n"}}), -1,
     WirelessFiles("BRIDGE=lbr0; ONBOOT=yes\n"), "sets BRIDGE in a form", {}},
    {"missing wireless files are no failure", MigrateRemoveWirelessConf,
     {{kDefaults, "support_pci_wifi=\"no\"\n"}}, 0, {{kIfcfg + "eth0", kGone}}, nullptr, {}},
};

// Both values go in as given, so a case can pass a broken mask or an address with junk behind it.
std::string Lbr0(const std::string &addr, const std::string &mask)
{
    return "DEVICE=lbr0\nIPADDR=" + addr + "\nNETMASK=" + mask + "\n";
}
// The expected DHCP settings for the guest bridge. Guests get the bridge's own address both as
// router and as name server, and a lease lasts 86400 seconds, which is one day.
std::string GuestDhcp(const std::string &first, const std::string &last,
                      const std::string &mask, const std::string &router)
{
    return "interface=gbr\ndhcp-range=set:gbr," + first + "," + last + "," + mask +
           ",86400\ndhcp-option=tag:gbr,option:router," + router +
           "\ndhcp-option=tag:gbr,option:dns-server," + router + "\n";
}
std::string GuestBridge(const std::string &addr, const std::string &mask)
{
    // The parentheses matter: they make a string of the text first, since two character arrays
    // cannot be added. The marker in front makes Expect compare the lines sorted.
    return kAnyOrder + ("DEVICE=gbr\nLOCAL_LAN=yes\nONBOOT=no\nTYPE=bridge\nPRIMARY=gwlan\n"
                        "IPADDR=" + addr + "\nNETMASK=" + mask + "\nBOOTPROTO=static\n");
}
// A case where the guest network is not written: lbr0's file and the factory file stay.
StepCase NoGuest(const char *name, const std::string &lbr0, const char *logLine,
                 const std::string &defaults = kWifi)
{
    // Result 0, because a network that leaves no place for guests is no failure of the step; the
    // three guest files must then all be absent.
    return {name, UpdateGuestNetConf, {{kDefaults, defaults}, {kIfcfg + "lbr0", lbr0}}, 0,
            {{kDefaults, defaults}, {kIfcfg + "lbr0", lbr0}, {kGuestInfo, kGone},
             {kGuestConf, kGone}, {kIfcfg + "gbr", kGone}},
            logLine, {}};
}

const StepCase kGuestCases[] = {
    {"guest network after a class C network", UpdateGuestNetConf,
     {{kDefaults, kWifi}, {kIfcfg + "lbr0", Lbr0("192.168.1.5", "255.255.255.0")}}, 0,
     {{kGuestInfo, "enable=\"no\"\n"},
      {kGuestConf, GuestDhcp("192.168.2.2", "192.168.2.254", "255.255.255.0", "192.168.2.1")},
      {kIfcfg + "gbr", GuestBridge("192.168.2.1", "255.255.255.0")},
      {kIfcfg + "lbr0", Lbr0("192.168.1.5", "255.255.255.0")}},
     nullptr, {}},
    // Only the missing file is written: the bridge file the user has keeps its address.
    {"guest network after a class B network keeps the instance on", UpdateGuestNetConf,
     {{kDefaults, kWifi},
      {kIfcfg + "lbr0", Lbr0("10.1.2.3", "255.255.0.0")},
      {kGuestInfo, "enable=\"YES\"\n"},
      {kIfcfg + "gbr", "DEVICE=gbr\nIPADDR=1.1.1.1\nTYPE=bridge\nNETMASK=255.0.0.0\n"}},
     0,
     {{kGuestInfo, "enable=\"yes\"\n"},
      {kGuestConf, GuestDhcp("10.2.0.2", "10.2.255.254", "255.255.0.0", "10.2.0.1")},
      {kIfcfg + "gbr", "DEVICE=gbr\nIPADDR=1.1.1.1\nTYPE=bridge\nNETMASK=255.0.0.0\n"}},
     nullptr, {}},
    {"guest network keeps the DHCP files the user has", UpdateGuestNetConf,
     {{kDefaults, kWifi},
      {kIfcfg + "lbr0", Lbr0("192.168.1.5", "255.255.255.0")},
      {kGuestInfo, "enable=\"yes\"\n"},
      {kGuestConf, GuestDhcp("192.168.2.100", "192.168.2.120", "255.255.255.0", "192.168.2.1")}},
     0,
     {{kGuestInfo, "enable=\"yes\"\n"},
      {kGuestConf, GuestDhcp("192.168.2.100", "192.168.2.120", "255.255.255.0", "192.168.2.1")},
      {kIfcfg + "gbr", GuestBridge("192.168.2.1", "255.255.255.0")}},
     nullptr, {}},
    {"guest network of a slash 30 has one address to give", UpdateGuestNetConf,
     {{kDefaults, kWifi}, {kIfcfg + "lbr0", Lbr0("192.168.1.1", "255.255.255.252")}}, 0,
     {{kGuestConf, GuestDhcp("192.168.1.6", "192.168.1.6", "255.255.255.252", "192.168.1.5")},
      {kIfcfg + "gbr", GuestBridge("192.168.1.5", "255.255.255.252")}},
     nullptr, {}},
    {"guest network mask in another base is written plainly", UpdateGuestNetConf,
     {{kDefaults, kWifi}, {kIfcfg + "lbr0", Lbr0("172.16.0.9", "0xff.0xff.0xf0.0")}}, 0,
     {{kGuestConf, GuestDhcp("172.16.16.2", "172.16.31.254", "255.255.240.0", "172.16.16.1")},
      {kIfcfg + "gbr", GuestBridge("172.16.16.1", "255.255.240.0")},
      {kIfcfg + "lbr0", Lbr0("172.16.0.9", "0xff.0xff.0xf0.0")}},
     nullptr, {}},
    {"guest network with both guest files changes nothing", UpdateGuestNetConf,
     {{kDefaults, kWifi},
      {kIfcfg + "lbr0", Lbr0("192.168.1.5", "255.255.255.0")},
      {kGuestConf, "old conf\n"},
      {kIfcfg + "gbr", "old ifcfg\n"}},
     0,
     {{kGuestConf, "old conf\n"}, {kIfcfg + "gbr", "old ifcfg\n"}, {kGuestInfo, kGone}},
     nullptr, {}},
    {"guest network after lbr0's address as the scripts read it", UpdateGuestNetConf,
     {{kDefaults, kWifi}, {kIfcfg + "lbr0", "export IPADDR=192.168.1.5; NETMASK='255.255.255.0'\n"}}, 0,
     {{kGuestConf, GuestDhcp("192.168.2.2", "192.168.2.254", "255.255.255.0", "192.168.2.1")},
      {kIfcfg + "gbr", GuestBridge("192.168.2.1", "255.255.255.0")}},
     nullptr, {}},
    NoGuest("guest network not on a model without wireless",
            Lbr0("192.168.1.5", "255.255.255.0"), nullptr, "support_pci_wifi=\"no\"\n"),
    {"guest network fails without a factory file", UpdateGuestNetConf,
     {{kIfcfg + "lbr0", Lbr0("192.168.1.5", "255.255.255.0")}}, -1,
     {{kGuestInfo, kGone}, {kGuestConf, kGone}, {kIfcfg + "gbr", kGone}},
     "Failed to read support_pci_wifi from /etc.defaults/velminfo.conf[0x0900", {}},
    NoGuest("guest network without room after a slash 31",
            Lbr0("192.168.1.5", "255.255.255.254"), "No room for a Guest Net"),
    NoGuest("guest network without room after a slash 32",
            Lbr0("192.168.1.5", "255.255.255.255"), "No room for a Guest Net"),
    NoGuest("guest network after the last class C network", Lbr0("223.255.255.1", "255.255.255.0"),
            "No usable Guest Net after 223.255.255.1/255.255.255.0: 224.0.0.1"),
    NoGuest("guest network wrapping to zero", Lbr0("200.1.1.1", "128.0.0.0"),
            "No usable Guest Net after 200.1.1.1/128.0.0.0: 0.0.0.1"),
    NoGuest("guest network without lbr0 mask", "DEVICE=lbr0\nIPADDR=192.168.1.5\n",
            "Failed to get key NETMASK from file /etc/sysconfig/network-scripts/ifcfg-lbr0."),
    NoGuest("guest network with lbr0 address too long",
            Lbr0("192.168.1.5" + std::string(30, '0'), "255.255.255.0"),
            "Failed to get key IPADDR from file"),
    NoGuest("guest network with a broken lbr0 mask", Lbr0("192.168.1.5", "255.0.255.0"),
            nullptr),
    NoGuest("guest network with lbr0 address of junk", Lbr0("192.168.1.5x", "255.255.255.0"),
            nullptr),
};

// The key that moves stands first and dns_mode last, with an unrelated key between them that must
// come through unchanged.
const std::string kDnsInfo = "domain_dns=\"10.0.0.53\"\na=\"1\"\ndns_mode=\"auto\"\n";
// 39 characters, the longest way to write eight groups of hex digits; it has to pass whole where
// the 50 characters of a later case are refused.
const std::string kIpv6 = "2001:0db8:85a3:0000:0000:8a2e:0370:7334";
const std::string kOldResolv = "nameserver\t192.168.1.1\n";

// On success three things change together: domain_dns goes, dns_mode becomes "static" and
// resolv.conf holds the new server; then the relay script is called with "hup". An absent or empty
// key is nothing to do and gives 0. A value that is no address, or is too long, gives -1 and keeps
// both files, and the relay is not called, since there is nothing new to tell it.
const StepCase kDnsCases[] = {
    {"domain DNS becomes the static server", UpdateDomainDNS,
     {{kInfo, kDnsInfo}, {kResolv, kOldResolv}}, 0,
     {{kInfo, "a=\"1\"\ndns_mode=\"static\"\n"},
      {kResolv, "nameserver\t10.0.0.53\n"},
      {"/etc/resolv.conf.static", kGone}},
     nullptr, {{kRelay, {"hup"}}}},
    {"domain DNS of a full IPv6 address", UpdateDomainDNS,
     {{kInfo, "domain_dns=\"" + kIpv6 + "\"\n"}, {kResolv, kOldResolv}}, 0,
     {{kInfo, "dns_mode=\"static\"\n"}, {kResolv, "nameserver\t" + kIpv6 + "\n"}}, nullptr,
     {{kRelay, {"hup"}}}},
    {"domain DNS absent gives zero", UpdateDomainDNS, {{kInfo, "a=\"1\"\n"}, {kResolv, kOldResolv}},
     0, {{kInfo, "a=\"1\"\n"}, {kResolv, kOldResolv}}, nullptr, {}},
    {"domain DNS empty gives zero", UpdateDomainDNS,
     {{kInfo, "domain_dns=\"\"\n"}, {kResolv, kOldResolv}}, 0,
     {{kInfo, "domain_dns=\"\"\n"}, {kResolv, kOldResolv}}, nullptr, {}},
    // A value no server list can hold stays where the user put it.
    {"domain DNS not an address fails and is kept", UpdateDomainDNS,
     {{kInfo, "domain_dns=\"ns.example\"\na=\"1\"\n"}, {kResolv, kOldResolv}}, -1,
     {{kInfo, "domain_dns=\"ns.example\"\na=\"1\"\n"}, {kResolv, kOldResolv},
      {"/etc/resolv.conf.static", kGone}},
     "Failed to set DNS server ns.example[0x0D00", {}},
    {"domain DNS too long stays whole", UpdateDomainDNS,
     {{kInfo, "domain_dns=\"" + std::string(50, '1') + "\"\n"}, {kResolv, kOldResolv}}, -1,
     {{kInfo, "domain_dns=\"" + std::string(50, '1') + "\"\n"}, {kResolv, kOldResolv}},
     "Failed to get domain_dns in /etc/velminfo.conf.[0x0100", {}},
    {"domain DNS without settings file", UpdateDomainDNS, {{kResolv, kOldResolv}}, -1,
     {{kInfo, kGone}, {kResolv, kOldResolv}}, "Failed to get domain_dns", {}},
};

const std::string kNetwork = "/etc/sysconfig/network";

// A refused name must leave the old /etc/hostname standing and must not reach the host name
// program, which the empty call list checks.
StepCase BadName(const char *name, const std::string &network, const char *logLine)
{
    return {name, UpdateHostname, {{kNetwork, network}, {"/etc/hostname", "old\n"}}, -1,
            {{"/etc/hostname", "old\n"}}, logLine, {}};
}

// The name stands in quotes in the settings file, so a blank or a semicolon belongs to it. It has
// to arrive unchanged in two places: as the line in /etc/hostname and as the argument in the
// recorded call.
StepCase GoodName(const char *name, const std::string &host)
{
    return {name, UpdateHostname, {{kNetwork, "HOSTNAME=\"" + host + "\"\n"}}, 0,
            {{"/etc/hostname", host + "\n"}}, nullptr, {{kHostname, {host}}}};
}

// The bad names are those that cannot be read (key missing, 200 characters long) and those that
// would do harm where they are used: an empty one, one starting with "-", which the host name
// program would take for an option, and one with a carriage return. The dash counts at the very
// start alone, so "a.-b" passes. The code in the log tells the read failures apart: 0x2000 for a
// missing key, 0x0100 for too long, 0x0900 for a missing file.
const StepCase kHostnameCases[] = {
    {"host name written and set", UpdateHostname,
     {{kNetwork, "NETWORKING=yes\nHOSTNAME=\"nas-01.lan\"\n"}, {"/etc/hostname", "old\n"}}, 0,
     {{"/etc/hostname", "nas-01.lan\n"}, {kNetwork, "NETWORKING=yes\nHOSTNAME=\"nas-01.lan\"\n"}},
     nullptr, {{kHostname, {"nas-01.lan"}}}},
    {"host name written without an older file", UpdateHostname, {{kNetwork, "HOSTNAME=9nas\n"}}, 0,
     {{"/etc/hostname", "9nas\n"}}, nullptr, {{kHostname, {"9nas"}}}},
    BadName("host name missing", "NETWORKING=yes\n",
            "failed to get HOSTNAME from /etc/sysconfig/network[0x2000"),
    BadName("host name too long", "HOSTNAME=" + std::string(200, 'a') + "\n",
            "failed to get HOSTNAME from /etc/sysconfig/network[0x0100"),
    BadName("host name empty", "HOSTNAME=\"\"\n", "is not a host name"),
    BadName("host name like an option", "HOSTNAME=\"-F/etc/shadow\"\n", "is not a host name"),
    BadName("host name with a carriage return", "HOSTNAME=\"nas\rx\"\n", "is not a host name"),
    // Whatever cannot add a line is the user's name, written as it stands.
    GoodName("host name with an underscore", "my_nas"),
    GoodName("host name with a label like an option", "a.-b"),
    GoodName("host name with an empty label", "a..b"),
    GoodName("host name ending in a dot", "a."),
    GoodName("host name with a shell character", "a;reboot"),
    GoodName("host name with a slash", "../../etc"),
    GoodName("host name with a blank", "a b"),
    GoodName("host name with a high byte", "n\xc3\xa4s"),
    {"host name without network settings", UpdateHostname, {{"/etc/hostname", "old\n"}}, -1,
     {{"/etc/hostname", "old\n"}}, "failed to get HOSTNAME from /etc/sysconfig/network[0x0900",
     {}},
};

// GoogleTest finds this by the argument's type and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

// Repeated lines are kept, so a line written twice where one is expected still shows as a
// difference.
std::vector<std::string> SortedLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The line end stays part of its line: "a\nb" gives "a\n" and "b". A file that lost its
        // last line end therefore does not compare equal.
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A sandboxed appliance with the zone files, the real cp, diff and mkdir and the fakes.
class StepRoot {
public:
    // Sets up what the steps need before a case adds its own files. The fakes go in for every
    // recorded program, so a call that a case did not expect is written down and fails the test.
    StepRoot()
    {
        sb.Mkdir("/tmp/lock");
        sb.Mkdir("/dev");
        // Leads to the machine's real device; the folder has to be made first or the link has
        // nowhere to stand.
        EXPECT_EQ(symlink("/dev/null", sb.Path("/dev/null").c_str()), 0);
        sb.Mkdir("/simkernel");
        sb.Mkdir("/etc/sysconfig");
        sb.LinkTool("/bin/cp", "cp");
        sb.LinkTool("/bin/mkdir", "mkdir");
        sb.LinkTool("/usr/bin/diff", "diff");
        sb.Write(std::string(kZoneDir) + "Europe/Berlin", kBerlinRules);
        // Lists Berlin as the one zone known here, which is why the case with Mars/Base must fail.
        sb.Write(std::string(kZoneDir) + "tzlist", "Europe/Berlin=" + kBerlinRule + "\n");
        // The process listing as the board's ps prints it: init alone runs.
        velmtest::PsInstall(sb);
        velmtest::PsLines(sb, "    1 root     /sbin/init\n");
        for (const char *prog : kRecorded)
            fakes.Install(prog);
        // This reset and the clock below act on the whole process and not on this sandbox, so the
        // destructor undoes them before the next case runs.
        VLIBCConfSupportReset();
        // A fixed moment, 14 November 2023 in UTC, so that the zone offset a step works out does
        // not change with the season the tests run in.
        PLATClockVirtual(1700000000);
    }
    ~StepRoot()
    {
        PLATClockReal();
        VLIBCConfSupportReset();
    }
    // A path below a file's name, such as /etc/ntp.conf/x, turns that name into a folder; some
    // cases use this to put a folder where a file is expected.
    void Put(const Files &files) const
    {
        for (const auto &[path, content] : files)
            sb.Write(path, content);
    }
    // Checks each listed file in one of three ways: absent for kGone, same lines in whatever order
    // behind the kAnyOrder marker, else byte for byte.
    void Expect(const Files &files) const
    {
        for (const auto &[path, content] : files) {
            if (content == kGone)
                EXPECT_FALSE(sb.Exists(path)) << path;
            else if (content.starts_with(kAnyOrder))
                EXPECT_EQ(SortedLines(sb.Read(path)),
                          SortedLines(content.substr(strlen(kAnyOrder))))
                    << path;
            else
                EXPECT_EQ(sb.Read(path), content) << path;
        }
    }
    // Goes through the recorded programs and not through the case's list, so a program the case
    // leaves out must have no calls at all. Number and order of the calls count too.
    void ExpectCalls(const Calls &calls) const
    {
        for (const char *prog : kRecorded) {
            auto it = calls.find(prog);
            EXPECT_EQ(fakes.CallLines(prog), it == calls.end() ? std::vector<std::string>{}
                                                               : it->second)
                << prog;
        }
    }

    velmtest::TzKeeper tz;
    velmtest::Sandbox sb;
    // Built from sb, so sb has to be declared before it; members are constructed in the order they
    // stand here and destroyed in reverse.
    velmtest::FakePrograms fakes{sb};
    velmtest::LogCapture log;
};

class TimeNetStep : public ::testing::TestWithParam<StepCase> {};

// Runs the step once on the prepared root and then checks result, files, calls and log. The whole
// log is printed with a failure, because the step's own messages tell best where it turned off.
TEST_P(TimeNetStep, LeavesTheFilesExpected)
{
    const StepCase &c = GetParam();
    StepRoot root;
    root.Put(c.before);
    EXPECT_EQ(c.step(), c.result) << root.log.All();
    root.Expect(c.after);
    root.ExpectCalls(c.calls);
    if (c.logLine) {
        EXPECT_TRUE(root.log.Contains(c.logLine)) << root.log.All();
    }
    // Whatever the case is about, a step that fails must say so in the log under the library's
    // prefix.
    if (c.result < 0) {
        EXPECT_TRUE(root.log.Contains("updater_lib:")) << root.log.All();
    }
}

// The case names are sentences with blanks, while a GoogleTest name may hold letters, digits and
// underscores alone, so they are converted.
auto CaseName = [](const auto &info) { return velmtest::CaseName(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Zone, TimeNetStep, ::testing::ValuesIn(kZoneCases), CaseName);
INSTANTIATE_TEST_SUITE_P(NtpKeys, TimeNetStep, ::testing::ValuesIn(kNtpKeyCases), CaseName);
INSTANTIATE_TEST_SUITE_P(NtpConf, TimeNetStep, ::testing::ValuesIn(kNtpConfCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Wireless, TimeNetStep, ::testing::ValuesIn(kWirelessCases), CaseName);
INSTANTIATE_TEST_SUITE_P(GuestNet, TimeNetStep, ::testing::ValuesIn(kGuestCases), CaseName);
INSTANTIATE_TEST_SUITE_P(DomainDns, TimeNetStep, ::testing::ValuesIn(kDnsCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Hostname, TimeNetStep, ::testing::ValuesIn(kHostnameCases), CaseName);

// The new name servers reach the DDNS daemon when the listing shows it running: the process
// of its pid file gets SIGHUP. Not listed, it is left alone; neither road logs a failure.
TEST(TimeNetSteps, DomainDnsReloadsTheDdnsDaemonOnlyWhenItRuns)
{
    // Both rounds have a live process and a pid file naming it; the process listing is the one
    // thing that differs, so it alone must decide about the signal.
    for (bool listed : {false, true}) {
        StepRoot root;
        root.Put({{kInfo, kDnsInfo}, {kResolv, kOldResolv}});
        pid_t daemon = fork();
        ASSERT_GE(daemon, 0);
        // The child plays the daemon. It must not leave this block, or it would go on to run the
        // rest of the test a second time.
        if (daemon == 0) {
            // A daemon ends at SIGHUP whatever its starter ignored (a run under nohup).
            signal(SIGHUP, SIG_DFL);
            // Ends the child by itself after 20 seconds should the test stop before it gets to end
            // it.
            alarm(20);
            for (;;)
                pause();
        }
        root.sb.Write("/var/run/ddnsd.pid", std::to_string(daemon) + "\n");
        // Replaces the listing that StepRoot set up by one that also shows the child under the
        // daemon's command line.
        if (listed)
            velmtest::PsLines(root.sb, "    1 root     /sbin/init\n " + std::to_string(daemon) +
                                           " root     /usr/velm/sbin/ddnsd -c /etc/ddns.conf\n");
        EXPECT_EQ(UpdateDomainDNS(), 0) << root.log.All();
        EXPECT_FALSE(root.log.Contains("Failed to do action")) << root.log.All();
        // The daemon ends by the reload's SIGHUP, or is ended here when none came.
        int status = 0;
        pid_t done = 0;
        // With WNOHANG, waitpid gives 0 while the child still runs. The wait is up to 500 times 10
        // ms, 5 seconds, when a signal is expected, but 0.3 seconds when none should come, since
        // that round has to sit the time out.
        for (int i = 0; i < (listed ? 500 : 30) && (done = waitpid(daemon, &status, WNOHANG)) == 0; i++)
            usleep(10000);
        // Still running means no signal came. The child is killed and then waited for, so that it
        // does not stay behind as a zombie, and its status now shows SIGKILL.
        if (done == 0) {
            kill(daemon, SIGKILL);
            waitpid(daemon, &status, 0);
        }
        // The signal number has a meaning only for a process ended by a signal, hence the first
        // test. The comparison covers both rounds: SIGHUP when listed, anything else when not.
        EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP, listed)
            << (listed ? "listed" : "not listed") << ", status " << status;
    }
}

// Three runs on one root: without syslog-ng, with it, and with an initctl that cannot be run. The
// reload is expected in the second alone, and the host name is set in all three.
TEST(TimeNetSteps, HostnameReloadsTheLoggerOnlyWhenBothAreThere)
{
    StepRoot root;
    root.Put({{kNetwork, "HOSTNAME=nas\n"}});
    EXPECT_EQ(UpdateHostname(), 0) << root.log.All();
    root.ExpectCalls({{kHostname, {"nas"}}});

    // The recorded calls add up over the runs, so they are cleared before each new one.
    root.fakes.ClearCalls(kHostname);
    root.sb.Write("/usr/sbin/syslog-ng", "#!/bin/sh\n", 0755);
    EXPECT_EQ(UpdateHostname(), 0) << root.log.All();
    root.ExpectCalls({{kHostname, {"nas"}}, {kInitctl, {"reload syslog-ng"}}});

    root.fakes.ClearCalls(kHostname);
    root.fakes.ClearCalls(kInitctl);
    // The file is still there but has no execute bit left, which stops even the superuser from
    // running it. The step has to leave the reload out and still give 0.
    chmod(root.sb.Path(kInitctl).c_str(), 0644);
    EXPECT_EQ(UpdateHostname(), 0) << root.log.All();
    root.ExpectCalls({{kHostname, {"nas"}}});
}

TEST(TimeNetSteps, HostnameProgramFailingGivesMinusOne)
{
    StepRoot root;
    root.Put({{kNetwork, "HOSTNAME=nas\n"}, {"/usr/sbin/syslog-ng", ""}});
    // Puts a failing fake in place of the one StepRoot installed, whatever arguments it is called
    // with.
    root.fakes.Install(kHostname, {{"*", "", 1, ""}});
    EXPECT_EQ(UpdateHostname(), -1);
    EXPECT_TRUE(root.log.Contains("failed to exec /bin/hostname nas[")) << root.log.All();
    // The file holds the name the next start-up takes; only the running name failed.
    EXPECT_EQ(root.sb.Read("/etc/hostname"), "nas\n");
    // The name was tried once, and no reload of the logger followed the failure.
    root.ExpectCalls({{kHostname, {"nas"}}});
}

TEST(TimeNetSteps, HostnameProgramMissingGivesMinusOne)
{
    StepRoot root;
    root.Put({{kNetwork, "HOSTNAME=nas\n"}});
    // Takes away the fake that StepRoot installed, so the program cannot even be started. The log
    // then carries the code 0x2A00.
    unlink(root.sb.Path(kHostname).c_str());
    EXPECT_EQ(UpdateHostname(), -1);
    EXPECT_TRUE(root.log.Contains("failed to exec /bin/hostname nas[0x2A00")) << root.log.All();
}

// A step that replaces a file by a new one has to carry the old owner and mode over, or a private
// file would become readable by others after an update.
TEST(TimeNetSteps, RewrittenFilesKeepOwnerAndMode)
{
    StepRoot root;
    root.Put({{kNtp, "server a\n"}, {"/etc/hostname", "old\n"}, {kNetwork, "HOSTNAME=nas\n"}});
    chmod(root.sb.Path(kNtp).c_str(), 0600);
    chmod(root.sb.Path("/etc/hostname").c_str(), 0640);
    // Giving a file to another owner takes superuser rights. The ids are unlike those of the test
    // process, so a lost owner shows.
    ASSERT_EQ(chown(root.sb.Path(kNtp).c_str(), 123, 456), 0);
    EXPECT_EQ(UpdateNtpConf(), 0);
    EXPECT_EQ(UpdateHostname(), 0);
    struct stat st;
    ASSERT_EQ(stat(root.sb.Path(kNtp).c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 123u);
    EXPECT_EQ(st.st_gid, 456u);
    ASSERT_EQ(stat(root.sb.Path("/etc/hostname").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    for (const std::string &name : root.sb.List("/etc"))
        EXPECT_EQ(name.find(".XXX"), std::string::npos) << name;
}

// On a full /etc every writing step fails without changing a byte of its files.
TEST(TimeNetSteps, FullFileSystemLeavesTheFilesAsTheyWere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    StepRoot root;
    bool mounted = false;
    // Mounted before any file is put there, because a mount hides what the folder held until then,
    // such as the sysconfig folder made by StepRoot.
    ASSERT_TRUE(velmtest::MountSizedTmpfs(root.sb.Path("/etc"), 64, &mounted));
    // Gives each step below real work, so that it cannot succeed simply by having nothing to
    // change.
    const Files before = {
        {kInfo, "run_ntpdate=\"yes\"\nrun_ntpd=\"no\"\ndomain_dns=\"10.0.0.53\"\n"
                "dns_mode=\"auto\"\n"},
        {kNtp, kFullNtp},
        {kPool, "server p\n"},
        {kResolv, kOldResolv},
        {"/etc/hostname", "old\n"},
        {kNetwork, "HOSTNAME=nas\n"},
        {kCrontab, kCron}};
    root.Put(before);
    std::string filler = root.sb.Path("/etc/filler");
    FILE *fp = fopen(filler.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::string block(4096, 'f');
    // Writes blocks until no more fit. The flush after each one is needed because fwrite alone may
    // just fill a buffer in memory and report success on a disk that is already full.
    while (fwrite(block.data(), 1, block.size(), fp) == block.size() && fflush(fp) == 0) {
    }
    fclose(fp);
    struct Run {
        int (*step)(void);
        int result;
        const char *logLine;
    };
    // UpdateNtpConf stands here twice because one run of it should log two failures, for ntp.conf
    // and for the crontab, and each entry looks for one line.
    const Run runs[] = {
        {UpdateNtpToNtpd, -1, "Failed to add run_ntpd in /etc/velminfo.conf.["},
        {UpdateNtpClientServer, -1, "Failed to add run_ntp_client in /etc/velminfo.conf. ["},
        {UpdateDomainDNS, -1, "Failed to set DNS server 10.0.0.53["},
        {UpdateNtpConf, -1, "Failed to remove includefile /etc/ntp.conf.pool"},
        {UpdateNtpConf, -1, "Failed to remove /usr/sbin/ntpdate from /etc/crontab["},
        {UpdateHostname, -1, "failed to write /etc/hostname ["},
    };
    for (const Run &run : runs) {
        // Without this a message of an earlier step could satisfy the checks for this one.
        root.log.Clear();
        EXPECT_EQ(run.step(), run.result) << root.log.All();
        EXPECT_TRUE(root.log.Contains(run.logLine)) << root.log.All();
        EXPECT_TRUE(root.log.Contains("updater_lib:")) << root.log.All();
        // Checked after each step and not once at the end: it names the step that changed
        // something, and it makes sure the next one starts from the same files.
        root.Expect(before);
    }
    // No step got as far as telling a program about its change: the relay and the host name
    // program were not called.
    root.ExpectCalls({});
    // Done before root goes out of scope; MNT_DETACH takes the mount out of the tree even if
    // something still holds it.
    umount2(root.sb.Path("/etc").c_str(), MNT_DETACH);
}

// The guest network's step stopped before each change it makes (a kill), and then with the
// power lost there: each of its files holds its old content or its new one, never one on
// the way, such as an instance set up disabled standing enabled.
TEST(GuestNetCut, EachFileEndsOldOrNew)
{
    // The order matters: state() returns contents in this order, and the check of the finished run
    // reads the info file at index 0.
    const std::string files[] = {kGuestInfo, kGuestConf, kIfcfg + "gbr"};
    const struct {
        const char *what;
        const char *info;    // the info file before (nullptr: none)
        const char *enable;  // "enable" it ends with
    } cases[] = {
        {"no instance yet", nullptr, "no"},
        {"an instance off", "enable=\"no\"\n", "no"},
        {"an instance on", "enable=\"yes\"\n", "yes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A plain sandbox is enough here, as the step runs in a process of its own, which is told
        // its root through VELM_ROOT and can be stopped without ending the test.
        velmtest::Sandbox box;
        box.LinkTool("/bin/mkdir", "mkdir");
        box.Mkdir("/tmp");  // the DHCP server files' lock folder lies below it
        velmtest::PowerCut power(box.Path("/.powercut"), {});
        // Brings the sandbox back to the start of the case, so that each stop is tried from the
        // same files. Removing a file that is not there is fine; the error code just keeps remove
        // from throwing. Forget comes last, once the starting files stand.
        auto reset = [&] {
            std::error_code ec;
            for (const std::string &f : files)
                std::filesystem::remove(box.Path(f), ec);
            box.Write(kDefaults, kWifi);
            box.Write(kIfcfg + "lbr0", Lbr0("192.168.1.5", "255.255.255.0"));
            if (c.info)
                box.Write(kGuestInfo, c.info);
            power.Forget();
        };
        // Gives an absent file a text of its own, so that "was not there" can be compared like a
        // content, both before and after.
        auto state = [&] {
            std::vector<std::string> held;
            for (const std::string &f : files)
                held.push_back(box.Exists(f) ? box.Read(f) : std::string(kGone));
            return held;
        };
        auto run = [&](const std::vector<std::string> &env) {
            std::vector<std::string> all = env;
            all.push_back("VELM_ROOT=" + box.Root());
            return velmtest::RunWithEnv({VELM_RUN_ROAD, "0", "guest-net"}, all);
        };
        // First a run without a stop. It gives the two states a file may hold later and the number
        // of changes at which the step can be stopped.
        reset();
        const std::vector<std::string> before = state();
        ASSERT_EQ(run(power.Env()), 0);
        const std::vector<std::string> after = state();
        const size_t steps = power.Steps();
        // Guards the loop below: had no changes been counted, it would run zero times and pass
        // without having tested anything.
        ASSERT_GT(steps, 3u);
        EXPECT_EQ(after[0], std::string("enable=\"") + c.enable + "\"\n");
        std::string broken;
        // Stops are counted from 1, and each falls before the change of that number, so at n = 1
        // nothing has been changed yet.
        for (size_t n = 1; n <= steps; ++n) {
            reset();
            // The exit status is not looked at, as a run stopped half way is not expected to
            // succeed.
            run(power.EnvStoppingAt(n));
            for (const char *view : {"killed", "power lost"}) {
                // True in the second round alone. The files are thus judged first as the kill left
                // them, and then once more after Cut has taken away what a power loss would.
                if (view[0] == 'p')
                    power.Cut();
                const std::vector<std::string> held = state();
                for (size_t i = 0; i < held.size(); ++i) {
                    // Files are judged one by one: an old info file beside a new bridge file is
                    // allowed, a half-written one is not. Findings are gathered instead of failing
                    // at once, so that a single run of the test lists all the bad stops.
                    if (held[i] != before[i] && held[i] != after[i])
                        broken += "\n  " + std::string(view) + " before step " + std::to_string(n) +
                                  ": " + files[i] + " holds " + held[i];
                }
            }
        }
        EXPECT_EQ(broken, "");
    }
}

}  // namespace
