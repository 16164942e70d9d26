// Schedule lines of the crontab: the line form, reading it back, the lines in forms
// this family does not write, the line editor, the lock between writers and the
// reload signal to the cron daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "../support/signal_child.hpp"
#include "sandbox.hpp"
#include "velm/crontab.h"
#include "vlib/error.h"

using velmtest::LogCapture;
using velmtest::Sandbox;
using velmtest::SignalChild;

namespace {

// Every field not passed in stays zero, runsPerDay among them, and a command longer than the field
// is cut with its terminator kept. Bit n of the mask is weekday n, with 0 for Sunday:
// Schedule(0x22, 8, 20, 4, 0, "/bin/b") means Monday and Friday at 8:00, 12:00, 16:00 and 20:00.
VELMSCHEDULE Schedule(int mask, int start, int last, int interval, int minute, const char *cmd)
{
    VELMSCHEDULE s{};
    s.weekdayMask = mask;
    s.startHour = start;
    s.lastHour = last;
    s.hourInterval = interval;
    s.minute = minute;
    snprintf(s.szCommand, sizeof(s.szCommand), "%s", cmd);
    return s;
}

// Each test gets its own fixture object and so its own sandbox. The tests put text at the
// sandbox's crontab, call the library, and compare the whole file afterwards, so a change to a
// neighbouring line shows up as well as a wrong result.
class Crontab : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/etc");
        sb.Mkdir("/var/run");
        sb.Mkdir("/tmp/lock");
        // The error code outlives a call, so one left by an earlier test is cleared before this
        // one looks at it.
        VLIBCErrSet(0);
    }
    void Tab(const std::string &text, int mode = 0644) { sb.Write("/etc/crontab", text, mode); }
    std::string Tab() { return sb.Read("/etc/crontab"); }
    // Gives the permission bits alone, without the file type. A crontab that cannot be examined
    // gives -1, which no real mode equals, so a missing file cannot pass a mode check.
    int Mode()
    {
        struct stat st;
        return stat(sb.Path("/etc/crontab").c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
    }
    void PidFile(pid_t pid) { sb.Write("/var/run/crond.pid", std::to_string(pid) + "\n"); }

    Sandbox sb;
};

TEST_F(Crontab, ScheduleLineFormAndReadBack)
{
    // The read values stand apart from the schedule because the line does not carry all of it.
    // With an interval of 0, or with equal first and last hours, only the start hour is written: 8
    // to 8 every 4 becomes "8" and reads back with interval 0 and one run. "8-20/4" keeps all
    // three and gives 4 runs, at 8, 12, 16 and 20.
    struct Case {
        VELMSCHEDULE s;
        const char *line;
        int readStart, readLast, readInterval, runs;
    } cases[] = {
        {Schedule(127, 3, 3, 0, 15, "/usr/bin/x -a"), "15\t3\t*\t*\t*\troot\t/usr/bin/x -a", 3, 3,
         0, 1},
        {Schedule(0x22, 8, 20, 4, 0, "/bin/b"), "0\t8-20/4\t*\t*\t1,5\troot\t/bin/b", 8, 20, 4, 4},
        {Schedule(0x41, 8, 8, 4, 59, "/bin/c"), "59\t8\t*\t*\t0,6\troot\t/bin/c", 8, 8, 0, 1},
        {Schedule(0xFF, 0, 23, 0, 7, "/bin/d"), "7\t0\t*\t*\t0,1,2,3,4,5,6\troot\t/bin/d", 0, 0, 0,
         1},
    };
    for (const Case &c : cases) {
        // An empty file leaves nothing to replace, so the whole text after the call must be the
        // one new line.
        Tab("");
        ASSERT_EQ(VELMScheduleSetNoHup(&c.s, 0), 0) << c.line;
        EXPECT_EQ(Tab(), std::string(c.line) + "\n");
        VELMSCHEDULE got{};
        ASSERT_EQ(VELMScheduleGet(c.s.szCommand, &got), 1) << c.line;
        // Bit 7 has no weekday and is dropped on writing. The mask 0xFF is accepted, is written as
        // the seven days spelled out where 127 gives "*", and reads back as 127.
        EXPECT_EQ(got.weekdayMask, c.s.weekdayMask & 127) << c.line;
        EXPECT_EQ(got.startHour, c.readStart) << c.line;
        EXPECT_EQ(got.lastHour, c.readLast) << c.line;
        EXPECT_EQ(got.hourInterval, c.readInterval) << c.line;
        EXPECT_EQ(got.minute, c.s.minute) << c.line;
        EXPECT_EQ(got.runsPerDay, c.runs) << c.line;
        /* On reading, the command is its first word only. */
        std::string cmd = c.s.szCommand;
        EXPECT_EQ(std::string(got.szCommand), cmd.substr(0, cmd.find(' '))) << c.line;
    }
}

