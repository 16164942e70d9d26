// The event log: event texts with their arguments, the record on the log daemon's real
// socket, the high-availability pair through a stand-in library, and a stuck daemon.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "sandbox.hpp"
#include "velm/eventlog.h"
#include "vlib/error.h"
#include "vlib/root.h"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

/* The event texts every case reads. The text cache lives as long as the process, so
 * each case uses codes of its own. */
const char kEvents[] =
    "[11100000]\n"
    "11100001=Share [@1] was created by @2.\n"
    "11100002=@1 and @1 again, @3@4 and @x@\n"
    "11100003=\n"
    "[11200000]\n"
    "11200001=User @1 logged in.\n"
    "[11300000]\n"
    "11300001=Backup @1 done.\n"
    "[11400000]\n"
    "11400001=Quota @1.\n"
    "[11500000]\n"
    "11500001=Pair @1.\n";

/* The log daemon: a stream socket at the rooted /var/run/syslog that takes records of
 * 1024 bytes. */
class LogDaemon {
public:
    // Binds and listens before it returns, so a client can connect as soon as Ok is true; Serve
    // then takes the connection on a thread of its own. With accept false nobody takes it, and
    // clients stay in the queue.
    explicit LogDaemon(const std::string &path, bool accept = true)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        // A socket's file outlives its descriptor, and bind fails on a name that exists, so the
        // one left by an earlier daemon is removed first.
        unlink(path.c_str());
        ok_ = fd_ >= 0 && bind(fd_, (struct sockaddr *)&addr, sizeof(addr)) == 0 &&
              listen(fd_, 0) == 0;
        if (ok_ && accept)
            thread_ = std::thread([this] { Serve(); });
    }
    ~LogDaemon()
    {
        // Wakes a Serve still blocked in accept; without it the join would hang when no client
        // came. The descriptor is closed only once the thread is done with it.
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }
    bool Ok() const { return ok_; }
    /* Waits for the one record. */
    std::string Record()
    {
        // Serve fills record_ on its own thread, so the text may be read only after the join.
        if (thread_.joinable())
            thread_.join();
        return record_;
    }
    int Fd() const { return fd_; }

private:
    // Takes one connection and reads until the client closes it or the buffer is full, because a
    // stream may deliver a record in pieces. The buffer is twice a record's 1024 bytes, so surplus
    // bytes would show in the size.
    void Serve()
    {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        char buf[2048];
        size_t got = 0;
        ssize_t n;
        while (got < sizeof(buf) && (n = recv(c, buf + got, sizeof(buf) - got, 0)) > 0)
            got += (size_t)n;
        record_.assign(buf, got);
        close(c);
    }
    int fd_ = -1;
    bool ok_ = false;
    std::thread thread_;
    std::string record_;
};

