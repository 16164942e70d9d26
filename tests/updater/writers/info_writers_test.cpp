// The settings file /etc/velminfo.conf beside its writers at once (tests/support/
// two_writers.hpp): the conversion steps beside the live system's writers, and those
// beside each other. Every change a call reported done must still stand afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "../../services/support/tz_keeper.hpp"
#include "fakes.hpp"
#include "ps_fake.hpp"
#include "sandbox.hpp"
#include "two_writers.hpp"
#include "updt/steps.h"
#include "velm/share_recycle.h"
#include "velm/timezone.h"
#include "vlib/base64.h"
#include "vlib/kvfile.h"
#include "vlib/szhash.h"
#include "vlib/velminfo.h"

namespace {

using velmtest::WriterCall;
using velmtest::WriterTable;
using Pair = std::pair<std::string, std::string>;

constexpr int kRounds = 2;
const char kInfo[] = "/etc/velminfo.conf";
const char kZoneDir[] = "/usr/share/zoneinfo/Timezone/";

const std::string kBerlinRule = "CET-1CEST,M3.5.0,M10.5.0/3";
const std::string kFijiRule = "<+12>-12";
const std::string kGmt8Rule = "<+08>-8";

/* The live system's writers of the settings file. Every other live writer of it (the FTP,
 * PPPoE, DNS-mode and recycle switches, the domain flags, the snapshot switch, the share
 * settings that follow a rename) writes through VLIBCINFOSetKeyValue(s) as the first two do. */
const std::vector<std::string> kLive = {"host name set", "VLIBCINFOSetKeyValues", "VELMZoneSet",
                                        "VELMShareRecycleBinConfUpgrade"};
/* The conversion steps that rewrite it. */
const std::vector<std::string> kSteps = {
    "UpdateDiskWarningPercent",   "UpdateEventPassCrypt",  "UpdateEventPassReEncrypt",
    "UpdateNtpClientServer",      "UpdateNtpToNtpd",       "UpdateDomainDNS",
    "MigrateCheckInfoMaxLanPort", "MigrateCheckDeepSleep", "MigrateSetConfigureToNo",
    "UpdateZoneInfo"};

std::vector<Pair> Rows()
{
    std::vector<Pair> rows = velmtest::CrossOf(kSteps, kLive);
    for (const Pair &p : velmtest::PairsOf(kLive))
        rows.push_back(p);
    return rows;
}

/* The older stored form of a password: the scrambled bytes in Base64. */
std::string OldForm(const std::string &plain)
{
    std::vector<char> scrambled(plain.size() + 1);
    size_t cb = scrambled.size();
    VELMBufCrypt(plain.data(), plain.size(), scrambled.data(), &cb);
    std::vector<char> out(plain.size() * 2 + 8);
    VELMEncodingBase64Encode(scrambled.data(), cb, out.data(), out.size(), 0);
    return out.data();
}

class InfoWriters : public ::testing::Test {
protected:
    InfoWriters()
    {
        sb.Mkdir("/tmp/lock");
        sb.Mkdir("/dev");
        EXPECT_EQ(symlink("/dev/null", sb.Path("/dev/null").c_str()), 0);
        sb.Mkdir("/simkernel");
        sb.Mkdir("/etc/sysconfig");
        sb.LinkTool("/bin/cp", "cp");
        sb.LinkTool("/bin/mkdir", "mkdir");
        sb.LinkTool("/usr/bin/diff", "diff");
        sb.Write(std::string(kZoneDir) + "Europe/Berlin", velmtest::ReadHostFile("/usr/share/zoneinfo/Europe/Berlin"));
        sb.Write(std::string(kZoneDir) + "Fiji", velmtest::ReadHostFile("/usr/share/zoneinfo/Pacific/Fiji"));
        sb.Write(std::string(kZoneDir) + "Etc/GMT-8", velmtest::ReadHostFile("/usr/share/zoneinfo/Etc/GMT-8"));
        sb.Write(std::string(kZoneDir) + "tzlist",
                 "Europe/Berlin=" + kBerlinRule + "\nFiji=" + kFijiRule + "\nEtc/GMT-8=" + kGmt8Rule + "\n");
        sb.Write("/etc.defaults/velminfo.conf", "maxlanport=\"4\"\nunique=\"x\"\n");
        velmtest::PsInstall(sb);
        velmtest::PsLines(sb, "    1 root     /sbin/init\n");
        fakes.Install("/usr/velm/etc/rc.d/S13velmrelayd.sh");
        VLIBCConfSupportReset();
        table.file = kInfo;
        table.readDir = sb.Path("/etc");
        table.readName = "velminfo.conf";
        table.delayMs = 80;
        table.staggerMs = 20;
        table.prepare = [this](int) { Prepare(); };
        table.calls = {Set("host name set", [](int r) { return VLIBCINFOSetKeyValue("hostname", Round("h", r).c_str()); },
                           [this](int r) { return Expect("hostname", Round("h", r)); }),
                       Set("VLIBCINFOSetKeyValues", SetTwo, [this](int r) {
                           return Expect("keys_a", Round("a", r)) + Expect("keys_b", Round("b", r));
                       }),
                       Set("VELMZoneSet", [](int r) { return VELMZoneSet(ZoneOf(r)) == 1 ? 0 : -1; },
                           [this](int r) { return ZoneStands(ZoneOf(r)); }),
                       Set("VELMShareRecycleBinConfUpgrade", [](int) { return VELMShareRecycleBinConfUpgrade(); },
                           [this](int) { return Expect(VELM_OLD_RECYCLE_KEY, kAbsent); }),
                       Step("UpdateDiskWarningPercent", UpdateDiskWarningPercent,
                            [this] {
                                return Expect("usb_disk_warning_percent", "2") + Expect("sdcard_warning_percent", "3") +
                                       Expect("esata_disk_warning_percent", "1") +
                                       Expect("usb_partition_warning_percent", "5") +
                                       Expect("sdcard_partition_warning_percent", "6") +
                                       Expect("esata_partition_warning_percent", "4");
                            }),
                       Step("UpdateEventPassCrypt", UpdateEventPassCrypt,
                            [this] { return Expect("eventpass", kAbsent) + Present("eventpasscrypted"); }),
                       Step("UpdateEventPassReEncrypt", UpdateEventPassReEncrypt, [this] { return Decrypts(); }),
                       Step("UpdateNtpClientServer", UpdateNtpClientServer,
                            [this] {
                                return Expect("run_ntpd", kAbsent) + Expect("run_ntp_client", "no") +
                                       Expect("run_ntp_server", "no");
                            }),
                       Step("UpdateNtpToNtpd", UpdateNtpToNtpd,
                            [this] { return Expect("run_ntpdate", kAbsent) + Expect("run_ntpd", "yes"); }),
                       Step("UpdateDomainDNS", UpdateDomainDNS,
                            [this] {
                                std::string missing = Expect("domain_dns", kAbsent) + Expect("dns_mode", "static");
                                if (sb.Read("/etc/resolv.conf") != "nameserver\t10.0.0.53\n")
                                    missing += "the static server is not in resolv.conf; ";
                                return missing;
                            }),
                       Step("MigrateCheckInfoMaxLanPort", MigrateCheckInfoMaxLanPort,
                            [this] { return Expect("maxlanport", "4"); }),
                       Step("MigrateCheckDeepSleep", MigrateCheckDeepSleep,
                            [this] { return Expect("sata_deep_sleep_en", kAbsent) + Expect("satadeepsleeptimer", kAbsent); }),
                       Step("MigrateSetConfigureToNo", MigrateSetConfigureToNo,
                            [this] { return Expect("configured", "no"); }),
                       Step("UpdateZoneInfo", UpdateZoneInfo, [this] { return ZoneFilesAgree(); })};
        // The zone is read first and set later: the step is held at its read of the zone.
        table.calls.back().holdAt = 1;
    }
    ~InfoWriters() override { VLIBCConfSupportReset(); }