// The command the cron daemon hands to the shell for a line of this form: the text after
// the user field, where "\\%" stands for '%' and a bare '%' ends the command.
std::string CronCommand(const std::string &line)
{
    // Each round moves past one tab: five time fields, then the user. The line must hold at least
    // six tabs, since a failed search gives npos, and npos + 1 wraps round to 0, the start of the
    // line.
    size_t at = 0;
    for (int field = 0; field < 6; ++field)
        at = line.find('\t', at) + 1;
    std::string cmd;
    for (size_t i = at; i < line.size() && line[i] != '\n'; ++i) {
        // Both characters are used up here, so "+\%Y\%m" comes out as "+%Y%m". A backslash before
        // anything else is copied as it stands, which is how "a\b" passes through unchanged.
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '%') {
            cmd += '%';
            ++i;
        } else if (line[i] == '%') {
            break;
        } else {
            cmd += line[i];
        }
    }
    return cmd;
}

TEST_F(Crontab, CommandsWithPercentReachTheShellAsSaved)
{
    // These cover several percents in a word, one at the very end, two side by side along with a
    // backslash that escapes nothing, and a command with no percent at all.
    const char *commands[] = {"/usr/bin/date +%Y%m%d", "/bin/echo 100%", "/bin/x %% a\\b",
                              "/bin/plain"};
    for (const char *cmd : commands) {
        SCOPED_TRACE(cmd);
        Tab("0\t1\t*\t*\t*\troot\t/bin/keep\n");
        VELMSCHEDULE s = Schedule(127, 2, 2, 0, 30, cmd);
        ASSERT_EQ(VELMScheduleSetNoHup(&s, 0), 0);
        // The file holds the escaped form while the caller passes the plain one. If the look-up
        // compared the two without allowing for that, this second call would add a third line and
        // the count below would be 3.
        ASSERT_EQ(VELMScheduleSetNoHup(&s, 0), 0) << "found again and replaced in place";
        std::string tab = Tab();
        // The kept line comes first and a new schedule goes to the end, so the text after the
        // first line end is the line just written.
        std::string line = tab.substr(tab.find('\n') + 1);
        EXPECT_EQ(std::count(tab.begin(), tab.end(), '\n'), 2) << tab;
        EXPECT_EQ(CronCommand(line), cmd) << line;
        VELMSCHEDULE got{};
        ASSERT_EQ(VELMScheduleGet(cmd, &got), 1);
        std::string word = cmd;
        EXPECT_EQ(std::string(got.szCommand), word.substr(0, word.find(' ')));
        ASSERT_EQ(VELMScheduleRemoveNoHup(cmd), 0);
        EXPECT_EQ(Tab(), "0\t1\t*\t*\t*\troot\t/bin/keep\n");
    }
    // A line written raw before is still the command's line.
    Tab("5\t4\t*\t*\t*\troot\t/usr/bin/date +%Y\n");
    VELMSCHEDULE got{};
    ASSERT_EQ(VELMScheduleGet("/usr/bin/date +%Y", &got), 1);
    EXPECT_EQ(got.minute, 5);
    ASSERT_EQ(VELMScheduleRemoveNoHup("/usr/bin/date +%Y"), 0);
    EXPECT_EQ(Tab(), "");
    // A backslash right before a '%' cannot reach the shell through cron.
    Tab("");
    VELMSCHEDULE bad = Schedule(127, 2, 2, 0, 30, "/usr/bin/printf a\\%b");
    EXPECT_EQ(VELMScheduleSetNoHup(&bad, 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(Tab(), "");
}

TEST_F(Crontab, WritersRefuseBadSchedulesAndLeaveTheFile)
{
    std::string longCmd(1010, 'x');
    VELMSCHEDULE noNul = Schedule(1, 1, 1, 0, 1, "/bin/a");
    // Fills the field to its last byte, leaving no terminator, so the writer has to notice that
    // the text does not end within the field.
    memset(noNul.szCommand, 'a', sizeof(noNul.szCommand));
    // Each entry breaks one rule: no weekday (0x80 holds only the unused bit), an hour outside 0
    // to 23, a last hour below the first, an interval of 24, a minute outside 0 to 59, or a bad
    // command. A line end inside a command matters most, because what follows it would become a
    // crontab line of its own.
    VELMSCHEDULE cases[] = {
        Schedule(0, 1, 1, 0, 1, "/bin/a"),     Schedule(0x80, 1, 1, 0, 1, "/bin/a"),
        Schedule(1, 24, 24, 0, 1, "/bin/a"),   Schedule(1, -1, 1, 0, 1, "/bin/a"),
        Schedule(1, 9, 8, 1, 1, "/bin/a"),     Schedule(1, 1, 2, 24, 1, "/bin/a"),
        Schedule(1, 1, 1, 0, 60, "/bin/a"),    Schedule(1, 1, 1, 0, -1, "/bin/a"),
        Schedule(1, 1, 1, 0, 1, "/bin/a\n* * * * * root /bin/evil"),
        Schedule(1, 1, 1, 0, 1, "/bin/a\r"),   Schedule(1, 1, 1, 0, 1, longCmd.c_str()),
        noNul,
    };
    Tab("0\t1\t*\t*\t*\troot\t/bin/keep\n");
    LogCapture log;
    for (const VELMSCHEDULE &s : cases) {
        // Appending needs no look-up of an old line, so it is tried as well to show that the
        // checks do not depend on that path.
        for (int append : {0, 1}) {
            VLIBCErrSet(0);
            EXPECT_EQ(VELMScheduleSet(&s, append), -1);
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        }
    }
    EXPECT_EQ(Tab(), "0\t1\t*\t*\t*\troot\t/bin/keep\n");
    EXPECT_TRUE(log.Contains("time or command error"));
    EXPECT_EQ(VELMScheduleSet(nullptr, 0), -1);
    EXPECT_EQ(VELMScheduleSetNoHup(nullptr, 1), -1);
    EXPECT_TRUE(log.Contains("PVELMSCHEDULE is NULL"));
}

TEST_F(Crontab, ReaderKeepsThePartRulesForItsOwnForm)
{
    // A result of 1 means the line was read, and -1 that the command's line was found but a field
    // could not be taken. The mask shows the weekday list: "1,7" sets bits 1 and 0, which is 3,
    // and ",3,," skips its empty parts and gives 8. "7-9/2" runs at 7 and 9, so twice a day.
    struct Case {
        const char *line;
        int result, mask, start, last, interval, runs;
        const char *logged;
    } cases[] = {
        /* 7 is cron's Sunday, as 0 is. */
        {"0\t1\t*\t*\t1,7\troot\t/bin/w", 1, 3, 1, 1, 0, 1, nullptr},
        {"0 1 * * 7 root /bin/w", 1, 1, 1, 1, 0, 1, nullptr},
        {"0\t1\t*\t*\t,3,,\troot\t/bin/w", 1, 8, 1, 1, 0, 1, nullptr},
        {"0 7-9/2 * * * root /bin/w", 1, 127, 7, 9, 2, 2, nullptr},
        {"59\t1\t*\t*\t*\troot\t/bin/w", 1, 127, 1, 1, 0, 1, nullptr},
        {"0\t1\t*\t*\t*\troot\t/bin/w\r", 1, 127, 1, 1, 0, 1, nullptr},
        {"0\t123\t*\t*\t*\troot\t/bin/w", -1, 0, 0, 0, 0, 0, "hour field format error. : 123"},
        {"0\t24\t*\t*\t*\troot\t/bin/w", -1, 0, 0, 0, 0, 0, "hour field exceeded. : 24"},
        {"0\t1-25/2\t*\t*\t*\troot\t/bin/w", -1, 0, 0, 0, 0, 0, "hour field exceeded."},
        {"0\t1-5/24\t*\t*\t*\troot\t/bin/w", -1, 0, 0, 0, 0, 0, "hour field exceeded."},
        {"5\t3\t/bin/w", -1, 0, 0, 0, 0, 0, "wday or hours field from /etc/crontab is empty"},
    };
    for (const Case &c : cases) {
        // The commented line above names the same command at 2 o'clock. A reader that did not pass
        // over comments would return that hour in place of the expected result.
        Tab(std::string("# 0 2 * * * root /bin/w\n") + c.line + "\n");
        LogCapture log;
        VELMSCHEDULE got{};
        EXPECT_EQ(VELMScheduleGet("/bin/w", &got), c.result) << c.line;
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.line << "\n" << log.All();
        }
        // The remaining numbers of a refused line are only fillers in the table, so they are not
        // compared.
        if (c.result != 1)
            continue;
        EXPECT_EQ(got.weekdayMask, c.mask) << c.line;
        EXPECT_EQ(got.startHour, c.start) << c.line;
        EXPECT_EQ(got.lastHour, c.last) << c.line;
        EXPECT_EQ(got.hourInterval, c.interval) << c.line;
        EXPECT_EQ(got.runsPerDay, c.runs) << c.line;
        EXPECT_STREQ(got.szCommand, "/bin/w");
    }
}

TEST_F(Crontab, LinesInOtherCronFormsAreNeverReadAsNumbers)
{
    const char *foreign[] = {
        "17\t*\t*\t*\t*\troot\t/bin/job",        // hourly, not daily at 00:17
        "*/5\t3\t*\t*\t*\troot\t/bin/job",       // a step in the minute
        "0\t*/2\t*\t*\t*\troot\t/bin/job",       // a step in the hour
        "0\t1-5\t*\t*\t*\troot\t/bin/job",       // a range without a step
        "0\t1,13\t*\t*\t*\troot\t/bin/job",      // a list of hours
        "0\t3\t*\t*\t1-5\troot\t/bin/job",       // a weekday range, not Monday alone
        "0\t3\t*\t*\tmon\troot\t/bin/job",       // a weekday name, not Sunday
        "0\t3\t1\t*\t*\troot\t/bin/job",         // a day of the month
        "0\t3\t*\t*\t*\tnobody\t/bin/job",       // another user
        /* Fields the writers would refuse: such a line is not one of theirs. */
        "75 1 * * * root /bin/job",              // minute out of range
        "0 7-3/2 * * * root /bin/job",           // last hour below the first
        "0\t3\t*\t*\t1,9\troot\t/bin/job",       // a weekday above 7
        "0\t3\t*\t*\t,\troot\t/bin/job",         // no weekday at all
        "@reboot\troot\t/bin/job",
    };
    for (const char *line : foreign) {
        Tab(std::string(line) + "\n");
        VELMSCHEDULE got{};
        // No valid minute is negative, so finding -5 afterwards shows that a look-up without a
        // match leaves the caller's struct alone.
        got.minute = -5;
        VLIBCErrSet(0);
        EXPECT_EQ(VELMScheduleGet("/bin/job", &got), 0) << line;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND) << line;
        EXPECT_EQ(got.minute, -5) << line;
        /* Writers pass the line over too: it stays byte for byte. */
        VELMSCHEDULE s = Schedule(127, 4, 4, 0, 30, "/bin/job");
        // Replacing is asked for, but the foreign line does not count as the command's line, so
        // the new schedule is added below it.
        ASSERT_EQ(VELMScheduleSetNoHup(&s, 0), 0) << line;
        EXPECT_EQ(Tab(), std::string(line) + "\n30\t4\t*\t*\t*\troot\t/bin/job\n") << line;
        ASSERT_EQ(VELMScheduleRemoveNoHup("/bin/job"), 0) << line;
        EXPECT_EQ(Tab(), std::string(line) + "\n") << line;
        // The second removal finds no line of the family's own form. That is still a success, and
        // it must not fall back to the foreign line.
        ASSERT_EQ(VELMScheduleRemoveNoHup("/bin/job"), 0) << line;
        EXPECT_EQ(Tab(), std::string(line) + "\n") << line;
    }
}

