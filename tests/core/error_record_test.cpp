/*
 * Covers the last-error record, the log helpers that report into it, the argument check, the
 * redirection of absolute paths under a settable root and the test for a path inside a folder. The
 * record and the root outlive a call, so the tests seed or provoke a value just before reading it.
 * A later failure replaces an earlier one, which is why a code is read straight after the call
 * that set it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "files_fork.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/path_within.hpp"
#include "vlib/root.h"

using velmtest::Sandbox;

TEST(ErrorRecord, LaterFailureOverwritesAllFieldsAndSetClearsSite)
{
    VLIBCErrSetEx(0x0900, "a.cpp", 10);
    VLIBCErrSetEx(0x0B00, "b.cpp", 20);
    EXPECT_EQ(VLIBCErrGet(), 0x0B00);
    EXPECT_STREQ(VLIBCErrFileGet(), "b.cpp");
    EXPECT_EQ(VLIBCErrLineGet(), 20);
    // This setter takes no site, so b.cpp and 20 must go: left beside 0x2000 they would point at
    // the wrong place.
    VLIBCErrSet(0x2000);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_EQ(VLIBCErrFileGet(), nullptr);
    EXPECT_EQ(VLIBCErrLineGet(), 0);
}

TEST(ErrorLog, AppendsTextUnchangedAndCreatesMissingFile)
{
    Sandbox sb;
    std::string log = sb.Path("/var/log/x.log");
    sb.Mkdir("/var/log");
    VLIBCErrSetEx(0x0400, "keep.cpp", 1);
    // The conversions in the text must come out as they are: used as a format, %s and %d would
    // read arguments nobody passed.
    ASSERT_EQ(VLIBCErrorLogSet(log.c_str(), "100% %s %d"), 0);
    ASSERT_EQ(VLIBCErrorLogSet(log.c_str(), "second"), 0);
    EXPECT_EQ(sb.Read("/var/log/x.log"), "100% %s %d\nsecond\n");
    EXPECT_EQ(VLIBCErrGet(), 0x0400) << "success must leave the record alone";
}

TEST(ErrorLog, FailuresSetTheirCodes)
{
    Sandbox sb;
    EXPECT_EQ(VLIBCErrorLogSet(sb.Path("/no/such/dir/x.log").c_str(), "t"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_EQ(VLIBCErrorLogSet(nullptr, "t"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCErrorLogSet(sb.Path("/x.log").c_str(), nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST(ErrorLog, ClearEmptiesOrCreates)
{
    Sandbox sb;
    sb.Write("/big.log", std::string(20000, 'x'));
    VLIBCErrorLogClear(sb.Path("/big.log").c_str());
    EXPECT_TRUE(sb.Exists("/big.log"));
    EXPECT_EQ(sb.Read("/big.log"), "");
    VLIBCErrorLogClear(sb.Path("/new.log").c_str());
    EXPECT_TRUE(sb.Exists("/new.log"));
    VLIBCErrorLogClear(nullptr);
    // A FIFO at the name is no log: left as it is, never waited on for a reader.
    const std::string fifo = sb.Path("/fifo.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader, hence the time limit; an empty
    // string means the closure returned true in time.
    EXPECT_EQ(velmtest::WithinSeconds(5, [&] {
                  VLIBCErrorLogClear(fifo.c_str());
                  return true;
              }),
              "");
}

static int CheckedCall(const char *szFile)
{
    // The macro returns -1 from the function around it, so it needs one with an int result; a TEST
    // body returns void.
    VLIB_CHECK_ARG(nullptr != szFile, -1);
    return 0;
}

TEST(ArgumentCheck, LogsConditionTextAndSetsBadParam)
{
    velmtest::LogCapture cap;
    EXPECT_EQ(CheckedCall(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_STREQ(VLIBCErrFileGet(), "error_record_test.cpp");
    ASSERT_EQ(cap.Lines().size(), 1u);
    EXPECT_NE(cap.Lines()[0].find("error_record_test.cpp:"), std::string::npos);
    EXPECT_NE(cap.Lines()[0].find("Invaild Argument (nullptr != szFile)=[0]"), std::string::npos);
}

TEST(SystemRoot, FixedPathsGoUnderTheRoot)
{
    VLIBCRootSet("/tmp/r/");
    EXPECT_EQ(vlib::rooted("/etc/velminfo.conf"), "/tmp/r/etc/velminfo.conf");
    EXPECT_EQ(vlib::rooted("relative/x"), "relative/x");
    char buf[16];
    // "/tmp/r/etc/velminfo.conf" is 24 characters and needs 25 bytes with its terminator, so 16
    // are too few.
    EXPECT_EQ(VLIBCRootPath("/etc/velminfo.conf", buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0100);
    VLIBCRootSet("");
    EXPECT_STREQ(VLIBCRootGet(), "");
    // The result is the length without the terminator: 9 for "/dev/mtd0".
    EXPECT_EQ(VLIBCRootPath("/dev/mtd0", buf, sizeof(buf)), 9);
    EXPECT_STREQ(buf, "/dev/mtd0");
}

TEST(SystemRoot, PathsAreWithinAFolderByWholeComponents)
{
    struct Case {
        const char *path, *folder;
        bool within;
    } cases[] = {{"/volume1/homes", "/volume1/homes", true},
                 {"/volume1/homes/ann", "/volume1/homes", true},
                 {"/volume1/homes/ann", "/volume1/homes/", true},
                 {"/volume1/homesick/ann", "/volume1/homes", false},
                 {"/volume1/home", "/volume1/homes", false},
                 {"/etc/x", "/", true},
                 {"/x", "", false}};
    // "/volume1/homesick" begins with the text "/volume1/homes", so a plain prefix comparison
    // would wrongly accept it.
    for (const Case &c : cases)
        EXPECT_EQ(vlib::PathWithin(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}
