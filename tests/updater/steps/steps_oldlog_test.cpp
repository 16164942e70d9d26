// The old event-log converter: old logs built byte by byte in their big-endian layout,
// plain and wrapped, turned into text logs on a sandbox root; damaged records and files,
// and a seeded mutation loop over whole logs and single records.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "updt/steps.h"
#include "velm/eventlog.h"

namespace {

// The event texts every case of this program reads (the look-up keeps them for the
// process, so they never differ between cases).
const char kEvents[] = "[1F100000]\n"
                       "1F100001=Test\n"
                       "1F100002=User [@1] logged in from [@2]\n"
                       "1F100003=\n";
constexpr uint32_t kTest = 0x1F100001, kLogin = 0x1F100002, kEmpty = 0x1F100003,
                   kUnknown = 0x1F100009;

void Be16(std::string &out, uint32_t v)
{
    out += (char)(v >> 8 & 0xFF);
    out += (char)(v & 0xFF);
}

void Be32(std::string &out, uint32_t v)
{
    Be16(out, v >> 16);
    Be16(out, v & 0xFFFF);
}

struct Rec {
    uint32_t level, time;
    std::string s1, s2;
    uint32_t code;
    std::string args[4];
};

// A record with its length field.
std::string Record(const Rec &r)
{
    std::string body;
    Be16(body, r.level);
    Be32(body, r.time);
    Be16(body, (uint32_t)r.s1.size());
    Be16(body, (uint32_t)r.s2.size());
    Be32(body, r.code);
    for (const std::string &a : r.args)
        Be16(body, (uint32_t)a.size());
    body += r.s1 + r.s2;
    for (const std::string &a : r.args)
        body += a;
    std::string rec;
    Be16(rec, (uint32_t)body.size() + 2);
    return rec + body;
}

// A log: 8 unread bytes, start, end, then the record area as given.
std::string Log(int32_t start, int32_t end, const std::string &area)
{
    std::string out = "OLDLOG\1\2";
    Be32(out, (uint32_t)start);
    Be32(out, (uint32_t)end);
    return out + area;
}

std::string Time(time_t t)
{
    return VELMLogTimeStrGet(t);
}

std::string Line(const char *level, time_t t, const std::string &who, const std::string &text)
{
    return std::string(level) + "\t" + Time(t) + "\t" + who + ":\t" + text + "\n";
}

Rec Login(uint32_t t, const char *user)
{
    return {1, t, "x", "admin", kLogin, {user, "10.0.0.1", "", ""}};
}

class OldLog : public ::testing::Test {
protected:
    OldLog()
    {
        sb.Write("/usr/velm/velmsdk/texts/enu/events", kEvents);
        sb.Mkdir("/var/log");
    }
    void Old(const std::string &content, const char *name = "velmsys")
    {
        sb.Write(std::string("/var/log/") + name + ".log", content);
    }
    std::string New(const char *name = "velmsys")
    {
        return sb.Read(std::string("/var/log/velmlog/") + name + ".log");
    }
    // The text log of an earlier conversion gone: the next one starts the log anew.
    void NoNew(const char *name = "velmsys")
    {
        unlink(sb.Path(std::string("/var/log/velmlog/") + name + ".log").c_str());
    }

