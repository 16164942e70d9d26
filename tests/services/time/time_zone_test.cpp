// Time zone and NTP settings on real zone files copied from the machine's tzdata.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/tz_keeper.hpp"
#include "change_fault.hpp"
#include "cut_sweep.hpp"
#include "powercut.hpp"
#include "sandbox.hpp"
#include "velm/timezone.h"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/velminfo.h"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

const char kZoneDir[] = "/usr/share/zoneinfo/Timezone";

class TimeZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/tmp/lock");
        sb.Mkdir("/etc/sysconfig");
        sb.Mkdir("/simkernel");
        sb.LinkTool("/bin/cp", "cp");
        Zone("Europe/Berlin", "Europe/Berlin");
        Zone("Etc/GMT-8", "Etc/GMT-8");
        Zone("Fiji", "Pacific/Fiji");
        Zone("Kwajalein", "Pacific/Kwajalein");
        sb.Write(std::string(kZoneDir) + "/tzlist",
                 "Europe/Berlin=CET-1CEST,M3.5.0,M10.5.0/3\nEtc/GMT-8=<+08>-8\nFiji=<+12>-12\n");
        sb.Write("/etc/velminfo.conf", "hostname=\"box\"\ntimezone=\"Etc/GMT-8\"\n");
        sb.Write("/etc/TZ", "old rule\n");
        sb.Write("/etc/localtime", "old rules");
        sb.Write("/etc/sysconfig/clock", "ZONE=Timezone/Etc/GMT-8\nUTC=false\nARC=false\n");
        VLIBCErrSet(0);
    }
    void Zone(const std::string &name, const std::string &tzdata)
    {
        std::string dst = sb.Path(std::string(kZoneDir) + "/" + name);
        std::filesystem::create_directories(std::filesystem::path(dst).parent_path());
        std::filesystem::copy_file("/usr/share/zoneinfo/" + tzdata, dst,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::string Rules(const std::string &tzdata)
    {
        return velmtest::ReadHostFile("/usr/share/zoneinfo/" + tzdata);
    }
    std::string Files()
    {
        return sb.Read("/etc/localtime") + "|" + sb.Read("/etc/velminfo.conf") + "|" +
               sb.Read("/etc/TZ") + "|" + sb.Read("/etc/sysconfig/clock");
    }
    /* True when another process can take the settings lock at once. */
    bool LockFree()
    {
        pid_t pid = fork();
        if (pid == 0)
            _exit(VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 0) == 0 ? 0 : 1);
        int status = 0;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    velmtest::TzKeeper tz;
    Sandbox sb;
};

TEST_F(TimeZone, SetWritesEveryPlaceAndTheNewZonesDaylightFlag)
{
    ASSERT_EQ(VELMZoneSet("Europe/Berlin"), 1);
    EXPECT_EQ(sb.Read("/etc/localtime"), Rules("Europe/Berlin"));
    EXPECT_NE(sb.Read("/etc/velminfo.conf").find("timezone=\"Europe/Berlin\"\n"), std::string::npos);
    EXPECT_NE(sb.Read("/etc/velminfo.conf").find("hostname=\"box\""), std::string::npos);
    EXPECT_EQ(sb.Read("/etc/TZ"), "CET-1CEST,M3.5.0,M10.5.0/3\n");
    EXPECT_EQ(sb.Read("/etc/sysconfig/clock"), "ZONE=Timezone/Europe/Berlin\nUTC=true\nARC=false\n");
    EXPECT_FALSE(sb.Exists("/etc/sysconfig/clock.tmp"));
    EXPECT_EQ(timezone, -3600);
    int dst = -1;
    ASSERT_EQ(VELMZoneIsDayLightSaving(&dst), 0);
    EXPECT_EQ(dst, 1);

    /* Leaving a zone with daylight-saving time for one without: the flag follows. */
    ASSERT_EQ(VELMZoneSet("Etc/GMT-8"), 1);
    EXPECT_EQ(sb.Read("/etc/sysconfig/clock"), "ZONE=Timezone/Etc/GMT-8\nUTC=false\nARC=false\n");
    EXPECT_EQ(sb.Read("/etc/TZ"), "<+08>-8\n");
    EXPECT_EQ(sb.Read("/simkernel/settimeofday"),
              "minuteswest=-60 dsttime=0\nminuteswest=-480 dsttime=0\n");
    EXPECT_TRUE(LockFree());
}

TEST_F(TimeZone, KwajaleinIsStoredAndAppliedAsFiji)
{
    ASSERT_EQ(VELMZoneSet("Kwajalein"), 1);
    EXPECT_EQ(sb.Read("/etc/localtime"), Rules("Pacific/Fiji"));
    EXPECT_NE(sb.Read("/etc/velminfo.conf").find("timezone=\"Fiji\"\n"), std::string::npos);
    EXPECT_EQ(sb.Read("/etc/TZ"), "<+12>-12\n");
    EXPECT_NE(sb.Read("/etc/sysconfig/clock").find("ZONE=Timezone/Fiji\n"), std::string::npos);
}

TEST_F(TimeZone, ZoneOutsideTheListStillSetsAndKeepsTheShortRule)
{
    Zone("Tokyo", "Asia/Tokyo");
    LogCapture log;
    ASSERT_EQ(VELMZoneSet("Tokyo"), 1);
    EXPECT_EQ(sb.Read("/etc/TZ"), "old rule\n");
    EXPECT_TRUE(log.Contains("Failed to get the short zone [Tokyo]"));
    EXPECT_EQ(sb.Read("/etc/localtime"), Rules("Asia/Tokyo"));
}

TEST_F(TimeZone, NamesThatLeaveTheFolderOrAreNoZoneFileChangeNothing)
{
    sb.Mkdir(std::string(kZoneDir) + "/America");
    sb.Write("/outside/Secret", "not rules");
    symlink(sb.Path("/outside").c_str(), sb.Path(std::string(kZoneDir) + "/Linked").c_str());
    symlink(sb.Path(std::string(kZoneDir) + "/Fiji").c_str(),
            sb.Path(std::string(kZoneDir) + "/FijiLink").c_str());
    // Files of the folder that are no compiled zone: the zone list itself (under its own
    // name and a second one), a text, a cut zone file, an empty file.
    sb.Write(std::string(kZoneDir) + "/Notes", "TZ rules follow\n");
    sb.Write(std::string(kZoneDir) + "/Cut", "TZi");
    sb.Write(std::string(kZoneDir) + "/Empty", "");
    ASSERT_EQ(link(sb.Path(std::string(kZoneDir) + "/tzlist").c_str(),
                   sb.Path(std::string(kZoneDir) + "/Etc/List").c_str()), 0);
    const std::string before = Files();
    const char *bad[] = {"Nowhere",    "America",    "FijiLink",    "Linked/Secret",
                         "../../../../outside/Secret", "Etc/../Europe/Berlin", "/etc/passwd", "Etc/./GMT-8",
                         "Etc//GMT-8", "",           "Fiji\n",      "Etc/GMT-8/",
                         "tzlist",     "Etc/List",   "Notes",       "Cut",
                         "Empty"};
    for (const char *zone : bad) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMZoneSet(zone), -1) << zone;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << zone;
        EXPECT_EQ(Files(), before) << zone;
    }
    LogCapture log;
    EXPECT_EQ(VELMZoneSet(nullptr), -1);
    EXPECT_TRUE(log.Contains("szZone input null"));
    EXPECT_TRUE(LockFree());
}

