// The whole update on the demo's appliance (scripts/sandbox_appliance.sh, with the
// configuration of scripts/sandbox_config.sh): an installed 4.0 (build 3700) updated to
// 4.1. Every conversion step its build reaches finds the old form it converts; each runs
// without an error and leaves the files in their new form. The demo's report
// (scripts/sandbox_report.sh) says so too, and after a failed flash write it says that no
// step ran and that the configuration is as it was.
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../services/support/tz_keeper.hpp"
#include "main_e2e_run.hpp"
#include "conversion_sweep.hpp"
#include "sandbox.hpp"
#include "velm/eventlog.h"
#include "vlib/base64.h"
#include "vlib/kvfile.h"
#include "vlib/sectfile.h"

namespace velmtest {
namespace {

const std::string kScripts = std::string(VELM_SOURCE_DIR) + "/scripts/";
const char kPatchUpdater[] = "/volume1/upd@te/updater";

std::string Quoted(const std::string &s) { return "'" + s + "'"; }

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}


namespace fs = std::filesystem;

// The files the steps convert (the fourth field of the appliance's step list), each file of a
// folder by its own path, with their bytes; "<absent>" for a path that is not there.
FileBytes Converted(const Sandbox &box)
{
    FileBytes out;
    for (const std::string &line : Lines(box.Read("/.fake/steps"))) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 4 && std::getline(fields, field, '\t'); i++) {
        }
        std::istringstream paths(field);
        for (std::string p; paths >> p;) {
            const fs::path host = box.Path(p);
            std::error_code ec;
            if (fs::is_directory(fs::symlink_status(host, ec))) {
                for (const auto &e : fs::recursive_directory_iterator(host, ec))
                    if (e.is_regular_file())
                        out[p + "/" + fs::relative(e.path(), host).string()] =
                            box.Read(p + "/" + fs::relative(e.path(), host).string());
            } else {
                out[p] = fs::exists(fs::symlink_status(host, ec)) ? box.Read(p) : "<absent>";
            }
        }
    }
    return out;
}

// A row of the appliance's step list: threshold and name.
struct Step {
    unsigned threshold;
    std::string name;
};

class DemoAppliance : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Build(sb), 0);
        ASSERT_EQ(Sh("sh " + Quoted(kScripts + "sandbox_report.sh") + " --snapshot " +
                     Quoted(sb.Root())),
                  0);
    }
    // The appliance in box; the status of its script.
    int Build(const Sandbox &box)
    {
        // A small sample system: the archive's size does not matter to the conversion.
        return Sh("SANDBOX_DATA_KB=64 sh " + Quoted(kScripts + "sandbox_appliance.sh") + " " +
                  Quoted(box.Root()) + " " + Quoted(UpdaterBinary()));
    }
    // The configuration mode for every event, with the installed version file.
    UpdaterRun ConfigMode(const Sandbox &box, const std::vector<std::string> &env = {})
    {
        return RunUpdater(box.Root(), box.Path(kPatchUpdater),
                          {"-c", "all", "-p", box.Path("/etc.defaults/VERSION")}, false, env);
    }
    int Sh(const std::string &cmd) { return system((cmd + " >" + Quoted(sb.Path("/.sh.out")) + " 2>&1").c_str()); }
    std::string ShOutput() { return sb.Read("/.sh.out"); }
    UpdaterRun Update(const std::vector<std::string> &env = {})
    {
        UpdaterRun run = RunUpdater(sb.Root(), sb.Path(kPatchUpdater), {"-x"}, false, env);
        sb.Write("/.fake/run.log", run.syslog);
        return run;
    }
    // The report's exit status; its text in ShOutput.
    int Report(int status)
    {
        return Sh("sh " + Quoted(kScripts + "sandbox_report.sh") + " " + Quoted(sb.Root()) + " " +
                  Quoted(sb.Path("/.fake/run.log")) + " " + std::to_string(status));
    }
    std::vector<Step> Steps()
    {
        std::vector<Step> out;
        for (const std::string &line : Lines(sb.Read("/.fake/steps"))) {
            size_t tab = line.find('\t');
            out.push_back({(unsigned)std::stoul(line.substr(0, tab)),
                           line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1)});
        }
        return out;
    }
    std::string Key(const char *abs, const char *key)
    {
        char value[4096] = "";
        if (VLIBCFileGetKeyValue(sb.Path(abs).c_str(), key, value, sizeof(value), 0) <= 0)
            return "<absent>";
        return value;
    }
    std::string SectionKey(const char *abs, const char *section, const char *key)
    {
        char value[4096] = "";
        if (VLIBCFileGetSectionValue(sb.Path(abs).c_str(), section, key, value, sizeof(value)) != 0)
            return "<absent>";
        return value;
    }
    std::string Plain(const std::string &stored)
    {
        std::vector<char> plain(stored.size() + 8);
        if (!VLIBCryptSzDecrypt(stored.c_str(), plain.data(), plain.size()))
            return "<not scrambled>";
        return plain.data();
    }
    int Mode(const char *abs)
    {
        struct stat st;
        return stat(sb.Path(abs).c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
    }

    Sandbox sb;
};