TEST_F(Crontab, GetAndRemoveLoopRetiresOnlyTheLinesItReads)
{
    /* The conversion of power-off lines: while a line is found, remove it and add the
     * same schedule for the new command. The hourly line is not one it can carry over. */
    Tab("MAILTO=\"\"\n"
        "17\t*\t*\t*\t*\troot\t/sbin/poweroff\n"
        "30\t22\t*\t*\t1,2\troot\t/sbin/poweroff -f\n"
        "0\t5\t*\t*\t*\troot\t/bin/other\n");
    VELMSCHEDULE s{};
    int rounds = 0;
    // The limit of 5 keeps a removal that fails to take its line away from looping for ever. The
    // look-up matches "/sbin/poweroff -f" by its command without the argument, and passes over the
    // hourly line, which would otherwise be found again each round.
    while (VELMScheduleGet("/sbin/poweroff", &s) == 1 && rounds < 5) {
        ++rounds;
        ASSERT_EQ(VELMScheduleRemoveNoHup("/sbin/poweroff"), 0);
        // The struct just read supplies the time and weekdays for the new line, so only the
        // command is exchanged: 22:30 on days 1 and 2 is carried over.
        snprintf(s.szCommand, sizeof(s.szCommand), "%s", "/usr/velm/bin/velm_poweroff_feasible_check");
        ASSERT_EQ(VELMScheduleSetNoHup(&s, 1), 0);
    }
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(Tab(), "MAILTO=\"\"\n"
                     "17\t*\t*\t*\t*\troot\t/sbin/poweroff\n"
                     "0\t5\t*\t*\t*\troot\t/bin/other\n"
                     "30\t22\t*\t*\t1,2\troot\t/usr/velm/bin/velm_poweroff_feasible_check\n");
}

