// The two step tables walked by the real runner on a sandbox root: which rows each
// installed build and start-up event reaches, in table order, seen in the runner's log
// ("update config for version: N" before each versioned row) and in the marks the
// reached steps leave on the sandbox's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "sandbox.hpp"
#include "updt/main.h"
#include "updt/steprunner.h"

namespace {

// Short names for the start-up events a case hands to the runner. kAll is also the event that the
// closing row of both tables carries, as the last test checks.
constexpr int kNetwork = CONFIG_UPDATE_BEFORE_NETWORK_START;
constexpr int kSpace = CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE;
constexpr int kSysctrld = CONFIG_UPDATE_BEFORE_SYSCTRLD_START;
constexpr int kService = CONFIG_UPDATE_BEFORE_SERVICE_START;
constexpr int kAll = CONFIG_UPDATE_ALL;

// The thresholds of the versioned rows 4 to 38, in table order.
const std::vector<int> kThresholds = {2170, 2173, 2177, 2178, 2198, 2201, 2205, 2205, 2520,
                                      2532, 2534, 2558, 2615, 2615, 2636, 3199, 3134, 3142,
                                      3157, 3174, 3174, 3186, 3187, 3202, 3716, 3738, 3736,
                                      3744, 3763, 3763, 3767, 3768, 3790, 3792, 3798};

// Takes its list by value, so kThresholds itself stays whole. Every equal entry goes: 3738 stands
// once in the list, but leaving out 3763 would drop both of its rows.
std::vector<int> Without(std::vector<int> list, int value)
{
    std::erase(list, value);
    return list;
}

// One walk of the update table. A versioned row is reached when the installed build is not above
// its threshold and the event fits, so build 2170 still reaches the row for 2170. Rows with
// threshold 0 do not depend on the build.
struct UpdateCase {
    const char *name;
    uint32_t build;
    int event;
    std::vector<int> versions;  // the versioned rows reached, in order
    bool firstRows;             // rows 0 to 3 (threshold 0) reached
};

// The thresholds do not rise steadily through the table, so the expected rows are picked one by
// one and are no plain tail of it: build 3135 passes 3199, skips 3134 standing right after it, and
// goes on with 3142. Build 100 lies below all the thresholds, which leaves the event alone to
// decide.
const UpdateCase kUpdateCases[] = {
    {"build 3799 runs only the rows for every build", 3799, kAll, {}, true},
    {"build 3135 runs 3199 but not 3134", 3135, kAll,
     {3199, 3142, 3157, 3174, 3174, 3186, 3187, 3202, 3716, 3738, 3736, 3744, 3763, 3763, 3767,
      3768, 3790, 3792, 3798},
     true},
    {"build 3737 runs 3738 but not 3736", 3737, kAll,
     {3738, 3744, 3763, 3763, 3767, 3768, 3790, 3792, 3798}, true},
    {"build 2170 runs every row", 2170, kAll, kThresholds, true},
    {"before network start reaches the host name row alone", 100, kNetwork, {3738}, false},
    {"before space assemble reaches no row", 100, kSpace, {}, false},
    {"before sysctrld start reaches no row", 100, kSysctrld, {}, false},
    {"before service start reaches all but the host name row", 100, kService,
     Without(kThresholds, 3738), true},
    {"before service start of build 3737 skips 3736 and 3738", 3737, kService,
     {3744, 3763, 3763, 3767, 3768, 3790, 3792, 3798}, true},
};

void PrintTo(const UpdateCase &c, std::ostream *os) { *os << c.name; }

// Returns the version numbers in log order, repeats kept, so that two rows sharing a threshold,
// such as 2205, must show up twice.
std::vector<int> VersionLines(const velmtest::LogCapture &log)
{
    const std::string mark = "update config for version: ";
    std::vector<int> out;
    for (const std::string &line : log.Lines()) {
        size_t at = line.find(mark);
        // A failure line holds the same words after "failed to ", so the plain search would count
        // a failing row a second time.
        if (at != std::string::npos && line.find("failed to " + mark) == std::string::npos)
            out.push_back(std::stoi(line.substr(at + mark.size())));
    }
    return out;
}

class UpdateTable : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateTable, ReachesTheRowsOfTheBuildAndEvent)
{
    const UpdateCase &c = GetParam();
    velmtest::Sandbox sb;
    velmtest::LogCapture log;
    sb.Mkdir("/tmp/lock");
    sb.Mkdir("/var/log");
    sb.Mkdir("/etc");
    // The mark for the rows with threshold 0: one of them removes this file, so it has to stand
    // before the walk for its absence to mean anything.
    sb.Write("/usr/velm/etc/manutil.conf", "x=1\n");
    // The result is not compared, since this test asks which rows were reached and not how each
    // step fared on a nearly empty root.
    ConfigUpdateRunSteps(c.build, c.event, gUpdateStepTable);
    EXPECT_EQ(VersionLines(log), c.versions) << log.All();
    // Rows 0 to 3 write no version line, so their reach is read from a step's own log line and
    // from the removed file.
    EXPECT_EQ(log.Contains("UpdateUnlinkManUtil, err: 0"), c.firstRows) << log.All();
    EXPECT_EQ(sb.Exists("/usr/velm/etc/manutil.conf"), !c.firstRows);
}

INSTANTIATE_TEST_SUITE_P(Steps, UpdateTable, ::testing::ValuesIn(kUpdateCases),
                         [](const auto &info) { return velmtest::CaseName(info.param.name); });

// The mark each migration row leaves, checked on the sandbox after the walk.
struct MigrateMark {
    const char *what;
    // Tells whether the step's mark is there; null for a row that leaves nothing to look for.
    bool (*left)(const velmtest::Sandbox &sb, const velmtest::LogCapture &log);
};