TEST_F(DemoAppliance, EveryStepOfItsVersionsRunsWithoutAnErrorAndConverts)
{
    const std::vector<Step> steps = Steps();
    ASSERT_EQ(steps.size(), 15u) << sb.Read("/.fake/steps");
    const UpdaterRun run = Update();
    ASSERT_EQ(run.status, 0) << run.output << run.syslog;

    // The conversion's log lines: the runner announces every row of a threshold, and no
    // line of the conversion is an error.
    const std::vector<std::string> log = Lines(run.syslog);
    size_t from = 0, to = log.size();
    for (size_t i = 0; i < log.size(); i++) {
        if (log[i].find("Original info before upgrade, zebversion: 3700") != std::string::npos)
            from = i;
        if (log[i].find("Congratulation!!") != std::string::npos)
            to = i;
    }
    ASSERT_GT(to, from) << run.syslog;
    std::vector<unsigned> announced;
    for (size_t i = from; i < to; i++) {
        EXPECT_NE(log[i].rfind("err ", 0), 0u) << log[i];
        size_t at = log[i].find("update config for version: ");
        if (at != std::string::npos)
            announced.push_back((unsigned)std::stoul(log[i].substr(at + 27)));
    }
    std::vector<unsigned> expected;
    for (const Step &s : steps)
        if (s.threshold != 0)
            expected.push_back(s.threshold);
    EXPECT_EQ(announced, expected);

    // Every build: the obsolete files and crontab lines, the time zone.
    EXPECT_FALSE(sb.Exists("/usr/velm/etc/manutil.conf"));
    EXPECT_FALSE(sb.Exists("/usr/velm/etc/php.ini"));
    EXPECT_EQ(sb.Read("/etc/crontab"), "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
                                       "20\t1\t*\t*\t*\troot\t/usr/velm/bin/velmlogrotate\n"
                                       "0\t4\t*\t*\t0,3\troot\t/usr/velm/sbin/velmupgrade --fetch-all\n");
    const std::string rules = ReadHostFile("/usr/share/zoneinfo/Europe/Amsterdam");
    EXPECT_EQ(sb.Read("/etc/localtime"), rules);
    const std::vector<std::string> ruleLines = Lines(rules);
    EXPECT_EQ(sb.Read("/etc/TZ"), ruleLines.back() + "\n");
    EXPECT_EQ(Lines(sb.Read("/etc/sysconfig/clock")).front(), "ZONE=Timezone/Amsterdam");
    EXPECT_EQ(Key("/etc/velminfo.conf", "timezone"), "Amsterdam");

    // 3716: the old logs as text, each event in its local time of the zone applied.
    {
        TzKeeper tz;
        setenv("TZ", ":/usr/share/zoneinfo/Europe/Amsterdam", 1);
        tzset();
        EXPECT_EQ(sb.Read("/var/log/velmlog/velmsys.log"),
                  std::string("info\t") + VELMLogTimeStrGet(1325376000) + "\tsystem:\tSystem started.\n" +
                      "warning\t" + VELMLogTimeStrGet(1325419200) + "\tsystem:\tSystem was shut down.\n" +
                      "info\t" + VELMLogTimeStrGet(1325462400) + "\tsystem:\tSystem started.\n");
        EXPECT_EQ(sb.Read("/var/log/velmlog/velmconn.log"),
                  std::string("info\t") + VELMLogTimeStrGet(1325462500) +
                      "\tconnection:\tUser [admin] signed in from [192.168.1.20] via [HTTP].\n" +
                      "info\t" + VELMLogTimeStrGet(1325466100) +
                      "\tconnection:\tUser [admin] signed out from [192.168.1.20].\n");
    }
    EXPECT_FALSE(sb.Exists("/var/log/velmsys.log"));
    EXPECT_FALSE(sb.Exists("/var/log/velmconn.log"));

    // 3738: the host name, given to the host name program and the log daemon reloaded.
    EXPECT_EQ(sb.Read("/etc/hostname"), "velm-demo\n");
    EXPECT_EQ(sb.Read("/.fake/hostname.calls"), "velm-demo\n");
    EXPECT_EQ(sb.Read("/.fake/initctl.calls"), "reload syslog-ng\n");

    // 3744 and 3798: the DNSPod account under its new name, every password scrambled.
    EXPECT_EQ(SectionKey("/etc/ddns.conf", "DNSPod.com", "provider"), "<absent>");
    EXPECT_EQ(SectionKey("/etc/ddns.conf", "DNSPod.cn", "provider"), "DNSPod.cn");
    EXPECT_EQ(SectionKey("/etc/ddns.conf", "DNSPod.cn", "hostname"), "nas.example.cn");
    EXPECT_EQ(Plain(SectionKey("/etc/ddns.conf", "DNSPod.cn", "passwd")), "dnspod-pass");
    EXPECT_EQ(Plain(SectionKey("/etc/ddns.conf", "Velmaris", "passwd")), "velmaris-pass");
    EXPECT_EQ(SectionKey("/etc/ddns.conf", "Velmaris", "enable_heartbeat"), "yes");

    // 3763: the SMS provider retired, the archived folders flagged.
    const char kSms[] = "/usr/velm/etc/velmsms.conf";
    EXPECT_EQ(SectionKey(kSms, "Orange", "url"), "<absent>");
    EXPECT_EQ(SectionKey(kSms, "velmsms", "server"), "clickatell");
    EXPECT_EQ(SectionKey(kSms, "velmsms", "sms_enable"), "no");
    EXPECT_EQ(SectionKey(kSms, "velmsms", "user"), "");
    EXPECT_EQ(SectionKey(kSms, "velmsms", "passwd"), "");
    EXPECT_EQ(SectionKey(kSms, "velmsms", "phone"), "+31600000000");
    EXPECT_NE(SectionKey(kSms, "clickatell", "url"), "<absent>");
    for (const char *flag : {"/volume1/backup/Bkp/photo/2012/.MetaUpdate",
                             "/volume1/backup/Bkp/photo/2013/summer/.MetaUpdate"})
        EXPECT_EQ(Mode(flag), 0777) << flag;
    EXPECT_FALSE(sb.Exists("/volume1/backup/Bkp/photo/.MetaUpdate")) << "a whole share";

    // 3767: the warning levels one kind on (USB the old SD card's, SD card eSATA's, eSATA USB's).
    const char kInfo[] = "/etc/velminfo.conf";
    EXPECT_EQ(Key(kInfo, "usb_disk_warning_percent"), "90");
    EXPECT_EQ(Key(kInfo, "sdcard_warning_percent"), "95");
    EXPECT_EQ(Key(kInfo, "esata_disk_warning_percent"), "85");
    EXPECT_EQ(Key(kInfo, "usb_partition_warning_percent"), "88");
    EXPECT_EQ(Key(kInfo, "sdcard_partition_warning_percent"), "92");
    EXPECT_EQ(Key(kInfo, "esata_partition_warning_percent"), "80");

    // 3768: the IPsec programs in their new places.
    EXPECT_EQ(sb.Read("/usr/sbin/ipsec"), "#!/bin/sh\necho ipsec\n");
    EXPECT_EQ(sb.Read("/usr/velm/ipsec/lib/libipsec.so.0"), "library\n");
    EXPECT_EQ(sb.Read("/usr/velm/ipsec/libexec/pluto"), "#!/bin/sh\necho pluto\n");
    for (const char *old : {"/usr/local/sbin/ipsec", "/usr/local/lib/ipsec", "/usr/local/libexec/ipsec"})
        EXPECT_FALSE(sb.Exists(old)) << old;

    // 3790: both VPN client files name the new down-root plugin; the certificate stays.
    const std::string kPlugin =
        "/lib/openvpn/openvpn-down-root.so /usr/velm/etc.defaults/velmvpnclient/scripts/ip-down";
    const std::string vpn = "/usr/velm/etc/velmvpnclient/openvpn/";
    EXPECT_EQ(Key((vpn + "ovpn_o1300000001.conf").c_str(), "plugin"), kPlugin);
    EXPECT_EQ(Key((vpn + "ovpn_o1300000001.conf").c_str(), "conf_name"), "office");
    EXPECT_EQ(Lines(sb.Read(vpn + "client_o1300000001"))[4], "plugin " + kPlugin);
    EXPECT_EQ(Lines(sb.Read(vpn + "client_o1300000001"))[3], "remote vpn.example.com 1194");
    EXPECT_EQ(Lines(sb.Read(vpn + "ca_o1300000001.crt"))[0], "-----BEGIN CERTIFICATE-----");

    // 3792: the NFSv4 switch beside the old keys.
    EXPECT_EQ(Key("/etc/nfs/velm_nfs_conf", "nfsv4_enable"), "yes");
    EXPECT_EQ(Key("/etc/nfs/velm_nfs_conf", "nfs_enable"), "yes");

    // The demo's report says the same.
    EXPECT_EQ(Report(run.status), 0) << ShOutput();
    EXPECT_EQ(Lines(ShOutput()).back(),
              "conversion: every step converted (15 of 15 steps, none logged an error)")
        << ShOutput();
}

