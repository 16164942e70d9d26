// The DDNS settings /etc/ddns.conf beside its writers at once (tests/support/two_writers.hpp):
// the library's writers of the file are the three conversion steps, which a conversion at a
// start-up event (-c, which takes no run lock) may run beside an update's. Each holds the
// file's lock file (VELM_DDNS_LOCK_PATH), as the appliance's own writers of it must.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sandbox.hpp"
#include "two_writers.hpp"
#include "updt/steps.h"
#include "vlib/base64.h"
#include "vlib/sectfile.h"

namespace {

using velmtest::WriterCall;
using Pair = std::pair<std::string, std::string>;

constexpr int kRounds = 2;
const char kDdns[] = "/etc/ddns.conf";

// Each parameter is a pair of call names that must match names in table.calls, since the test body
// looks the row up by them.
class DdnsWriters : public ::testing::TestWithParam<Pair> {
protected:
    DdnsWriters()
    {
        sb.Mkdir("/tmp/lock");
        table.file = kDdns;
        table.readDir = sb.Path("/etc");
        table.readName = "ddns.conf";
        table.delayMs = 80;
        table.staggerMs = 20;
        // Puts the file back in its old form as a round starts, so each step again has something
        // to convert: no enable_heartbeat key, a DNSPod.com section and two clear passwords.
        table.prepare = [this](int) {
            sb.Write(kDdns, "[Velmaris]\n\tuser=u\n\tpasswd=velm pw\n"
                            "[DNSPod.com]\n\tprovider=DNSPod.com\n\tuser=d\n\tpasswd=pod pw\n");
        };
        table.calls = {Step("UpdateDDNSHeartbeat", UpdateDDNSHeartbeat,
                            [this] { return Expect("Velmaris", "enable_heartbeat", "yes"); }),
                       Step("UpdateDDNSConfDNSPod", UpdateDDNSConfDNSPod,
                            [this] {
                                // The section is renamed, not copied: user must be gone from
                                // DNSPod.com and stand in DNSPod.cn, with provider rewritten to
                                // match.
                                return Expect("DNSPod.com", "user", kAbsent) + Expect("DNSPod.cn", "user", "d") +
                                       Expect("DNSPod.cn", "provider", "DNSPod.cn");
                            }),
                       Step("UpdateDDNSPassEncrypt", UpdateDDNSPassEncrypt, [this] {
                           // The section of this password depends on the other step of the pair:
                           // beside UpdateDDNSConfDNSPod it may have moved to DNSPod.cn, beside
                           // UpdateDDNSHeartbeat it stays in DNSPod.com.
                           const std::string pod = Value("DNSPod.cn", "passwd") != kAbsent ? "DNSPod.cn" : "DNSPod.com";
                           return Scrambled("Velmaris", "velm pw") + Scrambled(pod, "pod pw");
                       })};
    }

    static constexpr const char *kAbsent = "<absent>";
    // Drops the round number, as a step makes the same change in every round. An effect returns an
    // empty string when its change stands, so several checks can be joined with +.
    static WriterCall Step(const std::string &name, int (*step)(void), std::function<std::string()> effect)
    {
        return {name, [step](int) { return step(); }, [effect](int, bool, bool) { return effect(); }};
    }
    std::string Value(const std::string &section, const char *key) const
    {
        char value[512] = "";
        return VLIBCFileGetSectionValue(sb.Path(kDdns).c_str(), section.c_str(), key, value, sizeof(value)) == 0
                   ? value
                   : kAbsent;
    }
    // A missing heartbeat key gives "[Velmaris] enable_heartbeat is <absent> (not yes); ".
    std::string Expect(const std::string &section, const char *key, const std::string &want) const
    {
        std::string got = Value(section, key);
        return got == want ? "" : "[" + section + "] " + key + " is " + got + " (not " + want + "); ";
    }
    /* The password stored in the scrambled form of it. */
    std::string Scrambled(const std::string &section, const std::string &clear) const
    {
        // Both tests are needed: the stored text must differ from the clear password, and must
        // decrypt back to it. A password left clear fails the first, a lost or damaged one the
        // second.
        std::string stored = Value(section, "passwd");
        char plain[512] = "";
        return stored != clear && VLIBCryptSzDecrypt(stored.c_str(), plain, sizeof(plain)) && clear == plain
                   ? ""
                   : "[" + section + "] passwd is " + stored + ", not the scrambled form; ";
    }

    velmtest::Sandbox sb;
    velmtest::WriterTable table;
};

TEST_P(DdnsWriters, EveryReportedChangeStands)
{
    auto res = velmtest::RunWriterRow(table.Row(GetParam().first, GetParam().second), kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    // Two calls run per round, so two rounds need four reports of success. A step that failed
    // promises nothing about the file, hence this check beside Sound().
    EXPECT_EQ(res.reportedOk, 2 * res.rounds) << "every step reports its change";
}

INSTANTIATE_TEST_SUITE_P(Pairs, DdnsWriters,
                         ::testing::ValuesIn(velmtest::PairsOf({"UpdateDDNSHeartbeat", "UpdateDDNSConfDNSPod",
                                                                "UpdateDDNSPassEncrypt"})),
                         [](const auto &info) { return velmtest::PairName(info.param); });

}  // namespace
