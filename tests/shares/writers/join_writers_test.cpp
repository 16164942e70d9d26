// The files of the domain membership beside their writers at once
// (tests/support/two_writers.hpp): the file service's advanced options (smbinfo.conf) set by
// kind, the keys of domain_info, the join state file and the name-service lines, each pair
// held at its last read of the file. Every change a call reported done still stands.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "../user/accounts_fixture.hpp"
#include "two_writers.hpp"
#include "velm/group.h"
#include "velm/wins.h"
#include "vlib/kvfile.h"
#include "vlib/sectfile.h"

namespace {

using velmtest::WriterCall;
using velmtest::WriterRow;

// Runs pairs of configuration writers against sandboxed files and looks for changes lost between
// them. Each test describes two calls as WriterCall values, a function that makes the change for a
// round and one that reads the file back and returns an empty string when the change is there. Row
// joins them with a prepare step that rewrites the file, and Check runs the row and asserts on the
// result. Values carry the round number where the call takes one, so a leftover of an earlier
// round does not pass for this one's.
constexpr int kRounds = 2;
const char kSmbInfo[] = "/usr/velm/etc/smbinfo.conf";
const char kDomainInfo[] = "/usr/velm/etc/private/domain_info";
const char kNsswitch[] = "/etc/nsswitch.conf";

class JoinWriters : public velmtest::Accounts {
protected:
    JoinWriters()
    {
        box.Mkdir("/usr/velm/etc/private");
        box.Mkdir("/var/log");
        box.Write("/proc/net/dev", "Inter-| Receive | Transmit\n face |bytes packets|bytes\n");
    }
    // The getter reports success with a positive number, so zero or less reads as "<absent>",
    // which no test expects as a value.
    std::string Key(const char *file, const char *key)
    {
        char value[1024] = "";
        return VLIBCFileGetKeyValue(box.Path(file).c_str(), key, value, sizeof(value), 0) > 0 ? value : "<absent>";
    }
    // Success is 0 here, the opposite of the getter in Key, so the two conditions cannot be
    // swapped.
    std::string Adv(const char *key)
    {
        char value[1024] = "";
        return VLIBCFileGetSectionValue(box.Path(kSmbInfo).c_str(), "global", key, value, sizeof(value)) == 0
                   ? value
                   : "<absent>";
    }
    static std::string Expect(const std::string &got, const std::string &want, const char *what)
    {
        return got == want ? "" : std::string(what) + " is " + got + ", not " + want + "; ";
    }
    WriterRow Row(const char *file, const char *dir, const char *name, std::function<void()> prepare, WriterCall a,
                  WriterCall b)
    {
        WriterRow row;
        row.file = file;
        row.readDir = box.Path(dir);
        row.readName = name;
        row.delayMs = 80;
        row.staggerMs = 20;
        row.alternate = true;
        // The round number is dropped on purpose: each round starts from the same file, and only
        // the calls vary with it.
        row.prepare = [prepare](int) { prepare(); };
        row.a = std::move(a);
        row.b = std::move(b);
        return row;
    }
    void Check(const WriterRow &row)
    {
        auto res = velmtest::RunWriterRow(row, kRounds);
        EXPECT_TRUE(res.Sound()) << res.first;
        // Sound effects alone are not enough, since both calls must also report success in each
        // round: 2 rounds need 4 reports.
        EXPECT_EQ(res.reportedOk, 2 * res.rounds);
    }
};

/* The sharing options and the domain options: two kinds of keys of one [global]. */
TEST_F(JoinWriters, TheTwoKindsOfAdvancedOptionsBothStand)
{
    // Both fields are filled whatever the type, so the type alone tells the two calls apart. For
    // round 0 they are 1 and 2, neither equal to the 0 that the prepared file holds.
    auto set = [](int type, int round) {
        VELMWINADVCONF c;
        memset(&c, 0, sizeof(c));
        c.logLevel = round + 1;
        c.winbindExpandGroups = round + 2;
        return VELMWinSetAdvConf(&c, type);
    };
    Check(Row(kSmbInfo, "/usr/velm/etc", "smbinfo.conf",
              [this] { box.Write(kSmbInfo, "[global]\n    log level=0\n    winbind expand groups=0\n"); },
              {"VELMWinSetAdvConf of the sharing options", [set](int round) { return set(VELM_WIN_ADV_SHARING, round); },
               [this](int round, bool, bool) { return Expect(Adv("log level"), std::to_string(round + 1), "log level"); }},
              {"VELMWinSetAdvConf of the domain options", [set](int round) { return set(VELM_WIN_ADV_DOMAIN, round); },
               [this](int round, bool, bool) {
                   return Expect(Adv("winbind expand groups"), std::to_string(round + 2), "winbind expand groups");
               }}));
}

TEST_F(JoinWriters, TwoKeysOfTheDomainInfoBothStand)
{
    // The key is captured as a bare pointer, which holds because callers pass string literals.
    // Round 1 writes dc1 through the format, and the effect builds the same text to compare.
    auto call = [this](const char *key) {
        return WriterCall{std::string("VELMWinDomainInfoSet of ") + key,
                          [key](int round) { return VELMWinDomainInfoSet(key, "dc%d", round); },
                          [this, key](int round, bool, bool) {
                              return Expect(Key(kDomainInfo, key), "dc" + std::to_string(round), key);
                          }};
    };
    Check(Row(kDomainInfo, "/usr/velm/etc/private", "domain_info",
              [this] { box.Write(kDomainInfo, "pdc=\"old\"\nbdc=\"old\"\n"); }, call("pdc"), call("bdc")));
}

TEST_F(JoinWriters, TwoStepsStatesBothStand)
{
    // The function name serves as the key. Neither name is in the prepared file, so a lost change
    // reads back as "<absent>".
    auto call = [this](const char *func) {
        return WriterCall{std::string("VELMWinState1Set of ") + func,
                          [func](int round) { return VELMWinState1Set(func, ("m" + std::to_string(round)).c_str()); },
                          [this, func](int round, bool, bool) {
                              return Expect(Key(VELM_WIN_STATE_FILE, func), "m" + std::to_string(round), func);
                          }};
    };
    Check(Row(VELM_WIN_STATE_FILE, "/var/log", "winlock.state",
              [this] { box.Write(VELM_WIN_STATE_FILE, "winstate_func=\"WINIJoin\"\nwinstate_error=\"start\"\n"); },
              call("WINIAdsJoin"), call("WINIDoKrb5Login")));
}

/* The name-service writers: the directory's lines, the domain's, a line of one database. */
TEST_F(JoinWriters, TheNameServiceLinesOfEachWriterStand)
{
    auto on = [this](const char *line, const char *word) {
        const std::string text = box.Read(kNsswitch);
        // The search includes the newline before the name, so a database on the very first line
        // would not be found; the prepared text therefore begins with a "#" line.
        const size_t at = text.find(std::string("\n") + line + ":");
        const size_t end = text.find('\n', at + 1);
        // The word is sought only within its own line, so " ldap" on passwd cannot stand in for a
        // missing one on netgroup. With no such line, the first test fails before substr is
        // reached.
        return at != std::string::npos && text.substr(at, end - at).find(word) != std::string::npos
                   ? ""
                   : std::string(word) + " is gone from " + line + ": " + text;
    };
    const WriterCall calls[] = {
        {"VELMLDAPNsswitchSet", [](int) { return VELMLDAPNsswitchSet(1); },
         [on](int, bool, bool) { return on("passwd", " ldap"); }},
        {"VELMWinNsswitchSet", [](int) { return VELMWinNsswitchSet(1); },
         [on](int, bool, bool) { return on("group", " winbind"); }},
        {"VELMLDAPNssSet of netgroup", [](int) { return VELMLDAPNssSet("netgroup", "ldap", 1); },
         [on](int, bool, bool) { return on("netgroup", " ldap"); }},
    };
    for (const auto &pair : std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 2}}) {
        // The three pairs share one test, so the trace is what names the failing pair.
        SCOPED_TRACE(calls[pair.first].name + " x " + calls[pair.second].name);
        Check(Row(kNsswitch, "/etc", "nsswitch.conf",
                  [this] {
                      box.Write(kNsswitch, "#\npasswd: files\ngroup: files\nshadow: files\nnetgroup: files\n");
                  },
                  calls[pair.first], calls[pair.second]));
    }
}

}  // namespace