bool Has(const velmtest::Sandbox &sb, const char *abs, const char *text)
{
    return sb.Read(abs).find(text) != std::string::npos;
}

// The position in this array is the row number in gMigrateStepTable, so a row added or moved there
// has to be added or moved here too.
const MigrateMark kMarks[] = {
    {"row 0 configured", [](const velmtest::Sandbox &sb, const velmtest::LogCapture &) {
         return Has(sb, "/etc/velminfo.conf", "configured=\"no\"");
     }},
    {"row 1 nothing", nullptr},
    {"row 2 maxlanport", [](const velmtest::Sandbox &sb, const velmtest::LogCapture &) {
         return Has(sb, "/etc/velminfo.conf", "maxlanport=\"4\"");
     }},
    {"row 3 domain", [](const velmtest::Sandbox &, const velmtest::LogCapture &log) {
         // With the files of this sandbox the step has nothing to remove, so its log line serves
         // as the mark.
         return log.Contains("[MigrateCheckDomainConf] Skip removing domain config");
     }},
    {"row 4 wireless", [](const velmtest::Sandbox &sb, const velmtest::LogCapture &) {
         return !sb.Exists("/usr/velm/etc/pci-wireless.info");
     }},
    {"row 5 deep sleep", [](const velmtest::Sandbox &sb, const velmtest::LogCapture &) {
         return !Has(sb, "/etc/velminfo.conf", "sata_deep_sleep_en");
     }},
    {"row 6 max protocol", [](const velmtest::Sandbox &sb, const velmtest::LogCapture &) {
         return !Has(sb, "/usr/velm/etc/smb.conf", "max protocol") &&
                !Has(sb, "/usr/velm/etc.defaults/smb.conf", "max protocol");
     }},
    {"row 7 register nic", [](const velmtest::Sandbox &sb, const velmtest::LogCapture &) {
         return !Has(sb, "/usr/velm/etc/smbinfo.conf", "velmnone9");
     }},
    {"row 8 package status", [](const velmtest::Sandbox &sb, const velmtest::LogCapture &) {
         return sb.Read("/var/lib/dpkg/status").empty();
     }},
};

struct MigrateCase {
    const char *name;
    int event;
    std::vector<int> rows;
};

// The four start-up events share the nine rows out among them, none twice: 2, 4 and 8, then 0 and
// 3, then none, then 1, 5, 6 and 7. Row 1 is listed for completeness, as it has no mark to check.
const MigrateCase kMigrateCases[] = {
    {"all", kAll, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"before network start", kNetwork, {2, 4, 8}},
    {"before space assemble", kSpace, {0, 3}},
    {"before sysctrld start", kSysctrld, {}},
    {"before service start", kService, {1, 5, 6, 7}},
};

void PrintTo(const MigrateCase &c, std::ostream *os) { *os << c.name; }

class MigrateTable : public ::testing::TestWithParam<MigrateCase> {};

TEST_P(MigrateTable, ReachesTheRowsOfTheEvent)
{
    const MigrateCase &c = GetParam();
    velmtest::Sandbox sb;
    velmtest::LogCapture log;
    sb.Mkdir("/tmp/lock");
    sb.Write("/etc/velminfo.conf", "configured=\"yes\"\nmaxlanport=\"1\"\nsata_deep_sleep_en=\"yes\"\n");
    sb.Write("/etc.defaults/velminfo.conf", "maxlanport=\"4\"\n");
    const char smb[] = "[global]\n\tmax protocol=SMB2\n\tsecurity=user\n\tworkgroup=W\n";
    sb.Write("/usr/velm/etc/smb.conf", smb);
    sb.Write("/usr/velm/etc.defaults/smb.conf", smb);
    // The interface named here is not among those set up below, which is what makes the step take
    // the line out.
    sb.Write("/usr/velm/etc/smbinfo.conf", "[global]\n    register nic=velmnone9\n");
    sb.Write("/simnet/lo/flags", "73\n");  // the interfaces of the sandbox: none but lo
    sb.Write("/proc/net/dev", "Inter-| Receive | Transmit\n face |bytes packets|bytes\n"
                              "    lo: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n");
    sb.Write("/var/lib/dpkg/status", "Package: x\n");
    sb.Write("/usr/velm/etc/pci-wireless.info", "x\n");
    // The build number plays no part here, because all nine migration rows have threshold 0.
    EXPECT_EQ(ConfigUpdateRunSteps(3000, c.event, gMigrateStepTable), 0) << log.All();
    for (int row = 0; row < 9; row++) {
        if (!kMarks[row].left)
            continue;
        const bool reached = std::find(c.rows.begin(), c.rows.end(), row) != c.rows.end();
        // Compared in both directions: a mark left by a row the event should not reach fails just
        // like a missing one.
        EXPECT_EQ(kMarks[row].left(sb, log), reached) << kMarks[row].what << "\n" << log.All();
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, MigrateTable, ::testing::ValuesIn(kMigrateCases),
                         [](const auto &info) { return velmtest::CaseName(info.param.name); });

TEST(StepTables, EachEndsWithTheRowWithoutAStep)
{
    const struct {
        const CONFIGUPDATESTEP *table;
        int rows;
    } tables[] = {{gUpdateStepTable, 39}, {gMigrateStepTable, 9}};
    for (const auto &t : tables) {
        int n = 0;
        // The row without a step is what ends the walk, so a table that lost it would be read past
        // its end.
        while (t.table[n].step)
            n++;
        EXPECT_EQ(n, t.rows);
        EXPECT_EQ(t.table[n].threshold, 0u);
        EXPECT_EQ(t.table[n].event, kAll);
    }
    for (int row = 0; row < 9; row++)
        EXPECT_EQ(gMigrateStepTable[row].threshold, 0u) << row;
}

}  // namespace