TEST_F(Crontab, SetReplacesInPlaceAppendsOrAddsASecondLine)
{
    // The text has a commented twin of the line to replace, a last line without a line end, and a
    // tighter mode. The replacement must touch neither the twin nor the missing line end, while
    // the mode becomes 0644.
    Tab("# 0\t1\t*\t*\t*\troot\t/bin/a\n"
        "0\t1\t*\t*\t*\troot\t/bin/a\n"
        "0\t2\t*\t*\t*\troot\t/bin/b", 0600);
    VELMSCHEDULE a = Schedule(2, 9, 9, 0, 45, "/bin/a");
    ASSERT_EQ(VELMScheduleSetNoHup(&a, 0), 0);
    EXPECT_EQ(Tab(), "# 0\t1\t*\t*\t*\troot\t/bin/a\n"
                     "45\t9\t*\t*\t1\troot\t/bin/a\n"
                     "0\t2\t*\t*\t*\troot\t/bin/b");
    EXPECT_EQ(Mode(), 0644);
    VELMSCHEDULE c = Schedule(127, 1, 1, 0, 0, "/bin/c");
    // With no line for the command, replacing turns into adding, and the unfinished last line
    // first gets its line end so that the two do not run together. The next call passes 1 and adds
    // a second copy although an equal line is there.
    ASSERT_EQ(VELMScheduleSetNoHup(&c, 0), 0);
    ASSERT_EQ(VELMScheduleSetNoHup(&c, 1), 0);
    EXPECT_EQ(Tab(), "# 0\t1\t*\t*\t*\troot\t/bin/a\n"
                     "45\t9\t*\t*\t1\troot\t/bin/a\n"
                     "0\t2\t*\t*\t*\troot\t/bin/b\n"
                     "0\t1\t*\t*\t*\troot\t/bin/c\n"
                     "0\t1\t*\t*\t*\troot\t/bin/c\n");
    /* Each removal takes one line; a caller repeats get-and-remove for all. */
    ASSERT_EQ(VELMScheduleRemoveNoHup("/bin/c"), 0);
    VELMSCHEDULE got{};
    EXPECT_EQ(VELMScheduleGet("/bin/c", &got), 1);
    ASSERT_EQ(VELMScheduleRemoveNoHup("/bin/c"), 0);
    EXPECT_EQ(VELMScheduleGet("/bin/c", &got), 0);
    EXPECT_EQ(VELMScheduleRemoveNoHup(nullptr), -1);
    EXPECT_EQ(VELMScheduleGet(nullptr, &got), -1);
    EXPECT_EQ(VELMScheduleGet("/bin/c", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(Crontab, MissingCrontabHoldsNoLineAndIsCreatedBySet)
{
    VELMSCHEDULE got{};
    EXPECT_EQ(VELMScheduleGet("/bin/a", &got), 0);
    // Removing from a crontab that does not exist succeeds and must not create an empty one.
    EXPECT_EQ(VELMScheduleRemoveNoHup("/bin/a"), 0);
    EXPECT_FALSE(sb.Exists("/etc/crontab"));
    VELMSCHEDULE a = Schedule(127, 1, 1, 0, 5, "/bin/a");
    ASSERT_EQ(VELMScheduleSetNoHup(&a, 0), 0);
    EXPECT_EQ(Tab(), "5\t1\t*\t*\t*\troot\t/bin/a\n");
    EXPECT_EQ(Mode(), 0644);
}

TEST_F(Crontab, LineEditorReplacesAppendsAndDeletes)
{
    Tab("a one\n# b comment\nb two\n", 0600);
    EXPECT_EQ(VELMCrontabUpdate("two", "b three", 0), 0);
    EXPECT_EQ(Tab(), "a one\n# b comment\nb three\n");
    // The only line holding this word is a comment, which the editor does not match, so the new
    // text is appended and the comment stays.
    EXPECT_EQ(VELMCrontabUpdate("comment", "c four", 0), 0);
    EXPECT_EQ(Tab(), "a one\n# b comment\nb three\nc four\n");
    EXPECT_EQ(VELMCrontabUpdate("one", nullptr, 0), 0);
    EXPECT_EQ(Tab(), "# b comment\nb three\nc four\n");
    // The earlier edits have already set the mode, so it is tightened again here. An edit that
    // matches nothing and adds nothing keeps the text but still leaves the mode at 0644.
    chmod(sb.Path("/etc/crontab").c_str(), 0600);
    EXPECT_EQ(VELMCrontabUpdate("nowhere", nullptr, 0), 0);
    EXPECT_EQ(Tab(), "# b comment\nb three\nc four\n");
    EXPECT_EQ(Mode(), 0644);
}

// The line editor holds a line of up to 127 characters: one of 128 is refused whole.
TEST_F(Crontab, LineEditorTakesLinesUpTo127Characters)
{
    const std::string head = "0\t1\t*\t*\t*\troot\t/bin/edge ";
    // The length counts the characters before the line end. The head has 25, so 102 or 103 fillers
    // make the two sizes, one on each side of the limit.
    for (size_t size : {127u, 128u}) {
        SCOPED_TRACE(size);
        const std::string line = head + std::string(size - head.size(), 'y');
        Tab(line + "\nkeep\n");
        EXPECT_EQ(VELMCrontabUpdate("/bin/edge", "0 2 * * * root /bin/edge", 0), size < 128 ? 0 : -1);
        EXPECT_EQ(Tab(), (size < 128 ? std::string("0 2 * * * root /bin/edge") : line) + "\nkeep\n");
    }
}

TEST_F(Crontab, LineEditorRefusesWhatWouldHurtTheFile)
{
    // The head of 25 characters and 110 fillers make 135, above the editor's limit. The edit must
    // fail as a whole, without replacing a part of the line or losing the one after it.
    std::string longLine = "0\t1\t*\t*\t*\troot\t/bin/long " + std::string(110, 'y');
    ASSERT_GE(longLine.size(), 128u);
    Tab(longLine + "\nkeep\n");
    LogCapture log;
    EXPECT_EQ(VELMCrontabUpdate("/bin/long", "0 2 * * * root /bin/long", 0), -1);
    EXPECT_TRUE(log.Contains("Failed to get line in crontab"));
    EXPECT_EQ(Tab(), longLine + "\nkeep\n");
    // The line to replace does exist here, so the refusal can only come from the new text, whose
    // line end would split it into several crontab lines.
    for (const char *bad : {"x\n* * * * * root /bin/evil", "x\r", "\n"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMCrontabUpdate("keep", bad, 0), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    EXPECT_EQ(Tab(), longLine + "\nkeep\n");
    EXPECT_EQ(VELMCrontabUpdate(nullptr, "x", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

/* What no writer of ours leaves at the crontab's name (a socket, a link that loops) is no
 * crontab to edit: every edit is refused, and it stays as it is rather than replaced by a
 * crontab of the one line. */
TEST_F(Crontab, EditsOfACrontabThatCannotBeReadAreRefused)
{
    const std::string tab = sb.Path("/etc/crontab");
    const struct {
        const char *what;
        // Returns void because a failed ASSERT leaves the function it stands in with a plain
        // return. It therefore ends only this step, not the whole test.
        std::function<void()> make;
        mode_t type;
    } kinds[] = {{"a socket",
                  [&] {
                      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                      sockaddr_un addr{};
                      addr.sun_family = AF_UNIX;
                      // The comparison is strict to leave room for the terminator that is copied
                      // along with the path.
                      ASSERT_LT(tab.size(), sizeof(addr.sun_path));
                      memcpy(addr.sun_path, tab.c_str(), tab.size() + 1);
                      ASSERT_EQ(bind(fd, (sockaddr *)&addr, sizeof(addr)), 0);
                      // Closing the descriptor does not remove the name made by bind, so the
                      // socket stays in the crontab's place.
                      close(fd);
                  },
                  S_IFSOCK},
                 {"a link that loops", [&] { ASSERT_EQ(symlink("crontab", tab.c_str()), 0); }, S_IFLNK}};
    const VELMSCHEDULE s = Schedule(127, 1, 1, 0, 5, "/bin/a");
    const std::pair<const char *, std::function<int()>> edits[] = {
        {"VELMCrontabUpdate", [] { return VELMCrontabUpdate("/bin/a", "5 1 * * * root /bin/a", 0); }},
        {"VELMScheduleSetNoHup", [&] { return VELMScheduleSetNoHup(&s, 0); }},
    };
    for (const auto &kind : kinds) {
        for (const auto &[name, edit] : edits) {
            SCOPED_TRACE(std::string(kind.what) + ", " + name);
            // Clears what the round before left, since neither bind nor symlink replaces an
            // existing name. In the first round there is nothing to remove, and the result is
            // ignored.
            unlink(tab.c_str());
            kind.make();
            EXPECT_EQ(edit(), -1);
            struct stat st;
            // Looks at the name itself. Following it, as stat does, would fail on a link that
            // points to itself.
            ASSERT_EQ(lstat(tab.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, kind.type);
        }
    }
}

/* Every line holds the empty command and a line end: a look-up, replacement or removal by
 * such a text would take another command's schedule (or the crontab's first line). */
TEST_F(Crontab, AnEmptyCommandNamesNoLine)
{
    const std::string tab = "SHELL=/bin/sh\n0\t1\t*\t*\t*\troot\t/bin/keep\n5\t2\t*\t*\t*\troot\t/bin/other\n";
    Tab(tab);
    // Besides empty and blank texts, the list has a real command with a line end after it: it must
    // be refused too, not trimmed and matched to the line of "/bin/keep".
    for (const char *cmd : {"", " ", "\t \t", "\n", " \n", "/bin/keep\n", "\r"}) {
        SCOPED_TRACE(std::string("[") + cmd + "]");
        VELMSCHEDULE s = Schedule(127, 2, 2, 0, 30, cmd);
        for (int append : {0, 1}) {
            VLIBCErrSet(0);
            EXPECT_EQ(VELMScheduleSetNoHup(&s, append), -1);
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        }
        EXPECT_EQ(VELMScheduleRemoveNoHup(cmd), -1);
        EXPECT_EQ(VELMScheduleRemove(cmd), -1);
        EXPECT_EQ(VELMCrontabUpdate(cmd, nullptr, 0), -1);
        EXPECT_EQ(VELMCrontabUpdate(cmd, "0 1 * * * root /bin/new", 0), -1);
        VELMSCHEDULE got{};
        EXPECT_EQ(VELMScheduleGet(cmd, &got), -1);
        EXPECT_EQ(Tab(), tab);
    }
}

TEST_F(Crontab, ReloadSignalGoesToTheDaemonOfThePidFile)
{
    Tab("0\t1\t*\t*\t*\troot\t/bin/a\n");
    VELMSCHEDULE b = Schedule(127, 2, 2, 0, 0, "/bin/b");
    // The entries run in order on one crontab: the first removes "/bin/a", the second adds a line
    // for it again, the two sets add and then replace "/bin/b", and the last removal finds nothing
    // left but still returns 0. The schedule comes as an argument because only a lambda without
    // captures converts to a function pointer.
    struct Case {
        const char *what;
        int (*call)(VELMSCHEDULE *);
        int signal;
    } cases[] = {
        {"update with flag 1", [](VELMSCHEDULE *) { return VELMCrontabUpdate("/bin/a", nullptr, 1); },
         SIGHUP},
        {"update with flag 0", [](VELMSCHEDULE *) { return VELMCrontabUpdate("/bin/a", "x /bin/a", 0); },
         SIGUSR1},
        {"set", [](VELMSCHEDULE *s) { return VELMScheduleSet(s, 0); }, SIGHUP},
        {"set without hup", [](VELMSCHEDULE *s) { return VELMScheduleSetNoHup(s, 0); }, SIGUSR1},
        {"remove", [](VELMSCHEDULE *) { return VELMScheduleRemove("/bin/b"); }, SIGHUP},
        {"remove without hup", [](VELMSCHEDULE *) { return VELMScheduleRemoveNoHup("/bin/b"); },
         SIGUSR1},
    };
    for (const Case &c : cases) {
        // A new child for each call keeps a signal from an earlier entry from being counted for
        // this one. Its pid must be in the file before the call, which looks up there whom to
        // signal.
        SignalChild crond;
        ASSERT_GT(crond.Pid(), 0);
        PidFile(crond.Pid());
        EXPECT_EQ(c.call(&b), 0) << c.what;
        EXPECT_EQ(crond.FirstSignal(), c.signal) << c.what;
    }
}

TEST_F(Crontab, PidFileTextIsNeverRunByAShell)
{
    Tab("0\t1\t*\t*\t*\troot\t/bin/a\n");
    // The backquotes would run the touch if this text ever became part of a shell command, and the
    // file it makes would give that away. As no pid can be read, the signal fails and is logged,
    // but the removal itself still succeeds.
    sb.Write("/var/run/crond.pid", "`touch " + sb.Path("/pwned") + "`\n");
    LogCapture log;
    EXPECT_EQ(VELMScheduleRemove("/bin/a"), 0);
    EXPECT_FALSE(sb.Exists("/pwned"));
    EXPECT_TRUE(log.Contains("Failed to hup crond"));
    EXPECT_EQ(Tab(), "");
}

TEST_F(Crontab, ConcurrentWritersLoseNoEdit)
{
    Tab("0\t0\t*\t*\t*\troot\t/bin/keep\n");
    const int kRounds = 40;
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        // Both children rewrite the same file over and over. An edit that read the text before the
        // other's write and stored it afterwards would bring back an old line or drop a new one.
        kids[k] = fork();
        if (kids[k] == 0) {
            std::string cmd = "/bin/writer" + std::to_string(k);
            bool ok = true;
            for (int i = 0; i < kRounds && ok; ++i) {
                VELMSCHEDULE s = Schedule(127, i % 24, i % 24, 0, k, cmd.c_str());
                // Each child has its own schedule line, told apart by the minute, and both share
                // the "/bin/x" line. Deleting that line succeeds even when the other child has
                // already done so, and every add is followed by a delete, so none is left at the
                // end.
                ok = VELMScheduleSetNoHup(&s, 0) == 0 && VELMCrontabUpdate("/bin/x", "x /bin/x", 0) == 0 &&
                     VELMCrontabUpdate("/bin/x", nullptr, 0) == 0;
            }
            // Leaves at once, so the child neither destroys its copy of the fixture nor goes on to
            // run the remaining tests.
            _exit(ok ? 0 : 1);
        }
    }
    // Both children must have ended before the file is read, or the last hours and the line count
    // would not be settled.
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string tab = Tab();
    EXPECT_NE(tab.find("0\t0\t*\t*\t*\troot\t/bin/keep\n"), std::string::npos) << tab;
    for (int k = 0; k < 2; ++k) {
        VELMSCHEDULE got{};
        std::string cmd = "/bin/writer" + std::to_string(k);
        ASSERT_EQ(VELMScheduleGet(cmd.c_str(), &got), 1) << tab;
        // The last round is number 39, and 39 % 24 is 15, so an older hour here would mean that
        // the final write was lost.
        EXPECT_EQ(got.startHour, (kRounds - 1) % 24);
        EXPECT_EQ(got.minute, k);
    }
    // One kept line and one for each writer. A higher count would mean a doubled schedule or a
    // "/bin/x" line that came back.
    EXPECT_EQ(std::count(tab.begin(), tab.end(), '\n'), 3) << tab;
}

}  // namespace