// A flash write that fails every time: the update ends with 20 before its conversion, and
// the report says that no step ran and that the steps' files are as they were.
TEST_F(DemoAppliance, AFailedFlashWriteLeavesTheConfigurationAndTheReportSaysSo)
{
    sb.Write("/simflash/faults", "fail WRITE /dev/mtd1 * 5\n");
    const UpdaterRun run = Update();
    ASSERT_EQ(run.status, 20) << run.output << run.syslog;
    EXPECT_NE(Report(run.status), 0);
    const std::vector<std::string> out = Lines(ShOutput());
    ASSERT_GE(out.size(), 2u) << ShOutput();
    EXPECT_NE(ShOutput().find("every file of the steps is as it was before the update"), std::string::npos)
        << ShOutput();
    EXPECT_EQ(out.back(), "conversion: no step ran (the update ended with status 20 before its "
                          "conversion; the reasons are in the log lines above)");
}

// The update run again (the README's advice after several exit statuses), and the
// configuration mode run twice: the second run converts nothing again, byte for byte: the
// DDNS passwords are scrambled once, the warning levels rotated once.
TEST_F(DemoAppliance, AnUpdateOrTheConfigurationModeRunAgainConvertsNothingTwice)
{
    const std::string patch = sb.Path("/volume1/upd@te"), kept = sb.Path("/.patch.kept");
    ASSERT_EQ(Sh("cp -a " + Quoted(patch) + " " + Quoted(kept)), 0);
    const UpdaterRun first = Update();
    ASSERT_EQ(first.status, 0) << first.output << first.syslog;
    const auto once = Converted(sb);
    ASSERT_EQ(Sh("rm -rf " + Quoted(patch) + " && cp -a " + Quoted(kept) + " " + Quoted(patch)), 0);
    const UpdaterRun second = Update();
    ASSERT_EQ(second.status, 0) << second.output << second.syslog;
    EXPECT_EQ(FileDifferences(once, Converted(sb)), "");
    EXPECT_EQ(Plain(SectionKey("/etc/ddns.conf", "Velmaris", "passwd")), "velmaris-pass");
    EXPECT_EQ(Key("/etc/velminfo.conf", "usb_disk_warning_percent"), "90");

    Sandbox box;
    ASSERT_EQ(Build(box), 0);
    const UpdaterRun mode = ConfigMode(box);
    const auto converted = Converted(box);
    const UpdaterRun again = ConfigMode(box);
    EXPECT_EQ(again.status, mode.status) << again.syslog;
    EXPECT_EQ(FileDifferences(converted, Converted(box)), "");
}

// The configuration mode cut off at each change it makes (killed, or with the power lost),
// then run again: the files end as after one whole run. CI runs a sample of the cut points;
// VELM_CUT_SWEEP=full runs them all.
TEST_F(DemoAppliance, AConversionCutOffAnywhereEndsConvertedOnce)
{
    std::unique_ptr<Sandbox> box;
    const ConversionRoad road{
        [&] {
            box = std::make_unique<Sandbox>();
            EXPECT_EQ(Build(*box), 0);
            return box->Root();
        },
        [&](const std::vector<std::string> &env) { return ConfigMode(*box, env); },
        [&] {
            // A cut between the host name step's programs and its record runs them again
            // with the same name: the same setting, no second conversion.
            FileBytes files = Converted(*box);
            std::erase_if(files, [](const auto &f) { return f.first.rfind("/.fake/", 0) == 0; });
            return files;
        }};
    EXPECT_EQ(ConversionCutSweep(road, "demo conversion"), "");
}

}  // namespace
}  // namespace velmtest
