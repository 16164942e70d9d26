// The sweep of the conversion steps over damaged old files: each step is fed the file it
// converts missing, empty, cut mid-line, with CRLF line ends, with a NUL byte, with a
// 100 KB line, with every key and section twice, as a folder and as a link. Whatever it
// makes of them, a line it has no business with (the sentinel) stays, a link's target
// keeps its bytes and a folder stays a folder. Then each step meets a file system that is
// full: it changes no byte and, when it had something to change, does not report success.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../../services/support/tz_keeper.hpp"
#include "case_name.hpp"
#include "fakes.hpp"
#include "ps_fake.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "sized_mount.hpp"
#include "steps_fixture.hpp"
#include "updt/steps.h"
#include "velm/sched.h"
#include "vlib/velminfo.h"

namespace {

namespace fs = std::filesystem;
using Files = velmtest::StepFiles;

const char kInfo[] = "/etc/velminfo.conf";
const char kDefaults[] = "/etc.defaults/velminfo.conf";
const char kCrontab[] = "/etc/crontab";
const char kDdns[] = "/etc/ddns.conf";
const char kSms[] = "/usr/velm/etc/velmsms.conf";
const char kSmb[] = "/usr/velm/etc/smb.conf";
const char kLocalBkp[] = "/etc/velmlocalbkp.conf";
const std::string kIfcfg = "/etc/sysconfig/network-scripts/ifcfg-";

// Lines no step has business with, one per kind of file.
const std::string kKvKeep = "keep_me=\"1\"\n";
const std::string kSectKeep = "[keep]\n\tkeep_me=1\n";
// In files whose every section is a task of the step: the lines before the first section.
const std::string kTopKeep = "# kept as it is\n";
const std::string kCronKeep = "0\t1\t*\t*\t*\troot\t/usr/bin/keep --me\n";
const std::string kNtpKeep = "restrict default nomodify\n";

struct SweepStep {
    const char *name;
    int (*step)(void);
    const char *file;    // the old file each form damages
    std::string good;    // its content in good form: the sentinel first
    std::string keep;    // the sentinel
    Files others;        // the other files the step reads, in good form
    bool folderIsNothing;  // a folder at the file leaves nothing to do (0 allowed)
    bool needsRoom = true;  // its change takes room (emptying a file takes none)
};

const SweepStep kSteps[] = {
    {"configured", MigrateSetConfigureToNo, kInfo, kKvKeep + "configured=\"yes\"\n", kKvKeep, {},
     false},
    {"max lan port", MigrateCheckInfoMaxLanPort, kInfo, kKvKeep + "maxlanport=\"1\"\n", kKvKeep,
     {{kDefaults, "maxlanport=\"4\"\n"}}, false},
    {"domain defaults", MigrateCheckDomainConf, kDefaults, kKvKeep + "supportdomain=\"no\"\n",
     kKvKeep, {{kInfo, "enableduserhome=\"yes\"\n"}}, false},
    {"wireless defaults", MigrateRemoveWirelessConf, kDefaults,
     kKvKeep + "support_pci_wifi=\"yes\"\n", kKvKeep, {}, false},
    {"wireless bridge key", MigrateRemoveWirelessConf, "/etc/sysconfig/network-scripts/ifcfg-eth0",
     kKvKeep + "DEVICE=eth0\nBRIDGE=lbr0\n", kKvKeep, {{kDefaults, "support_pci_wifi=\"no\"\n"}},
     true},
    {"deep sleep", MigrateCheckDeepSleep, kInfo,
     kKvKeep + "sata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"5\"\n", kKvKeep,
     {{kDefaults, "unique=\"x\"\n"}}, false},
    // Emptied by design: only a link's target and a folder are checked.
    {"package status", MigrateTruncateDpkgStatus, "/var/lib/dpkg/status", "Package: x\n", "", {},
     false, false},
    {"max protocol", MigrateRemoveSmbMaxProtocol, kSmb,
     kSectKeep + "[global]\n\tmax protocol=SMB2\n\tworkgroup=W\n", kSectKeep,
     {{"/usr/velm/etc.defaults/smb.conf", "[global]\n\tworkgroup=W\n"}}, false},
    {"crond", UpdateCrondConf, kCrontab, kCronKeep + "0\t3\t*\t*\t*\troot\tvacuumdb -a\n", kCronKeep,
     {}, false},
    {"zone", UpdateZoneInfo, kInfo, kKvKeep + "timezone=\"Etc/GMT-8\"\n", kKvKeep, {}, false},
    {"backup folders", UpdateBkpSharesToFolders, kLocalBkp,
     kTopKeep + "[Daily]\n\tbkp_shares=\"photo,music\"\n", kTopKeep, {}, false},
    {"event password", UpdateEventPassCrypt, kInfo, kKvKeep + "eventpass=\"secret\"\n", kKvKeep,
     {}, false},
    {"smb passwd", UpdateSmbPasswd, "/usr/velm/etc/private/smbpasswd",
     "keep:1024:x:y:[U]:LCT-0:\nnobody:99:x:y:[U]:LCT-0:\n", "keep:1024:x:y:[U]:LCT-0:\n", {},
     false},
    {"sms password", UpdateSMSPassReEncrypt, kSms, kSectKeep + "[velmsms]\n\tpasswd=\"cGFzcw==\"\n",
     kSectKeep, {}, false},
    {"ntpdate key", UpdateNtpToNtpd, kInfo, kKvKeep + "run_ntpdate=\"yes\"\n", kKvKeep, {}, false},
    {"snmpd", UpdateSnmpdConf, "/usr/velm/etc/snmpd.conf", "syslocation here\nsyscontact me\n",
     "syslocation here\n", {{kInfo, "runsnmpd=\"yes\"\n"}}, false},
    {"ntpd key", UpdateNtpClientServer, kInfo, kKvKeep + "run_ntpd=\"yes\"\n", kKvKeep, {}, false},
    {"domain dns", UpdateDomainDNS, kInfo, kKvKeep + "domain_dns=\"10.0.0.53\"\n", kKvKeep,
     {{"/etc/resolv.conf", "nameserver\t1.1.1.1\n"}}, false},
    {"ddns heartbeat", UpdateDDNSHeartbeat, kDdns, kSectKeep + "[Velmaris]\n\tuser=a\n", kSectKeep,
     {}, false},
    {"ntp conf", UpdateNtpConf, "/etc/ntp.conf", kNtpKeep + "server a\nserver b prefer\ndriftfile x\n",
     kNtpKeep, {}, true},
    {"smart crontab", UpdateSmartTasksToSched, kCrontab,
     kCronKeep + "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sda\n", kCronKeep,
     {{"/usr/velm/etc/smarttasks.info", "sda\tquick\t7f\t3:30\n"}}, false},
    {"guest lbr0", UpdateGuestNetConf, "/etc/sysconfig/network-scripts/ifcfg-lbr0",
     kKvKeep + "IPADDR=192.168.1.5\nNETMASK=255.255.255.0\n", kKvKeep,
     {{kDefaults, "support_pci_wifi=\"yes\"\n"}}, true},
    {"nsswitch", UpdateNsswitchConf, kInfo, kKvKeep + "ldapbinded=\"no\"\ndomainjoined=\"no\"\n",
     kKvKeep, {}, false},
    {"poweroff", UpdatePoweroffTask, kCrontab, kCronKeep + "0\t1\t*\t*\t1,3\troot\t/sbin/poweroff\n",
     kCronKeep, {}, false},
    {"backup schedules", UpdateBkpSchedToSched, kLocalBkp, kTopKeep + "[Daily]\n\tdest=\"usb\"\n",
     kTopKeep, {{kCrontab, "0\t2\t*\t*\t1,3\troot\t/usr/velm/bin/velmlocalbkp -a \"Daily\"\n"}},
     false},
    {"backup crontab", UpdateBkpSchedToSched, kCrontab,
     kCronKeep + "0\t2\t*\t*\t1,3\troot\t/usr/velm/bin/velmlocalbkp -a \"Daily\"\n", kCronKeep,
     {{kLocalBkp, "[Daily]\n\tdest=\"usb\"\n"}}, false},
    {"host name", UpdateHostname, "/etc/sysconfig/network", kKvKeep + "HOSTNAME=nas\n", kKvKeep,
     {}, false},
    {"auto update", UpdateAutoUpdateTask, kCrontab,
     kCronKeep + "0\t4\t*\t*\t0\troot\t/usr/velm/bin/autoupdate.php --run\n", kCronKeep, {},
     false},
    {"dnspod", UpdateDDNSConfDNSPod, kDdns, kSectKeep + "[DNSPod.com]\n\tuser=a\n", kSectKeep, {},
     false},
    {"sms provider", UpdateSMSProvider, kSms,
     kSectKeep + "[velmsms]\n\tserver=\"Orange\"\n\tuser=\"u\"\n[Orange]\n\turl=\"x\"\n", kSectKeep,
     {}, false},
    {"disk warning", UpdateDiskWarningPercent, kInfo,
     kKvKeep + "usb_disk_warning_percent=\"1\"\nsdcard_warning_percent=\"2\"\n"
               "esata_disk_warning_percent=\"3\"\nusb_partition_warning_percent=\"4\"\n"
               "sdcard_partition_warning_percent=\"5\"\nesata_partition_warning_percent=\"6\"\n",
     kKvKeep, {}, false},
    {"openvpn", UpdateOpenVPNClientConf, "/usr/velm/etc/velmvpnclient/openvpn/ovpn_a.conf",
     kKvKeep + "plugin=old\n", kKvKeep, {}, true},
    {"nfs v4", UpdateNfsV4Enable, "/etc/nfs/velm_nfs_conf", kKvKeep + "nfs_enable=\"yes\"\n", kKvKeep,
     {}, true},
    {"ddns passwords", UpdateDDNSPassEncrypt, kDdns, kSectKeep + "[a]\n\tpasswd=pw\n", kSectKeep, {},
     false},
};

void PrintTo(const SweepStep &s, std::ostream *os) { *os << s.name; }

std::string Crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

enum class Form { Missing, Empty, Cut, Crlf, Nul, LongLine, Twice, Folder, Link };

struct FormCase {
    const char *name;
    Form form;
};

const FormCase kForms[] = {{"missing", Form::Missing}, {"empty", Form::Empty},
                           {"cut", Form::Cut},         {"crlf", Form::Crlf},
                           {"nul", Form::Nul},         {"long line", Form::LongLine},
                           {"twice", Form::Twice},     {"folder", Form::Folder},
                           {"link", Form::Link}};

// A sandboxed appliance with the tools and fakes the steps run.
class StepBox {
public:
    StepBox()
    {
        PLATClockVirtual(1700000000);
        VLIBCConfSupportReset();
    }
    ~StepBox()
    {
        PLATClockReal();
        VLIBCConfSupportReset();
    }
    void Furnish()
    {
        for (const char *dir : {"/tmp/lock", "/var/run", "/usr/velm/etc", "/etc/sysconfig",
                                "/simkernel", "/dev"})
            sb.Mkdir(dir);
        EXPECT_EQ(symlink("/dev/null", sb.Path("/dev/null").c_str()), 0);
        sb.LinkTool("/bin/cp", "cp");
        sb.LinkTool("/bin/mkdir", "mkdir");
        sb.LinkTool("/usr/bin/diff", "diff");
        sb.Write("/usr/share/zoneinfo/Timezone/Etc/GMT-8",
                 velmtest::ReadHostFile("/usr/share/zoneinfo/Etc/GMT-8"));
        sb.Write("/usr/share/zoneinfo/Timezone/tzlist", "Etc/GMT-8=<+08>-8\n");
        sb.Write(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n", 0755);
        fakes.Install("/bin/hostname");
        // The process listing as the board's ps prints it: init alone runs.
        velmtest::PsInstall(sb);
        velmtest::PsLines(sb, "    1 root     /sbin/init\n");
        fakes.Install("/usr/velm/etc/rc.d/S13velmrelayd.sh");
    }
    void Put(const Files &files) const
    {
        for (const auto &[path, content] : files)
            sb.Write(path, content);
    }
    // Every file and link under the root, with its content or target; lock files left out
    // (an empty folder made on the way holds no setting).
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> out;
        for (auto it = fs::recursive_directory_iterator(sb.Root());
             it != fs::recursive_directory_iterator(); ++it) {
            std::string rel = it->path().string().substr(sb.Root().size());
            if (rel.rfind("/tmp/lock", 0) == 0 || rel == "/filler")
                continue;
            if (it->is_symlink())
                out[rel] = "-> " + fs::read_symlink(it->path()).string();
            else if (it->is_regular_file())
                out[rel] = velmtest::ReadHostFile(it->path().string());
        }
        return out;
    }