TEST_F(TimeZone, AFailureAtAnyFileLeavesEveryFileOfBefore)
{
    /* A folder in the place of the local-time file: the rules cannot be renamed over it. */
    unlink(sb.Path("/etc/localtime").c_str());
    sb.Write("/etc/localtime/keep", "x");
    std::string before = Files();
    EXPECT_EQ(VELMZoneSet("Europe/Berlin"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x8000);
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(sb.Read("/etc/localtime/keep"), "x");
    std::filesystem::remove_all(sb.Path("/etc/localtime"));

    sb.Write("/etc/localtime", "old rules");

    /* The files change as one: a rename failing at any file (the zone's key in the settings
     * is rewritten before them, the clock file comes once the others are in place and the
     * new zone applied) puts every file back, byte for byte, leaves no name behind and tells
     * the kernel nothing. */
    auto state = [&] {
        std::string text = Files();
        for (const char *dir : {"/etc", "/etc/sysconfig", "/simkernel"})
            for (const auto &e : std::filesystem::directory_iterator(sb.Path(dir)))
                text += " " + e.path().filename().string();
        return text;
    };
    const std::string all = state();
    for (const char *failing : {"/etc/localtime", "/etc/TZ", "/etc/sysconfig/clock"}) {
        SCOPED_TRACE(failing);
        velmtest::RenameFailsOnce fault(sb.Path(failing));
        EXPECT_EQ(VELMZoneSet("Europe/Berlin"), -1);
        EXPECT_TRUE(velmtest::RenameFailsOnce::Hit());
        EXPECT_EQ(state(), all);
        EXPECT_EQ(timezone, 0) << "the process keeps the zone of before";
    }
    EXPECT_TRUE(LockFree());

    /* No fixed temporary name: a folder at the old one is in nobody's way. */
    sb.Mkdir("/etc/sysconfig/clock.tmp");
    EXPECT_EQ(VELMZoneSet("Europe/Berlin"), 1);
    EXPECT_EQ(sb.Read("/etc/sysconfig/clock"), "ZONE=Timezone/Europe/Berlin\nUTC=true\nARC=false\n");
}

// A change cut off once its first files are in place (the process gone at the clock file's
// rename) is put back by the next reading of the zone: every file as before, the old zone.
int CutAtTheClock(int fromDir, const char *szFrom, int toDir, const char *szTo, unsigned int flags)
{
    if (std::string(szTo).find("/etc/sysconfig/clock") != std::string::npos)
        _exit(0);
    return renameat2(fromDir, szFrom, toDir, szTo, flags);
}

/* A change to Europe/Berlin in a child process cut off at the clock file. */
bool ChangeCutOffAtTheClock()
{
    pid_t pid = fork();
    if (pid == 0) {
        vlib::gChangeSetCalls.renameat2 = CutAtTheClock;
        VELMZoneSet("Europe/Berlin");
        _exit(1);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(TimeZone, AChangeCutOffIsPutBackByTheNextReading)
{
    const std::string before = Files();
    ASSERT_TRUE(ChangeCutOffAtTheClock());
    ASSERT_EQ(sb.Read("/etc/TZ"), "CET-1CEST,M3.5.0,M10.5.0/3\n") << "the files before it are in place";
    char zone[64];
    int need = 0;
    ASSERT_EQ(VELMZoneGet(zone, sizeof(zone), &need), 0);
    EXPECT_STREQ(zone, "Etc/GMT-8");
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(VELMZoneSet("Europe/Berlin"), 1) << "and the next change runs";
}

// Another writer of the settings: one that takes no lock writes a key while the change is
// under way, just before its rename of the short rule fails.
struct OtherWriter {
    std::string info, failAt;
    const char *key = nullptr, *value = nullptr;
    bool done = false;
} gOther;

int OtherWritesThenRenameFails(int fromDir, const char *szFrom, int toDir, const char *szTo, unsigned int flags)
{
    if (!gOther.done && gOther.failAt == szTo) {
        gOther.done = true;
        VLIBCFileSetKeyValue(gOther.info.c_str(), gOther.key, gOther.value, "%s=\"%s\"\n");
        errno = EIO;
        return -1;
    }
    return renameat2(fromDir, szFrom, toDir, szTo, flags);
}

/* A roll-back of the zone change, or the put-back of one cut off, sets back only the zone's
 * key of the settings: a key another writer wrote between the change's start and its
 * roll-back, or between the cut and the reading, stays; so does a zone written after the cut. */
TEST_F(TimeZone, APutBackKeepsWhatAnotherWriterWroteInTheSettings)
{
    const struct {
        const char *what;
        bool cutOff;
        const char *key, *value, *info;
    } cases[] = {
        {"a key written before the roll-back", false, "hostname", "other",
         "hostname=\"other\"\ntimezone=\"Etc/GMT-8\"\n"},
        {"a key written after the cut", true, "hostname", "other", "hostname=\"other\"\ntimezone=\"Etc/GMT-8\"\n"},
        {"a key added after the cut", true, "ntp", "pool", "hostname=\"box\"\ntimezone=\"Etc/GMT-8\"\nntp=\"pool\"\n"},
        {"the zone written after the cut", true, "timezone", "Fiji", "hostname=\"box\"\ntimezone=\"Fiji\"\n"},
    };
    const std::string info = sb.Read("/etc/velminfo.conf"), rule = sb.Read("/etc/TZ"),
                      rules = sb.Read("/etc/localtime"), clock = sb.Read("/etc/sysconfig/clock");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sb.Write("/etc/velminfo.conf", info);
        gOther = {sb.Path("/etc/velminfo.conf"), sb.Path("/etc/TZ"), c.key, c.value, false};
        if (c.cutOff) {
            ASSERT_TRUE(ChangeCutOffAtTheClock());
            ASSERT_NE(sb.Read("/etc/velminfo.conf"), info);
            ASSERT_EQ(VLIBCINFOSetKeyValue(c.key, c.value), 0);
            char zone[64];
            int need = 0;
            ASSERT_EQ(VELMZoneGet(zone, sizeof(zone), &need), 0);
        } else {
            vlib::ChangeSetCalls saved = vlib::gChangeSetCalls;
            vlib::gChangeSetCalls.renameat2 = OtherWritesThenRenameFails;
            EXPECT_EQ(VELMZoneSet("Europe/Berlin"), -1);
            vlib::gChangeSetCalls = saved;
            EXPECT_TRUE(gOther.done);
        }
        EXPECT_EQ(Files(), rules + "|" + c.info + "|" + rule + "|" + clock);
        EXPECT_FALSE(sb.Exists("/etc/.timezone.journal"));
    }
    EXPECT_TRUE(LockFree());
}

/* A power cut before any change of the zone's files (and after the last): once the next
 * reading of the zone has run, every file is old or every file new. */
TEST_F(TimeZone, APowerCutAnywhereEndsAllOldOrAllNew)
{
    const std::string info = sb.Read("/etc/velminfo.conf"), rule = sb.Read("/etc/TZ"),
                      rules = sb.Read("/etc/localtime"), clock = sb.Read("/etc/sysconfig/clock");
    velmtest::PowerCut power(sb.Path("/.powercut"), {});
    std::vector<std::string> env = power.Env();
    env.push_back("VELM_ROOT=" + sb.Root());
    velmtest::CutRoad road;
    road.reset = [&] {
        sb.Write("/etc/velminfo.conf", info);
        sb.Write("/etc/TZ", rule);
        sb.Write("/etc/localtime", rules);
        sb.Write("/etc/sysconfig/clock", clock);
    };
    road.run = [&] { return velmtest::RunWithEnv({VELM_RUN_ROAD, "0", "zone", "Europe/Berlin"}, env); };
    road.recover = [&] {
        char zone[64];
        int need = 0;
        EXPECT_EQ(VELMZoneGet(zone, sizeof(zone), &need), 0) << "the reading finishes a change cut off";
    };
    road.files = [&] { return Files(); };
    const velmtest::CutSweepResult r = velmtest::SweepPowerCuts(
        power, sb.Path("/.powercut"),
        {sb.Path("/etc/velminfo.conf"), sb.Path("/etc/TZ"), sb.Path("/etc/localtime"),
         sb.Path("/etc/sysconfig/clock"), sb.Path("/etc/.timezone.journal")},
        road);
    fprintf(stderr, "%s power-cut sweep: %zu points, %zu end old, %zu end new\n", "Time zone", r.points, r.olds, r.news);
    EXPECT_EQ(r.broken, "") << "old: " << r.oldFiles << "\nnew: " << r.newFiles;
    EXPECT_EQ(r.oldFiles, rules + "|" + info + "|" + rule + "|" + clock);
    EXPECT_NE(r.newFiles.find("timezone=\"Europe/Berlin\""), std::string::npos) << r.newFiles;
    EXPECT_GT(r.points, 5u);
    EXPECT_GT(r.olds, 0u);
    EXPECT_GT(r.news, 0u);
}

// Where the local-time file is a link into the zone folder, the link is replaced by the new
// rules and the zone file it named keeps its own.
TEST_F(TimeZone, SetReplacesALinkedLocalTimeAndLeavesItsTarget)
{
    std::string gmt8 = sb.Path(std::string(kZoneDir) + "/Etc/GMT-8");
    unlink(sb.Path("/etc/localtime").c_str());
    std::filesystem::create_symlink(gmt8, sb.Path("/etc/localtime"));
    EXPECT_EQ(VELMZoneSet("Europe/Berlin"), 1);
    EXPECT_EQ(velmtest::ReadHostFile(gmt8), Rules("Etc/GMT-8"));
    EXPECT_FALSE(std::filesystem::is_symlink(sb.Path("/etc/localtime")));
    EXPECT_EQ(sb.Read("/etc/localtime"), Rules("Europe/Berlin"));
}

TEST_F(TimeZone, GetReportsTheSizeItNeeds)
{
    int need = 0;
    ASSERT_EQ(VELMZoneGet(nullptr, 0, &need), 0);
    EXPECT_EQ(need, 10);
    char buf[16] = "untouched";
    EXPECT_EQ(VELMZoneGet(buf, 9, &need), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    EXPECT_EQ(need, 10);
    EXPECT_STREQ(buf, "untouched");
    ASSERT_EQ(VELMZoneGet(buf, 10, &need), 0);
    EXPECT_STREQ(buf, "Etc/GMT-8");
    EXPECT_TRUE(LockFree());

    EXPECT_EQ(VELMZoneGet(buf, sizeof(buf), nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMZoneGet(nullptr, 4, &need), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    sb.Write("/etc/velminfo.conf", "hostname=\"box\"\n");
    EXPECT_EQ(VELMZoneGet(buf, sizeof(buf), &need), -1);
    EXPECT_TRUE(LockFree());
}

TEST_F(TimeZone, DaylightSavingFlagFromTheClockFile)
{
    struct Case {
        const char *clock;
        int result, flag;
    } cases[] = {
        {"UTC=TRUE\n", 0, 1}, {"UTC=false\n", 0, 0}, {"UTC=\"True\"\n", 0, 1},
        {"ZONE=Timezone/Fiji\n", -1, 0}, {nullptr, -1, 0},
    };
    for (const Case &c : cases) {
        if (c.clock)
            sb.Write("/etc/sysconfig/clock", c.clock);
        else
            unlink(sb.Path("/etc/sysconfig/clock").c_str());
        int flag = 7;
        EXPECT_EQ(VELMZoneIsDayLightSaving(&flag), c.result) << (c.clock ? c.clock : "missing");
        EXPECT_EQ(flag, c.flag) << (c.clock ? c.clock : "missing");
    }
    EXPECT_EQ(VELMZoneIsDayLightSaving(nullptr), -1);
}

TEST(TimeNtpConf, EditsOneLineAndRefusesLineBreaks)
{
    Sandbox sb;
    sb.Mkdir("/etc");
    EXPECT_EQ(VELMTimeUpdateConf("server", "server 10.0.0.1 prefer"), 0);
    EXPECT_EQ(sb.Read("/etc/ntp.conf"), "server 10.0.0.1 prefer\n");
    sb.Write("/etc/ntp.conf", "# server comment\ndriftfile /var/x\nserver a\nfudge 1");
    EXPECT_EQ(VELMTimeUpdateConf("prefer", "server b prefer"), 0);
    EXPECT_EQ(sb.Read("/etc/ntp.conf"), "# server comment\ndriftfile /var/x\nserver a\nfudge 1\nserver b prefer\n");
    EXPECT_EQ(VELMTimeUpdateConf("server", "server c"), 0);
    EXPECT_EQ(VELMTimeUpdateConf("driftfile", nullptr), 0);
    EXPECT_EQ(VELMTimeUpdateConf("logfile", nullptr), 0);
    EXPECT_EQ(sb.Read("/etc/ntp.conf"), "# server comment\nserver c\nfudge 1\nserver b prefer\n");
    for (const char *bad : {"server d\nrestrict default", "server e\r"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMTimeUpdateConf("server", bad), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    EXPECT_EQ(sb.Read("/etc/ntp.conf"), "# server comment\nserver c\nfudge 1\nserver b prefer\n");
    /* Every line holds the empty text and a line end: such a text names no line. */
    for (const char *text : {"", " \t", "\n", "c\n", "\r"}) {
        for (const char *line : {"server x", static_cast<const char *>(nullptr)}) {
            VLIBCErrSet(0);
            EXPECT_EQ(VELMTimeUpdateConf(text, line), -1) << text;
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        }
    }
    EXPECT_EQ(sb.Read("/etc/ntp.conf"), "# server comment\nserver c\nfudge 1\nserver b prefer\n");
    EXPECT_EQ(VELMTimeUpdateConf(nullptr, "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

/* ntpd takes a line whose first character other than a blank is '#' for a comment: such a
 * line is never taken for the one to change or remove. */
TEST(TimeNtpConf, IndentedCommentLinesAreComments)
{
    Sandbox sb;
    sb.Mkdir("/etc");
    const std::string comments = "  # server old.example prefer\n\t#driftfile /x\n";
    sb.Write("/etc/ntp.conf", comments + "server a\ndriftfile /var/drift\n");
    EXPECT_EQ(VELMTimeUpdateConf("server", "server b"), 0);
    EXPECT_EQ(VELMTimeUpdateConf("driftfile", nullptr), 0);
    EXPECT_EQ(VELMTimeUpdateConf("prefer", "server b prefer"), 0);
    EXPECT_EQ(sb.Read("/etc/ntp.conf"), comments + "server b\nserver b prefer\n");
}

}  // namespace