    static constexpr const char *kAbsent = "<absent>";
    static std::string Round(const char *what, int round) { return what + std::to_string(round); }
    static const char *ZoneOf(int round) { return round % 2 ? "Fiji" : "Europe/Berlin"; }
    static int SetTwo(int round)
    {
        PVLIB_SZHASH keys = VLIBCSzHashAlloc(VLIB_SZHASH_MIN_STRINGS);
        int rc = keys && VLIBCSzHashSetValue(&keys, "keys_a", Round("a", round).c_str()) >= 0 &&
                         VLIBCSzHashSetValue(&keys, "keys_b", Round("b", round).c_str()) >= 0
                     ? VLIBCINFOSetKeyValues(keys)
                     : -1;
        VLIBCSzHashFree(keys);
        return rc;
    }

    /* Every writer's input, as each round starts: the steps' old forms, the old zone. */
    void Prepare()
    {
        sb.Write(kInfo, "hostname=\"box\"\ntimezone=\"Etc/GMT-8\"\n"
                        "usb_disk_warning_percent=\"1\"\nsdcard_warning_percent=\"2\"\n"
                        "esata_disk_warning_percent=\"3\"\nusb_partition_warning_percent=\"4\"\n"
                        "sdcard_partition_warning_percent=\"5\"\nesata_partition_warning_percent=\"6\"\n"
                        "eventpass=\"clear pw\"\neventpasscrypted=\"" + OldForm("event pw") + "\"\n"
                        "run_ntpdate=\"yes\"\nrun_ntpd=\"no\"\ndomain_dns=\"10.0.0.53\"\n"
                        "maxlanport=\"2\"\nsata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"30\"\n"
                        "configured=\"yes\"\n" VELM_OLD_RECYCLE_KEY "=\"no\"\n");
        sb.Write("/etc/resolv.conf", "nameserver\t192.168.1.1\n");
        sb.Write("/etc/TZ", "old rule\n");
        sb.Write("/etc/localtime", "old rules");
        sb.Write("/etc/sysconfig/clock", "ZONE=Timezone/Etc/GMT-8\nUTC=false\nARC=false\n");
        unlink(sb.Path("/etc/resolv.conf.static").c_str());
    }