/* An environment variable put back as it was when the holder goes. */
class EnvKeeper {
public:
    // The value is copied because a later setenv may change the text getenv points to, and had_
    // tells an unset variable from an empty one. The name is kept as a pointer and must outlive
    // the holder.
    explicit EnvKeeper(const char *name) : name_(name)
    {
        const char *v = getenv(name);
        had_ = v != nullptr;
        if (v)
            value_ = v;
    }
    ~EnvKeeper()
    {
        if (had_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    std::string value_;
};

class EventLog : public ::testing::Test {
protected:
    EventLog()
    {
        sb.Write("/usr/velm/velmsdk/texts/enu/events", kEvents);
        sb.Mkdir("/var/run");
        sb.Mkdir("/tmp");
        // The records carry this name in front of their text, which is the admin: that the tests
        // look for.
        setenv("USERNAME", "admin", 1);
        unsetenv("FAKE_HA_ROLE");
        unsetenv("FAKE_HA_FAIL");
        setenv("FAKE_HA_LOG", sb.Path("/ha.log").c_str(), 1);
    }
    // The text returned is the caller's to free, so it is copied into a string first. A null
    // result becomes a fixed word that tests can compare like any other text.
    std::string Text(unsigned code, const char *a1, const char *a2 = nullptr,
                     const char *a3 = nullptr, const char *a4 = nullptr)
    {
        char *sz = VELMLogEventTextGet(code, "enu", a1, a2, a3, a4);
        std::string s = sz ? sz : "<none>";
        free(sz);
        return s;
    }
    /* The text of a record up to its zero bytes. */
    static std::string Wire(const std::string &record) { return record.substr(0, strlen(record.c_str())); }
    void Pair()
    {
        // The running mark and the library at its rooted path must both be in place before the
        // call that is to find a pair.
        sb.Write("/tmp/.ha.running", "");
        sb.Mkdir("/usr/velm/velmha/lib");
        std::filesystem::copy_file(VELM_HA_STANDIN, sb.Path("/usr/velm/velmha/lib/libvelmha.so"));
    }

    // Declared first, the keepers save the variables before the constructor body changes them;
    // destroyed last, they put them back after the sandbox is gone.
    EnvKeeper user{"USERNAME"}, role{"FAKE_HA_ROLE"}, fail{"FAKE_HA_FAIL"}, haLog{"FAKE_HA_LOG"};
    Sandbox sb;
    LogCapture log;
};

TEST_F(EventLog, TextsTakeTheirArgumentsInPlace)
{
    EXPECT_EQ("Share [music] was created by admin.", Text(0x11100001, "music", "admin"));
    // A null argument leaves its placeholder standing, and so does an empty one in the next line.
    EXPECT_EQ("Share [music] was created by @2.", Text(0x11100001, "music", nullptr));
    EXPECT_EQ("Share [@1] was created by @2.", Text(0x11100001, "", ""));
    /* A placeholder used twice, and long arguments: the text is sized for them all. */
    const std::string big(3000, 'b');
    // @1 is filled twice and @4 once, 9000 characters of arguments in all, while @3 stays because
    // its argument is null and @x@ is no placeholder.
    EXPECT_EQ(big + " and " + big + " again, @3" + big + " and @x@",
              Text(0x11100002, big.c_str(), "x", nullptr, big.c_str()));
    // The key exists, but an empty text counts as no text.
    EXPECT_EQ("<none>", Text(0x11100003, "x"));
}

TEST_F(EventLog, AMissingEventIsLoggedOnceAndRemembered)
{
    // Section 11200000 exists and only this key is missing, so the message names the event and not
    // the section.
    EXPECT_EQ("<none>", Text(0x11200009, "x"));
    EXPECT_TRUE(log.Contains("event 11200009 not found in ")) << log.All();
    log.Clear();
    /* The file is not read again for it: even an added text stays unseen. */
    sb.Write("/usr/velm/velmsdk/texts/enu/events", std::string(kEvents) + "[11200000]\n11200009=late\n");
    EXPECT_EQ("<none>", Text(0x11200009, "x"));
    EXPECT_FALSE(log.Contains("not found")) << log.All();
    // 11F00001 belongs to section 11F00000, which the file lacks altogether, and that has a
    // message of its own.
    EXPECT_EQ("<none>", Text(0x11F00001, "x"));
    EXPECT_TRUE(log.Contains("section 11F00000 not found in ")) << log.All();
    EXPECT_EQ("User ann logged in.", Text(0x11200001, "ann"));
}

/* The language names a folder of the texts, never a path out of it. */
TEST_F(EventLog, OnlyALanguageNameReachesThePath)
{
    // Four steps up from /usr/velm/velmsdk/texts is the root, so ../../../../tmp/x would reach
    // this file, as would enu followed by five steps. A path let through would return this text
    // instead of null.
    sb.Write("/tmp/x/events", "[1ED00000]\n1ED00001=planted\n");
    sb.Write("/usr/velm/velmsdk/texts/cht/events", "[1EE00000]\n1EE00001=zh text\n");
    for (const char *lang : {"../../../../tmp/x", "../../../../../tmp/x", "enu/../../../../../tmp/x",
                             "..", ".", "", "en u", "enu\n", "-enu", "abcdefghijklmnopq"}) {
        VLIBCErrSet(0);
        char *sz = VELMLogEventTextGet(0x1ED00001, lang, "a", nullptr, nullptr, nullptr);
        EXPECT_EQ(sz, nullptr) << lang;
        free(sz);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << lang;
    }
    // A plain name does choose the folder: this text exists under cht and not under enu.
    char *sz = VELMLogEventTextGet(0x1EE00001, "cht", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sz, nullptr);
    EXPECT_STREQ(sz, "zh text");
    free(sz);
    EXPECT_EQ(VELMLogEventTextGet(0x1ED00001, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(EventLog, TimeTextOfTheLocalTime)
{
    {
        EnvKeeper tz("TZ");
        // UTC0 makes local time equal to UTC, in which 1709294400 falls at exactly 12:00:00.
        setenv("TZ", "UTC0", 1);
        tzset();
        EXPECT_STREQ("2024/03/01 12:00:00", VELMLogTimeStrGet(1709294400));
    }
    // The keeper has put TZ back by now; tzset must run after that for the C library to take up
    // the old zone.
    tzset();
}

TEST_F(EventLog, ARecordReachesTheDaemonAsOneBlockOf1024Bytes)
{
    LogDaemon daemon(sb.Path("/var/run/syslog"));
    ASSERT_TRUE(daemon.Ok());
    ASSERT_EQ(0, VELMLogSet1(VELM_LOG_WARN, VELM_LOG_TYPE_BACKUP, 0x11300001, "nightly", nullptr,
                             nullptr, nullptr));
    const std::string record = daemon.Record();
    ASSERT_EQ(1024u, record.size());
    const std::string wire = Wire(record);
    EXPECT_EQ(std::string(1024 - wire.size(), '\0'), record.substr(wire.size()));
    // A syslog priority is the facility times 8 plus the severity: 1 times 8 plus 4 for a warning
    // gives 12.
    ASSERT_EQ(0u, wire.find("<12>")) << wire;
    /* "<12>" time "T" tag text */
    ASSERT_GT(wire.size(), 24u);
    // Four characters of priority and ten of date put the T at index 14; after it come eight of
    // time, so the space before the tag is at 23. The size check above keeps both lookups inside
    // the text.
    EXPECT_EQ('T', wire[14]) << wire;
    EXPECT_EQ(" Backup admin:\tBackup nightly done.", wire.substr(23)) << wire;
}

TEST_F(EventLog, LevelsAndTypesGivePriorityAndTag)
{
    // Levels 1, 2 and 3 become severities 6, 4 and 3 under facility 1, as in 8 + 6 = 14, but level
    // 7 gives a bare 7. Types 0 and 8 have no tag, which leaves two spaces in a row.
    struct {
        int level, type;
        const char *prefix;
        const char *tag;
    } cases[] = {{1, 1, "<14>", " System "}, {3, 3, "<11>", " Connection "},
                 {7, 4, "<7>", " CurrentConnection "}, {2, 6, "<12>", " UsbCopy "},
                 {1, 7, "<14>", " NetworkBackup "}, {1, 0, "<14>", "  "}, {1, 8, "<14>", "  "}};
    for (const auto &c : cases) {
        // A LogDaemon takes a single record, so each round starts a new one.
        LogDaemon daemon(sb.Path("/var/run/syslog"));
        ASSERT_TRUE(daemon.Ok());
        ASSERT_EQ(0, VELMLogSyslogSend(c.level, c.type, "event"));
        const std::string wire = Wire(daemon.Record());
        EXPECT_EQ(0u, wire.find(c.prefix)) << wire;
        EXPECT_NE(std::string::npos, wire.find(std::string(c.tag) + "admin:\tevent")) << wire;
    }
    /* A text longer than the record is cut to 1023 characters and still ends in zero. */
    LogDaemon daemon(sb.Path("/var/run/syslog"));
    // The header counts towards the 1023 characters, so fewer than that many of the z's arrive.
    ASSERT_EQ(0, VELMLogSyslogSend(1, 1, std::string(2000, 'z').c_str()));
    const std::string record = daemon.Record();
    ASSERT_EQ(1024u, record.size());
    EXPECT_EQ(1023u, Wire(record).size());
}

TEST_F(EventLog, FailuresOfTheDaemonFailTheCall)
{
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMLogSyslogSend(1, 1, nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    /* No daemon. */
    EXPECT_EQ(-1, VELMLogSet1(1, 1, 0x11300001, "x", nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Contains("Error connecting to target server")) << log.All();
    EXPECT_TRUE(log.Contains("Fail to send syslog to remote server.")) << log.All();
    /* An unknown event sends nothing. */
    EXPECT_EQ(-1, VELMLogSet1(1, 1, 0x11300009, "x", nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Contains("Fail to convert event key.")) << log.All();
    // A message without a tag is refused as a bad parameter. The whole one further down gets as
    // far as the write, which fails on descriptor -1.
    VELMLOGMSG noTag = {1, 6, "t", "h", nullptr, "x"};
    EXPECT_EQ(-1, VELMLogSyslogSocketWrite(-1, &noTag));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ(-1, VELMLogSyslogSocketWrite(-1, nullptr));
    VELMLOGMSG whole = {1, 6, "t", "h", "tag", "x"};
    EXPECT_EQ(-1, VELMLogSyslogSocketWrite(-1, &whole));
    EXPECT_TRUE(log.Contains("Fail to send syslog message to socket")) << log.All();
}

TEST_F(EventLog, AStuckDaemonFailsTheCallWithinItsTimeLimit)
{
    // On Linux a backlog of 0 still holds one waiting connection. The client below takes that
    // place, so the call under test finds the queue full.
    LogDaemon daemon(sb.Path("/var/run/syslog"), false);
    ASSERT_TRUE(daemon.Ok());
    /* Another client fills the daemon's queue, which nobody empties. */
    int other = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", sb.Path("/var/run/syslog").c_str());
    ASSERT_EQ(0, connect(other, (struct sockaddr *)&addr, sizeof(addr)));
    const double start = velmtest::MonotonicSeconds();
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMLogSyslogSend(1, 1, "event"));
    EXPECT_EQ(VLIB_ERR_TIMEOUT, VLIBCErrGet());
    // Ten seconds is only the ceiling the test allows; the timeout itself is told by the error
    // code above.
    EXPECT_LT(velmtest::MonotonicSeconds() - start, 10.0);
    close(other);
}

TEST_F(EventLog, ASocketPathTooLongIsAnErrorNeverCut)
{
    std::string deep = sb.Root();
    // A Unix socket path holds 108 bytes on Linux, so a root of 120 or more cannot fit. The
    // folders are still made, which leaves the length as the reason for the failure.
    while (deep.size() < 120)
        deep += "/deeper";
    std::filesystem::create_directories(deep + "/var/run");
    VLIBCRootSet(deep.c_str());
    VLIBCErrSet(0);
    // Result and error are kept here and checked only once the sandbox root is back, so that
    // neither is disturbed and a failed check leaves the root as it was.
    int ret = VELMLogSyslogSend(1, 1, "event");
    int err = VLIBCErrGet();
    VLIBCRootSet(sb.Root().c_str());
    EXPECT_EQ(-1, ret);
    EXPECT_EQ(VLIB_ERR_BUFFER_SMALL, err);
}

TEST_F(EventLog, APairSendsWritesOrBothByTheNodeRole)
{
    Pair();
    // Role 1 writes, 2 sends, 3 does both in that order and 4 does neither. In the last case the
    // failed write makes the result -1, yet the send is still tried.
    struct {
        const char *role;
        const char *fail;
        int result;
        const char *calls;
    } cases[] = {{"1", nullptr, 0, "write 1 1 admin Quota one.\n"},
                 {"2", nullptr, 0, "send 1 1 admin Quota one.\n"},
                 {"3", nullptr, 0, "write 1 1 admin Quota one.\nsend 1 1 admin Quota one.\n"},
                 {"4", nullptr, 0, ""},
                 {"2", "send", -1, "send 1 1 admin Quota one.\n"},
                 {"3", "write", -1, "write 1 1 admin Quota one.\nsend 1 1 admin Quota one.\n"}};
    for (const auto &c : cases) {
        setenv("FAKE_HA_ROLE", c.role, 1);
        if (c.fail)
            setenv("FAKE_HA_FAIL", c.fail, 1);
        else
            unsetenv("FAKE_HA_FAIL");
        unlink(sb.Path("/ha.log").c_str());
        LogDaemon daemon(sb.Path("/var/run/syslog"));
        EXPECT_EQ(c.result, VELMLogSet1(1, 1, 0x11400001, "one", nullptr, nullptr, nullptr)) << c.role;
        EXPECT_EQ(c.calls, sb.Read("/ha.log")) << c.role;
        // The local daemon gets the record in each of these cases, also when the pair's library
        // reports a failure.
        EXPECT_NE(std::string::npos, daemon.Record().find("admin:\tQuota one.")) << c.role;
    }
}

}  // namespace