    velmtest::TzKeeper tz;
    velmtest::Sandbox sb;
    velmtest::FakePrograms fakes{sb};
    velmtest::LogCapture log;
};

// The content of the file in a form, and the sentinel as it must still stand there.
std::pair<std::string, std::string> Damaged(const SweepStep &s, Form form)
{
    const std::string rest = s.good.substr(s.keep.size());
    switch (form) {
    case Form::Cut:
        return {s.good.substr(0, s.good.size() - 3), s.keep};
    case Form::Crlf:
        return {Crlf(s.good), Crlf(s.keep)};
    case Form::Nul:
        return {s.keep + std::string("x\0y=1\n", 6) + rest, s.keep};
    case Form::LongLine:
        return {s.keep + std::string(100 * 1024, 'a') + "\n" + rest, s.keep};
    case Form::Twice:
        return {s.good + s.good, s.keep};
    default:
        return {s.good, s.keep};
    }
}

void PrintTo(const FormCase &f, std::ostream *os) { *os << f.name; }

class StepSweep : public ::testing::TestWithParam<std::tuple<SweepStep, FormCase>> {};

TEST_P(StepSweep, KeepsWhatItHasNoBusinessWith)
{
    const SweepStep &s = std::get<0>(GetParam());
    const Form form = std::get<1>(GetParam()).form;
    StepBox box;
    box.Furnish();
    box.Put(s.others);
    auto [content, keep] = Damaged(s, form);
    const std::string target = std::string(s.file) + ".target";
    if (form == Form::Folder) {
        box.sb.Write(std::string(s.file) + "/inner", s.good);
    } else if (form == Form::Link) {
        box.sb.Write(target, s.good);
        ASSERT_EQ(symlink(fs::path(target).filename().c_str(), box.sb.Path(s.file).c_str()), 0);
    } else if (form == Form::Empty) {
        box.sb.Write(s.file, "");
    } else if (form != Form::Missing) {
        box.sb.Write(s.file, content);
    }
    const int rc = s.step();
    EXPECT_TRUE(rc == 0 || rc == -1) << rc;
    const std::string path = box.sb.Path(s.file);
    if (form == Form::Folder) {
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_EQ(box.sb.Read(std::string(s.file) + "/inner"), s.good);
        if (!s.folderIsNothing)
            EXPECT_EQ(rc, -1) << "a folder where the file stands is no file to convert\n"
                              << box.log.All();
        return;
    }
    if (form == Form::Link) {
        EXPECT_EQ(box.sb.Read(target), s.good) << "written through the link";
        EXPECT_TRUE(fs::is_symlink(path) || fs::is_regular_file(path));
    }
    if (form == Form::Missing || form == Form::Empty || !fs::is_regular_file(path))
        return;
    EXPECT_NE(box.sb.Read(s.file).find(keep), std::string::npos)
        << "a line the step has no business with went:\n"
        << box.sb.Read(s.file) << box.log.All();
}

INSTANTIATE_TEST_SUITE_P(Steps, StepSweep,
                         ::testing::Combine(::testing::ValuesIn(kSteps), ::testing::ValuesIn(kForms)),
                         [](const auto &info) {
                             return velmtest::CaseName(std::string(std::get<0>(info.param).name) +
                                                       " " + std::get<1>(info.param).name);
                         });

class StepOnAFullDisk : public ::testing::TestWithParam<SweepStep> {};

// On a full file system a step changes no byte; when it had something to change (as it
// does on a disk with room), it says it failed.
TEST_P(StepOnAFullDisk, ChangesNothingAndDoesNotReportSuccess)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    const SweepStep &s = GetParam();
    bool changes = false;
    {
        StepBox roomy;
        roomy.Furnish();
        roomy.Put(s.others);
        roomy.sb.Write(s.file, s.good);
        auto before = roomy.Snapshot();
        s.step();
        changes = roomy.Snapshot() != before;
    }
    StepBox box;
    struct Unmount {
        std::string dir;
        bool on = false;
        ~Unmount()
        {
            if (on)
                umount2(dir.c_str(), MNT_DETACH);
        }
    } unmount{box.sb.Root()};
    ASSERT_TRUE(velmtest::MountSizedTmpfs(box.sb.Root(), 256, &unmount.on));
    box.Furnish();
    box.Put(s.others);
    box.sb.Write(s.file, s.good);
    velmtest::FillFileSystem(box.sb.Path("/filler"));
    auto before = box.Snapshot();
    const int rc = s.step();
    EXPECT_EQ(box.Snapshot(), before) << box.log.All();
    if (changes)
        EXPECT_EQ(rc, -1) << box.log.All();
}

std::vector<SweepStep> NeedingRoom()
{
    std::vector<SweepStep> out;
    for (const SweepStep &s : kSteps)
        if (s.needsRoom)
            out.push_back(s);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Steps, StepOnAFullDisk, ::testing::ValuesIn(NeedingRoom()),
                         [](const auto &info) { return velmtest::CaseName(info.param.name); });

}  // namespace