    static WriterCall Set(const std::string &name, std::function<int(int)> run, std::function<std::string(int)> effect)
    {
        return {name, std::move(run), [effect](int round, bool, bool) { return effect(round); }};
    }
    static WriterCall Step(const std::string &name, int (*step)(void), std::function<std::string()> effect)
    {
        return {name, [step](int) { return step(); }, [effect](int, bool, bool) { return effect(); }};
    }

    std::string Value(const char *key) const
    {
        char value[8192] = "";
        return VLIBCFileGetKeyValue(sb.Path(kInfo).c_str(), key, value, sizeof(value), 0) > 0 ? value : kAbsent;
    }
    std::string Expect(const char *key, const std::string &want) const
    {
        std::string got = Value(key);
        return got == want ? "" : std::string(key) + " is " + got + " (not " + want + "); ";
    }
    std::string Present(const char *key) const
    {
        return Value(key) == kAbsent ? std::string(key) + " is gone; " : "";
    }
    std::string Decrypts() const
    {
        std::string stored = Value("eventpasscrypted");
        std::vector<char> plain(stored.size() + 8);
        return VLIBCryptSzDecrypt(stored.c_str(), plain.data(), plain.size()) && std::string(plain.data()) == "event pw"
                   ? ""
                   : "eventpasscrypted is not the current form of the password; ";
    }
    /* The zone in the settings, and the short rule and the clock file of it. */
    std::string ZoneStands(const std::string &zone) const
    {
        std::string missing = Expect("timezone", zone);
        return missing.empty() ? ZoneFilesAgree() : missing;
    }
    std::string ZoneFilesAgree() const
    {
        const std::string zone = Value("timezone");
        const std::string rule = zone == "Fiji" ? kFijiRule : zone == "Europe/Berlin" ? kBerlinRule : kGmt8Rule;
        if (rule.empty() || sb.Read("/etc/TZ") != rule + "\n" ||
            sb.Read("/etc/sysconfig/clock").find("ZONE=Timezone/" + zone + "\n") == std::string::npos)
            return "the zone's files do not hold the zone of the settings (" + zone + "); ";
        return "";
    }

    velmtest::TzKeeper tz;
    velmtest::Sandbox sb;
    velmtest::FakePrograms fakes{sb};
    WriterTable table;
};

class InfoPairWriters : public InfoWriters, public ::testing::WithParamInterface<Pair> {};

TEST_P(InfoPairWriters, EveryReportedChangeStands)
{
    auto res = velmtest::RunWriterRow(table.Row(GetParam().first, GetParam().second), kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds) << "every call reports its change";
}

/* The step reads the zone, under the settings lock, and sets it again under that lock: a
 * zone set by the user in between must not be undone. The step is held as it opens the
 * lock file for its set (its second open of it: only a step that let the lock go opens it
 * again). */
TEST_F(InfoWriters, AZoneSetBetweenTheZoneStepsReadAndItsSetStands)
{
    velmtest::WriterRow row = table.Row("UpdateZoneInfo", "VELMZoneSet");
    row.alternate = false;
    row.readDir = sb.Path("/tmp/lock");
    row.readName = "lock_velminfo";
    row.atOpen = true;
    row.a.holdAt = 2;
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

/* A zone read first finishes a zone change cut off: beside a zone set in the middle of its
 * change (held at its read of the clock file, its journal standing), it must wait for the
 * set rather than put its files back. */
TEST_F(InfoWriters, AZoneReadBesideAZoneSetInProgressLeavesItsChange)
{
    velmtest::WriterRow row = table.Row("VELMZoneSet", "host name set");
    row.alternate = false;
    row.readDir = sb.Path("/etc/sysconfig");
    row.readName = "clock";
    row.a.holdAt = 1;
    row.b = {"VELMZoneGet",
             [](int) {
                 char zone[64];
                 int need = 0;
                 return VELMZoneGet(zone, sizeof(zone), &need);
             },
             [](int, bool, bool) { return std::string(); }};
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

INSTANTIATE_TEST_SUITE_P(Pairs, InfoPairWriters, ::testing::ValuesIn(Rows()),
                         [](const auto &info) { return velmtest::PairName(info.param); });

}  // namespace