    velmtest::Sandbox sb;
    velmtest::LogCapture log;
};

TEST_F(OldLog, EmptyRingGivesAnEmptyTextLog)
{
    Old(Log(16, 16, Record(Login(5, "ann"))));
    EXPECT_EQ(UpdateConvertOldLogs(), 0) << log.All();
    EXPECT_TRUE(sb.Exists("/var/log/velmlog/velmsys.log"));
    EXPECT_EQ(New(), "");
    EXPECT_FALSE(sb.Exists("/var/log/velmsys.log"));
    struct stat st;
    ASSERT_EQ(stat(sb.Path("/var/log/velmlog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(log.Contains("Log Convert /var/log/velmsys.log to /var/log/velmlog/velmsys.log"))
        << log.All();
}

TEST_F(OldLog, RecordsBecomeLinesByLevelTimeSourceAndText)
{
    std::string area = Record({3, 0, "", "admin", kTest, {}}) +
                       Record({2, 86400, "s", "backup", kTest, {}}) +
                       Record({7, 1700000000, "", "admin", kLogin, {"ann", "10.0.0.1", "", ""}}) +
                       Record({1, 60, "", "admin", kLogin, {"", "10.0.0.2", "", ""}});
    Old(Log(16, 16 + (int32_t)area.size(), area + std::string(2, '\0')), "velmconn");
    EXPECT_EQ(UpdateConvertOldLogs(), 0) << log.All();
    EXPECT_EQ(New("velmconn"), Line("err", 0, "admin", "Test") + Line("warning", 86400, "backup", "Test") +
                                   Line("info", 1700000000, "admin", "User [ann] logged in from [10.0.0.1]") +
                                   Line("info", 60, "admin", "User [@1] logged in from [10.0.0.2]"));
    EXPECT_FALSE(sb.Exists("/var/log/velmconn.log"));
    EXPECT_FALSE(sb.Exists("/var/log/velmlog/velmsys.log")) << "logs that do not exist give no file";
}

// The text log is read one event a line, its fields split at tabs: a line end or a tab that
// an old record carried in a name (a name a remote user typed at a login) would make a
// second event or field of its own; each control character becomes a blank.
TEST_F(OldLog, ControlCharactersInARecordStayInsideItsLine)
{
    const std::string forged = "x\ninfo\t" + Time(0) + "\tadmin:\tforged\r";
    std::string area = Record({1, 60, "", "ad\tmin", kLogin, {forged, "10.0.0.1\x7f", "", ""}});
    Old(Log(16, 16 + (int32_t)area.size(), area));
    EXPECT_EQ(UpdateConvertOldLogs(), 0) << log.All();
    EXPECT_EQ(New(), Line("info", 60, "ad min",
                          "User [x info " + Time(0) + " admin: forged ] logged in from [10.0.0.1 ]"));
}

TEST_F(OldLog, EventsWithoutTextAndDamagedRecordsGiveNoLine)
{
    std::string damaged = Record(Login(2, "bob"));
    damaged[2 + 8] = (char)0x7F;  // string 1 far longer than the body
    std::string area = Record({1, 1, "", "admin", kUnknown, {}}) + Record({1, 1, "", "admin", kEmpty, {}}) +
                       damaged + Record(Login(3, "carl"));
    Old(Log(16, 16 + (int32_t)area.size(), area));
    EXPECT_EQ(UpdateConvertOldLogs(), 0);
    EXPECT_EQ(New(), Line("info", 3, "admin", "User [carl] logged in from [10.0.0.1]"));
}

// Records at 16, then up to 100, then the oldest ones from 900 to the end of the area.
std::string Wrapped(bool oneInTheOldPart, int32_t end = 100)
{
    std::string area = Record(Login(10, "r1")) + Record(Login(11, "r2"));
    std::string r3 = Record(Login(12, "r3"));
    area += std::string(100 - 16 - area.size(), '\0');  // fill up to 100
    area += r3;
    area += std::string(900 - 16 - area.size(), 'x');
    area += Record(Login(1, "r4"));
    if (oneInTheOldPart)
        area += std::string("\0\1", 2);
    area += Record(Login(2, "r5")) + std::string(2, '\0');
    return Log(900, end, area);
}

TEST_F(OldLog, WrappedRingConvertsTheOldestRecordsFirst)
{
    std::string r1r2 = Record(Login(10, "r1")) + Record(Login(11, "r2"));
    ASSERT_LT(16 + r1r2.size(), 100u);
    Old(Wrapped(false));
    EXPECT_EQ(UpdateConvertOldLogs(), 0);
    EXPECT_EQ(New(), Line("info", 1, "admin", "User [r4] logged in from [10.0.0.1]") +
                         Line("info", 2, "admin", "User [r5] logged in from [10.0.0.1]") +
                         Line("info", 10, "admin", "User [r1] logged in from [10.0.0.1]") +
                         Line("info", 11, "admin", "User [r2] logged in from [10.0.0.1]"));
}

TEST_F(OldLog, WrappedRingEndsAtALengthOfOneOrAtAnEndOf16)
{
    Old(Wrapped(true));
    EXPECT_EQ(UpdateConvertOldLogs(), 0);
    EXPECT_EQ(New(), Line("info", 1, "admin", "User [r4] logged in from [10.0.0.1]"));

    NoNew();
    Old(Wrapped(false, 16));
    EXPECT_EQ(UpdateConvertOldLogs(), 0);
    EXPECT_EQ(New(), Line("info", 1, "admin", "User [r4] logged in from [10.0.0.1]") +
                         Line("info", 2, "admin", "User [r5] logged in from [10.0.0.1]"));
}

TEST_F(OldLog, ARecordPastTheEndOfTheFileEndsThatPart)
{
    std::string area = Record(Login(1, "a")) + Record(Login(2, "b"));
    std::string cut = Record(Login(3, "c"));
    Old(Log(16, 4000, area + cut.substr(0, cut.size() - 3)));
    EXPECT_EQ(UpdateConvertOldLogs(), 0);
    EXPECT_EQ(New(), Line("info", 1, "admin", "User [a] logged in from [10.0.0.1]") +
                         Line("info", 2, "admin", "User [b] logged in from [10.0.0.1]"));
    EXPECT_FALSE(sb.Exists("/var/log/velmsys.log"));
}

TEST_F(OldLog, FilesWithoutAHeaderOrWithBadOffsetsConvertNothing)
{
    for (const std::string &content :
         {std::string("short"), Log(-5, 100, Record(Login(1, "a"))), Log(1 << 30, 16, "")}) {
        Old(content);
        EXPECT_EQ(UpdateConvertOldLogs(), 0);
        EXPECT_EQ(New(), "");
        EXPECT_FALSE(sb.Exists("/var/log/velmsys.log"));
    }
    // An end below the record area wraps: the records from the start, once.
    Old(Log(16, -1, Record(Login(1, "a"))));
    EXPECT_EQ(UpdateConvertOldLogs(), 0);
    EXPECT_EQ(New(), Line("info", 1, "admin", "User [a] logged in from [10.0.0.1]"));
}

TEST_F(OldLog, EveryOldLogIsConverted)
{
    const char *const names[] = {"velmsys", "velmconn", "velmbackup", "velmcopy", "velmnetbkp",
                                 "velmsur"};
    std::string area = Record(Login(1, "a"));
    for (const char *name : names)
        Old(Log(16, 16 + (int32_t)area.size(), area), name);
    Old(Log(16, 16 + (int32_t)area.size(), area), "velmother");
    EXPECT_EQ(UpdateConvertOldLogs(), 0);
    for (const char *name : names) {
        EXPECT_EQ(New(name), Line("info", 1, "admin", "User [a] logged in from [10.0.0.1]")) << name;
        EXPECT_FALSE(sb.Exists(std::string("/var/log/") + name + ".log")) << name;
    }
    EXPECT_TRUE(sb.Exists("/var/log/velmother.log"));
}

TEST_F(OldLog, NoLogFolderFailsBeforeAnyFileIsTouched)
{
    const std::string old = Log(16, 16, "");
    Old(old);
    sb.Write("/var/log/velmlog", "a file");
    EXPECT_EQ(UpdateConvertOldLogs(), -1);
    EXPECT_TRUE(log.Contains("updater_lib:")) << log.All();
    EXPECT_EQ(sb.Read("/var/log/velmsys.log"), old);
}

TEST_F(OldLog, AnOldLogStaysWhenItsTextLogCannotBeWritten)
{
    std::string area = Record(Login(1, "a"));
    const std::string old = Log(16, 16 + (int32_t)area.size(), area);
    Old(old);
    Old(old, "velmconn");
    sb.Mkdir("/var/log/velmlog/velmsys.log");  // the text log cannot be opened
    EXPECT_EQ(UpdateConvertOldLogs(), -1) << "the other logs are converted, this one is kept";
    EXPECT_TRUE(log.Contains("output log file open failed [21]")) << log.All();
    EXPECT_EQ(sb.Read("/var/log/velmsys.log"), old);
    EXPECT_EQ(New("velmconn"), Line("info", 1, "admin", "User [a] logged in from [10.0.0.1]"));
    EXPECT_FALSE(sb.Exists("/var/log/velmconn.log"));
}

// The text log is written only as a file of one name in a folder of its own: a second name
// of another file, or a link at the folder, is refused and the old log kept.
TEST_F(OldLog, ATextLogOfTwoNamesOrBelowALinkIsNeverWritten)
{
    std::string area = Record(Login(1, "a"));
    const std::string old = Log(16, 16 + (int32_t)area.size(), area);
    Old(old);
    sb.Write("/etc/victim", "keep\n");
    sb.Mkdir("/var/log/velmlog");
    ASSERT_EQ(link(sb.Path("/etc/victim").c_str(), sb.Path("/var/log/velmlog/velmsys.log").c_str()), 0);
    EXPECT_EQ(UpdateConvertOldLogs(), -1);
    EXPECT_EQ(sb.Read("/etc/victim"), "keep\n");
    EXPECT_EQ(sb.Read("/var/log/velmsys.log"), old);

    ASSERT_EQ(unlink(sb.Path("/var/log/velmlog/velmsys.log").c_str()), 0);
    ASSERT_EQ(rmdir(sb.Path("/var/log/velmlog").c_str()), 0);
    sb.Mkdir("/outside");
    ASSERT_EQ(symlink(sb.Path("/outside").c_str(), sb.Path("/var/log/velmlog").c_str()), 0);
    EXPECT_EQ(UpdateConvertOldLogs(), -1);
    EXPECT_TRUE(sb.List("/outside").empty());
    EXPECT_EQ(sb.Read("/var/log/velmsys.log"), old);
}

// A second conversion (an old log the old system made again, or a run again) appends to the
// text log: the history converted before stays. An old log whose lines the text log already
// ends with (a run cut off before it removed the old log) is not appended twice.
TEST_F(OldLog, AConversionAgainAppendsAndNeverTwice)
{
    std::string a = Record(Login(1, "a")), b = Record(Login(2, "b"));
    const std::string lineA = Line("info", 1, "admin", "User [a] logged in from [10.0.0.1]");
    const std::string lineB = Line("info", 2, "admin", "User [b] logged in from [10.0.0.1]");
    Old(Log(16, 16 + (int32_t)a.size(), a));
    ASSERT_EQ(UpdateConvertOldLogs(), 0) << log.All();
    ASSERT_EQ(New(), lineA);

    const std::string second = Log(16, 16 + (int32_t)b.size(), b);
    Old(second);
    ASSERT_EQ(UpdateConvertOldLogs(), 0) << log.All();
    EXPECT_EQ(New(), lineA + lineB);

    Old(second);
    ASSERT_EQ(UpdateConvertOldLogs(), 0) << log.All();
    EXPECT_EQ(New(), lineA + lineB);
    EXPECT_FALSE(sb.Exists("/var/log/velmsys.log"));
}

// A conversion cut off after it appended the old log's lines, before it removed the old log,
// which the old system then grew (a record added, or the ring wrapped over its first one):
// the next conversion appends only the lines the text log does not end with yet. Lines that
// match only inside one of the log's lines are no lines of it.
TEST_F(OldLog, AnOldLogGrownAfterACutOffConversionAppendsOnlyItsNewLines)
{
    const std::string a = Record(Login(1, "a")), b = Record(Login(2, "b")), c = Record(Login(3, "c"));
    const std::string lineA = Line("info", 1, "admin", "User [a] logged in from [10.0.0.1]");
    const std::string lineB = Line("info", 2, "admin", "User [b] logged in from [10.0.0.1]");
    const std::string lineC = Line("info", 3, "admin", "User [c] logged in from [10.0.0.1]");
    const std::string history = Line("err", 0, "admin", "earlier history");
    const struct {
        const char *what;
        std::string textLog;  // as the cut-off conversion left it
        std::string area;     // the old log's records then
        std::string after;
    } cases[] = {
        {"a record added", lineA + lineB, a + b + c, lineA + lineB + lineC},
        {"a record added, history before", history + lineA, a + b, history + lineA + lineB},
        {"the first record wrapped over", lineA + lineB, b + c, lineA + lineB + lineC},
        {"nothing new", history + lineA + lineB, a + b, history + lineA + lineB},
        {"a match inside a line", "x" + lineA, a + b, "x" + lineA + lineA + lineB},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.what);
        sb.Write("/var/log/velmlog/velmsys.log", t.textLog);
        Old(Log(16, 16 + (int32_t)t.area.size(), t.area));
        ASSERT_EQ(UpdateConvertOldLogs(), 0) << log.All();
        EXPECT_EQ(New(), t.after);
        EXPECT_FALSE(sb.Exists("/var/log/velmsys.log"));
    }
}

// A conversion that could write only part of its lines (a full file system, a power cut that
// kept part of the write) leaves the text log ending inside a line: the next conversion
// completes that line and appends the rest once; a cut line that is not the start of its
// lines stays, and the lines follow it on lines of their own.
TEST_F(OldLog, ALineCutByAnEarlierConversionIsCompletedOnce)
{
    const std::string a = Record(Login(1, "a")), b = Record(Login(2, "b"));
    const std::string lineA = Line("info", 1, "admin", "User [a] logged in from [10.0.0.1]");
    const std::string lineB = Line("info", 2, "admin", "User [b] logged in from [10.0.0.1]");
    const std::string history = Line("err", 0, "admin", "earlier history");
    const struct {
        const char *what;
        std::string textLog;  // as the cut conversion left it
        std::string after;
    } cases[] = {
        {"cut in the second line", lineA + lineB.substr(0, 9), lineA + lineB},
        {"cut in the first line, history before", history + lineA.substr(0, 5),
         history + lineA + lineB},
        {"cut after one byte", lineA.substr(0, 1), lineA + lineB},
        {"cut before the last line end", lineA + lineB.substr(0, lineB.size() - 1), lineA + lineB},
        {"a cut line of something else", history + "err\tcut", history + "err\tcut\n" + lineA + lineB},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.what);
        sb.Write("/var/log/velmlog/velmsys.log", t.textLog);
        Old(Log(16, 16 + (int32_t)(a.size() + b.size()), a + b));
        ASSERT_EQ(UpdateConvertOldLogs(), 0) << log.All();
        EXPECT_EQ(New(), t.after);
        EXPECT_FALSE(sb.Exists("/var/log/velmsys.log"));
    }
}

TEST_F(OldLog, SingleRecordsCheckTheirLengths)
{
    std::string rec = Record({3, 0, "", "admin", kTest, {}});
    std::string body = rec.substr(2);
    std::string withNul = Record({3, 0, "", std::string("adm\0in", 6), kTest, {}}).substr(2);
    struct {
        std::string body;
        std::string line;
    } cases[] = {
        {body, Line("err", 0, "admin", "Test")},
        {body + "trailing", Line("err", 0, "admin", "Test")},
        {body.substr(0, body.size() - 1), ""},
        {body.substr(0, 21), ""},
        {"", ""},
        {withNul, Line("err", 0, "adm", "Test")},
    };
    for (const auto &c : cases) {
        char *buf = nullptr;
        size_t len = 0;
        FILE *out = open_memstream(&buf, &len);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(ConvertOldLogRecord(out, (const unsigned char *)c.body.data(), c.body.size()), 0);
        fclose(out);
        EXPECT_EQ(std::string(buf, len), c.line) << c.body.size();
        free(buf);
    }
}

// A converted log: empty, or lines that start with a level word and the time. (A field
// of a record may hold a line feed of its own, which then stands inside the text.)
void ExpectWellFormed(const std::string &text)
{
    if (text.empty())
        return;
    EXPECT_EQ(text.back(), '\n');
    size_t tab = text.find('\t');
    ASSERT_NE(tab, std::string::npos) << text;
    const std::string level = text.substr(0, tab);
    EXPECT_TRUE(level == "err" || level == "warning" || level == "info") << text;
    EXPECT_EQ(text.size() > tab + 20 ? text[tab + 20] : 0, '\t') << "the time has 19 characters";
}

// The text of one record: nothing, or one line.
void ExpectOneLine(const std::string &text, size_t cbBody)
{
    ExpectWellFormed(text);
    EXPECT_LE(text.size(), 64 + 3 * cbBody + 64) << "one line at most";
}

// Damaged logs of every kind: no crash, no sanitizer report, the step gives 0 and every
// line it writes is whole.
TEST_F(OldLog, MutatedLogsNeverBreakTheConverter)
{
    std::mt19937 rng(20261215);
    std::string area;
    for (int i = 0; i < 12; i++)
        area += Record({(uint32_t)(i % 4), (uint32_t)i * 1000, "s", i % 2 ? "admin" : "",
                        i % 3 ? kLogin : kTest, {"u", i % 2 ? "" : "h", "a3", "a4"}});
    const std::vector<std::string> seeds = {Log(16, 16 + (int32_t)area.size(), area + "\0\0"),
                                            Wrapped(false), Wrapped(true)};
    for (int round = 0; round < 600; round++) {
        std::string content = seeds[round % seeds.size()];
        int edits = 1 + (int)(rng() % 8);
        for (int e = 0; e < edits; e++) {
            size_t at = rng() % (content.size() + 1);
            switch (rng() % 5) {
            case 0:  // a random byte
                if (at < content.size())
                    content[at] = (char)rng();
                break;
            case 1:  // a big-endian length
                if (at + 1 < content.size()) {
                    uint32_t v = rng() % 4 == 0 ? (rng() % 3) : rng() & 0xFFFF;
                    content[at] = (char)(v >> 8);
                    content[at + 1] = (char)v;
                }
                break;
            case 2:  // cut
                content.resize(at);
                break;
            case 3:  // a start or end offset
                if (content.size() >= 16) {
                    uint32_t v = rng() % 2 ? rng() % (content.size() + 64) : rng();
                    for (int b = 0; b < 4; b++)
                        content[8 + (rng() % 2) * 4 + b] = (char)(v >> (24 - 8 * b));
                }
                break;
            default:  // grown with noise
                content.insert(at, std::string(1 + rng() % 40, (char)rng()));
                break;
            }
        }
        NoNew();
        Old(content);
        ASSERT_EQ(UpdateConvertOldLogs(), 0) << "round " << round;
        ExpectWellFormed(New());
        EXPECT_LE(New().size(), 40 * content.size() + 64) << "a line per record at most";
        ASSERT_FALSE(sb.Exists("/var/log/velmsys.log")) << "round " << round;
        if (HasFailure())
            break;
    }
    std::vector<unsigned char> body;
    // One stream serves every round (a stream of its own per round cost most of the case's
    // time): a round's text is what it added to the stream.
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(fflush(out), 0);
    for (int round = 0; round < 20000; round++) {
        body.resize(rng() % 96);
        for (unsigned char &b : body)
            b = (unsigned char)(rng() % 4 == 0 ? rng() % 8 : rng());
        const size_t from = len;
        EXPECT_EQ(ConvertOldLogRecord(out, body.data(), body.size()), 0);
        EXPECT_EQ(fflush(out), 0);
        ExpectOneLine(std::string(buf + from, len - from), body.size());
    }
    fclose(out);
    free(buf);
}

}  // namespace
