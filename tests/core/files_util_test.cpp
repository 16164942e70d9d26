/*
 * Runs the library's file helpers on real files in a sandbox and compares their answers with the
 * plain C library's view of the same files. The path helpers get host paths built from sandbox
 * names, and a failing call is judged by its return value, the library's error code and often the
 * captured log text. Creation times are written through VLIBCFileUTime, read back through the stat
 * calls or VLIBCFileCrTimeGet, and derived from the other times when unset. Simulated kernel
 * failures stay on over several calls until a test passes 0 to end them.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/ctime.h"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// Arrays of these times are ordered access, modification, creation; nanoseconds left out are 0.
struct timespec Ts(long sec, long nsec = 0)
{
    struct timespec t;
    t.tv_sec = sec;
    t.tv_nsec = nsec;
    return t;
}

// Zeroing the record leaves the nanoseconds and the creation time at 0, so only the three given
// seconds can influence a derivation.
VELMSTAT Times(int a, int m, int c)
{
    VELMSTAT st;
    memset(&st, 0, sizeof(st));
    st.st_atim.tv_sec = a;
    st.st_mtim.tv_sec = m;
    st.st_ctim.tv_sec = c;
    return st;
}

class FileUtil : public ::testing::Test {
protected:
    // The helpers under test take host paths, while sb.Write, sb.Read and sb.Exists take the
    // sandbox's own absolute names and must not get a path that went through here.
    std::string P(const std::string &abs) { return sb.Path(abs); }
    Sandbox sb;
};

}  // namespace

TEST(FileStatRecord, KeepsTheKernelLayoutOnEveryHost)
{
    // The numbers are written out and not taken from the host's struct stat, so a moved or widened
    // field fails here. The steps of 8 from 72 to 80 to 88 leave each time 8 bytes, less than a
    // timespec with 64-bit seconds needs.
    EXPECT_EQ(sizeof(VELMSTAT), 128u);
    EXPECT_EQ(offsetof(VELMSTAT, st_mode), 16u);
    EXPECT_EQ(offsetof(VELMSTAT, st_uid), 24u);
    EXPECT_EQ(offsetof(VELMSTAT, st_size), 48u);
    EXPECT_EQ(offsetof(VELMSTAT, st_atim), 72u);
    EXPECT_EQ(offsetof(VELMSTAT, st_mtim), 80u);
    EXPECT_EQ(offsetof(VELMSTAT, st_ctim), 88u);
    EXPECT_EQ(offsetof(VELMSTAT, st_crtim), 104u);
}

TEST_F(FileUtil, ExistAnswersOnlyForRegularFilesThroughLinks)
{
    sb.Write("/d/file", "x");
    symlink(P("/d/file").c_str(), P("/d/to-file").c_str());
    symlink(P("/d/nothing").c_str(), P("/d/dangling").c_str());
    symlink(P("/d").c_str(), P("/to-dir").c_str());
    // A link is judged by what it leads to: to-file reaches a regular file and gives 1, to-dir
    // reaches a directory and gives 0, and a dangling link counts as missing.
    struct {
        const char *path;
        int expect;
    } cases[] = {{"/d/file", 1}, {"/d/to-file", 1}, {"/d", 0},
                 {"/d/dangling", 0}, {"/to-dir", 0}, {"/d/nothing", 0}};
    for (auto &c : cases)
        EXPECT_EQ(VLIBCFileExist(P(c.path).c_str()), c.expect) << c.path;
    EXPECT_EQ(VLIBCFileExist(nullptr), 0);
}

TEST_F(FileUtil, CheckDirRefusesShortAndRelativePaths)
{
    sb.Write("/d/file", "x");
    EXPECT_EQ(VLIBCFileCheckDir(P("/d").c_str()), 1);
    EXPECT_EQ(VLIBCFileCheckDir(P("/d/file").c_str()), 0);
    EXPECT_EQ(VLIBCFileCheckDir(P("/missing").c_str()), 0);
    // "/" is an existing directory and is still refused. The result 0 is the same as for a file or
    // a missing path, so only the error code and the log line show that the argument itself was
    // turned down.
    for (const char *bad : {"/", "d", ""}) {
        LogCapture cap;
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCFileCheckDir(bad), 0) << bad;
        EXPECT_EQ(VLIBCErrGet(), 0x0D00) << bad;
        EXPECT_TRUE(cap.Contains("Parameters error. [0x0D00 file_check_dir.cpp:")) << cap.All();
    }
}

TEST_F(FileUtil, TouchCreatesMissingFilesAndLeavesExistingOnesAlone)
{
    sb.Write("/old", "keep");
    // Times far in the past make an unwanted update visible: a touch that changed the file would
    // move the modification time from 2000 to the present.
    struct timespec old[2] = {Ts(1000), Ts(2000)};
    ASSERT_EQ(utimensat(AT_FDCWD, P("/old").c_str(), old, 0), 0);
    EXPECT_EQ(VLIBCFileTouch(P("/old").c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(P("/old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 2000);
    EXPECT_EQ(sb.Read("/old"), "keep");

    EXPECT_EQ(VLIBCFileTouch(P("/new").c_str()), 0);
    EXPECT_TRUE(VLIBCFileExist(P("/new").c_str()));
    EXPECT_EQ(sb.Read("/new"), "");

    LogCapture cap;
    EXPECT_EQ(VLIBCFileTouch(P("/no/dir/f").c_str()), -1);
    EXPECT_TRUE(cap.Contains("file exist: "));
    // A link to a missing file makes nothing where it points; a FIFO is no file and no wait.
    sb.Mkdir("/outside");
    ASSERT_EQ(symlink(P("/outside/made").c_str(), P("/dangling").c_str()), 0);
    EXPECT_EQ(VLIBCFileTouch(P("/dangling").c_str()), -1);
    EXPECT_FALSE(sb.Exists("/outside/made"));
    ASSERT_EQ(mkfifo(P("/fifo").c_str(), 0600), 0);
    EXPECT_EQ(VLIBCFileTouch(P("/fifo").c_str()), -1);
    EXPECT_EQ(VLIBCFileTouch(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(FileUtil, WrappersPassTheCLibraryResultsThrough)
{
    sb.Write("/a", "1");
    EXPECT_EQ(VLIBCFileRename(P("/a").c_str(), P("/b").c_str()), 0);
    EXPECT_EQ(sb.Read("/b"), "1");
    // The first rename took /a away, so this one has no source and must hand back -1.
    EXPECT_EQ(VLIBCFileRename(P("/a").c_str(), P("/c").c_str()), -1);
    EXPECT_EQ(VLIBCFileUnlink(P("/b").c_str()), 0);
    EXPECT_EQ(VLIBCFileUnlink(P("/b").c_str()), -1);
    sb.Mkdir("/emptydir");
    EXPECT_EQ(VLIBCFileUnlink(P("/emptydir").c_str()), -1);
    EXPECT_EQ(VLIBCFileRemove(P("/emptydir").c_str()), 0) << "remove also takes directories";
    EXPECT_FALSE(sb.Exists("/emptydir"));
}

TEST_F(FileUtil, StatFillsTheStandardFieldsAndASetCreationTime)
{
    sb.Write("/f", "hello", 0640);
    // The times all differ, so a swapped or wrongly filled field shows at once. Flag 0x3 applies
    // both steps: entries 0 and 1 as access and modification time, entry 2 as creation time.
    struct timespec t[3] = {Ts(1111, 5), Ts(2222, 6), Ts(333, 7)};
    ASSERT_EQ(VLIBCFileUTime(P("/f").c_str(), 0x3, t), 0);
    // The reference is taken after the times are set, because setting them moves the change time
    // that is compared below.
    struct stat ref;
    ASSERT_EQ(stat(P("/f").c_str(), &ref), 0);

    VELMSTAT st;
    // A field the call leaves unfilled then reads as 0 and not as a chance leftover of the stack.
    memset(&st, 0, sizeof(st));
    ASSERT_EQ(VLIBCFileStat(P("/f").c_str(), 0x9, &st), 0);
    EXPECT_EQ(st.st_ino, ref.st_ino);
    EXPECT_EQ(st.st_mode, ref.st_mode);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_atim.tv_sec, 1111);
    EXPECT_EQ(st.st_atim.tv_nsec, 5);
    EXPECT_EQ(st.st_mtim.tv_sec, 2222);
    // The record holds 32-bit seconds, so the reference is narrowed the same way before comparing.
    EXPECT_EQ(st.st_ctim.tv_sec, (int32_t)ref.st_ctime);
    EXPECT_EQ(st.st_crtim.tv_sec, 333);
    EXPECT_EQ(st.st_crtim.tv_nsec, 7);

    int fd = open(P("/f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    VELMSTAT fst;
    memset(&fst, 0, sizeof(fst));
    EXPECT_EQ(VLIBCFileFStat(fd, 0x9, &fst), 0);
    close(fd);
    EXPECT_EQ(fst.st_ino, ref.st_ino);
    EXPECT_EQ(fst.st_crtim.tv_sec, 333);

    struct timespec cr;
    // With no record given, the call looks the file up itself; the third argument 0 asks for the
    // path exactly as spelled.
    ASSERT_EQ(VLIBCFileCrTimeGet(P("/f").c_str(), nullptr, 0, &cr), 0);
    EXPECT_EQ(cr.tv_sec, 333);
    EXPECT_EQ(cr.tv_nsec, 7);
}

TEST_F(FileUtil, LinkFormsDoNotFollowTheFinalLink)
{
    sb.Write("/target", "x");
    // Only the target carries the creation time 4444, so it tells which of the two files a stat
    // answered for.
    struct timespec t[3] = {Ts(0), Ts(0), Ts(4444)};
    ASSERT_EQ(VLIBCFileUTime(P("/target").c_str(), 0x2, t), 0);
    symlink(P("/target").c_str(), P("/link").c_str());
    VELMSTAT st;
    memset(&st, 0, sizeof(st));
    ASSERT_EQ(VLIBCFileStat(P("/link").c_str(), 0x9, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_crtim.tv_sec, 4444);
    memset(&st, 0, sizeof(st));
    ASSERT_EQ(VLIBCFileLStat(P("/link").c_str(), 0x9, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Finding 4444 here would mean that the creation time was read through the link although the
    // mode was not.
    EXPECT_NE(st.st_crtim.tv_sec, 4444);
}

TEST_F(FileUtil, CaselessFormsFindThePathWhateverItsLetterCase)
{
    sb.Write("/Share/Photos/IMG.jpg", "jpg");
    struct stat ref;
    ASSERT_EQ(stat(P("/Share/Photos/IMG.jpg").c_str(), &ref), 0);
    // Both folder names, the file name and its ending differ in case from the disk, so the lookup
    // has to correct each part.
    std::string other = P("/share/PHOTOS/img.JPG");

    VELMSTAT st;
    memset(&st, 0, sizeof(st));
    // The exact form has to fail first. It shows that this file system tells letter cases apart;
    // otherwise the caseless successes below would prove nothing.
    EXPECT_EQ(VLIBCFileStat(other.c_str(), 0x1, &st), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0A00);
    ASSERT_EQ(VLIBCFileStatCaseless(other.c_str(), 0x1, &st), 0);
    EXPECT_EQ(st.st_ino, ref.st_ino);
    memset(&st, 0, sizeof(st));
    ASSERT_EQ(VLIBCFileLStatCaseless(other.c_str(), 0x1, &st), 0);
    EXPECT_EQ(st.st_ino, ref.st_ino);
    struct timespec cr;
    EXPECT_EQ(VLIBCFileCrTimeGet(other.c_str(), nullptr, 1, &cr), 0);
    EXPECT_EQ(VLIBCFileCrTimeGet(other.c_str(), nullptr, 0, &cr), -1);

    // The caseless flag given by hand to an exact form is refused as a bad argument, not obeyed.
    // FStat has no path to search and answers with a code of its own, 0xD900.
    EXPECT_EQ(VLIBCFileLStat(other.c_str(), VELMST_IS_CASELESS | 1, &st), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    LogCapture cap;
    EXPECT_EQ(VLIBCFileStat(other.c_str(), VELMST_IS_CASELESS | 1, &st), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_TRUE(cap.Contains("Invaild Argument (!(flags & VELMST_IS_CASELESS))=[0]"));
    EXPECT_EQ(VLIBCFileFStat(0, VELMST_IS_CASELESS | 1, &st), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xD900);
}

TEST_F(FileUtil, StatArgumentChecksNameTheFailedCondition)
{
    VELMSTAT st;
    // The lambdas delay each call until the loop has cleared the error code and opened its log
    // capture. The expected text is the source of the condition that was false, with NULL
    // expanded. "UTime path" passes two nulls and names the path, so the path is checked before
    // the times.
    struct {
        const char *what;
        std::function<int()> call;
        const char *cond;
    } cases[] = {
        {"Stat path", [&] { return VLIBCFileStat(nullptr, 1, &st); }, "((void *)0) != szFilePath"},
        {"Stat record", [&] { return VLIBCFileStat("/", 1, nullptr); }, "((void *)0) != pSt"},
        {"LStat path", [&] { return VLIBCFileLStatCaseless(nullptr, 1, &st); },
         "((void *)0) != szFilePath"},
        {"FStat fd", [&] { return VLIBCFileFStat(-1, 1, &st); }, "0 <= fd"},
        {"UTime path", [&] { return VLIBCFileUTime(nullptr, 1, nullptr); },
         "((void *)0) != szFilePath"},
        {"UTime times", [&] { return VLIBCFileUTime("/x", 2, nullptr); }, "((void *)0) != pTime"},
    };
    for (auto &c : cases) {
        LogCapture cap;
        VLIBCErrSet(0);
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(VLIBCErrGet(), 0x0D00) << c.what;
        EXPECT_TRUE(cap.Contains(std::string("Invaild Argument (") + c.cond + ")=[0]"))
            << c.what << ": " << cap.All();
    }
    struct timespec t;
    // /x need not exist: a null path or a null result is refused with 0x0D00 before the file
    // matters.
    EXPECT_EQ(VLIBCFileCrTimeGet(nullptr, nullptr, 0, &t), -1);
    EXPECT_EQ(VLIBCFileCrTimeGet("/x", nullptr, 0, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST(FileCrTime, DerivationTakesTheEarliestTimeAndSkipsAnUnsetAccessTime)
{
    // The smallest time wins, except an access time of 0 or below: {0, 200, 300} gives 200 and
    // {-1, 300, 200} gives 200, where a plain minimum would return 0 and -1.
    struct {
        int a, m, c;
        long expect;
    } cases[] = {
        {100, 200, 300, 100}, {300, 200, 100, 100}, {300, 100, 200, 100},
        {0, 200, 300, 200},   {-1, 300, 200, 200},  {50, 50, 50, 50},
    };
    for (auto &c : cases) {
        VELMSTAT st = Times(c.a, c.m, c.c);
        struct timespec out;
        VLIBCFileCrTimeDerive(&out, &st);
        EXPECT_EQ(out.tv_sec, c.expect) << c.a << " " << c.m << " " << c.c;
    }
    // With equal seconds the nanoseconds decide: modification has 3, access 2 and change 0.
    VELMSTAT tie = Times(10, 10, 10);
    tie.st_mtim.tv_nsec = 3;
    tie.st_atim.tv_nsec = 2;
    struct timespec out;
    VLIBCFileCrTimeDerive(&out, &tie);
    EXPECT_EQ(out.tv_nsec, 0) << "change time at nanosecond 0 is the earliest";

    // Seconds count before nanoseconds: c at 4 s 9 ns is earlier than a at 5 s 1 ns.
    struct timespec a = Ts(5, 1), b = Ts(5, 2), c = Ts(4, 9);
    EXPECT_EQ(VLIBCFileTimespecCompare(&a, &b), -1);
    EXPECT_EQ(VLIBCFileTimespecCompare(&b, &a), 1);
    EXPECT_EQ(VLIBCFileTimespecCompare(&a, &a), 0);
    EXPECT_EQ(VLIBCFileTimespecCompare(&c, &a), -1);
    // Only the seconds decide whether a time is unset, so 0 s with 5 ns still counts as unset.
    struct timespec zero = Ts(0, 5), minus = Ts(-1), one = Ts(1);
    EXPECT_EQ(VLIBCFileTimespecIsUnset(&zero), 1);
    EXPECT_EQ(VLIBCFileTimespecIsUnset(&minus), 1);
    EXPECT_EQ(VLIBCFileTimespecIsUnset(&one), 0);
}

TEST_F(FileUtil, UnsetCreationTimeIsDerivedOnEveryRoad)
{
    sb.Write("/f", "x");
    /* A creation time of 0 reads back as "the file system holds none". */
    struct timespec t[3] = {Ts(1000), Ts(2000), Ts(0)};
    // After both steps the creation time is 0, access 1000 and modification 2000. The change time
    // is the present, far later than both, so the derivation must give 1000.
    ASSERT_EQ(VLIBCFileUTime(P("/f").c_str(), 0x2, t), 0);
    ASSERT_EQ(VLIBCFileUTime(P("/f").c_str(), 0x1, t), 0);
    // 0x8 asks for the creation time without the standard fields. A derivation from the caller's
    // zeroed record would give 0 instead of 1000.
    struct {
        unsigned flags;
        long expect;
    } roads[] = {{0x9, 1000}, {0x8, 1000}};
    for (auto &r : roads) {
        VELMSTAT st;
        memset(&st, 0, sizeof(st));
        ASSERT_EQ(VLIBCFileStat(P("/f").c_str(), r.flags, &st), 0);
        EXPECT_EQ(st.st_crtim.tv_sec, r.expect) << std::hex << r.flags;
    }
    struct timespec cr;
    ASSERT_EQ(VLIBCFileCrTimeGet(P("/f").c_str(), nullptr, 0, &cr), 0);
    EXPECT_EQ(cr.tv_sec, 1000);
    // The file itself would give 1000, so 600, the smallest of 700, 600 and 900, can only come
    // from this record.
    VELMSTAT given = Times(700, 600, 900);
    ASSERT_EQ(VLIBCFileCrTimeGet(P("/f").c_str(), &given, 0, &cr), 0);
    EXPECT_EQ(cr.tv_sec, 600) << "derived from the caller's record";

    struct timespec noAccess[3] = {Ts(0), Ts(2000), Ts(0)};
    ASSERT_EQ(VLIBCFileUTime(P("/f").c_str(), 0x1, noAccess), 0);
    ASSERT_EQ(VLIBCFileCrTimeGet(P("/f").c_str(), nullptr, 0, &cr), 0);
    EXPECT_EQ(cr.tv_sec, 2000) << "an access time of 0 does not count";
}

TEST_F(FileUtil, KernelFailuresMapToTheirCodes)
{
    sb.Write("/f", "x");
    VELMSTAT st;
    memset(&st, 0, sizeof(st));
    VELMPlatCallFail(VELM_NR_STAT, EIO);
    EXPECT_EQ(VLIBCFileStat(P("/f").c_str(), 1, &st), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0A00);
    struct timespec cr;
    // Without a caller's record this call depends on the same stat, so it fails with the same
    // code.
    EXPECT_EQ(VLIBCFileCrTimeGet(P("/f").c_str(), nullptr, 0, &cr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0A00);
    VELMPlatCallFail(VELM_NR_STAT, 0);

    struct timespec t[3] = {Ts(1), Ts(2), Ts(3)};
    // Errors for a missing or forbidden system call share 0xD900, while a real I/O error gives
    // 0x8100. The flags 0x2002 join the creation time step with the bit that turns on logging.
    struct {
        int err;
        int code;
    } cases[] = {{ENOSYS, 0xD900}, {EPERM, 0xD900}, {EACCES, 0xD900}, {EIO, 0x8100}};
    for (auto &c : cases) {
        LogCapture cap;
        VELMPlatCallFail(VELM_NR_UTIME, c.err);
        EXPECT_EQ(VLIBCFileUTime(P("/f").c_str(), 0x2002, t), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.err;
        EXPECT_TRUE(cap.Contains("failed to VELMUtime [" + P("/f") + "], err: ")) << cap.All();
    }
    VELMPlatCallFail(VELM_NR_UTIME, 0);

    /* A failed first step leaves the creation time alone. */
    struct timespec bad[3] = {Ts(1, 2000000000L), Ts(2), Ts(77)};
    LogCapture cap;
    EXPECT_EQ(VLIBCFileUTime(P("/f").c_str(), 0x3, bad), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x8100);
    EXPECT_FALSE(cap.Contains("__NR_utimensat")) << "logged only with 0x2000";
    char buf[64];
    // The earlier attempts in this test failed as well, so an attribute found here would come from
    // the call just made.
    EXPECT_LT(getxattr(P("/f").c_str(), VELM_CRTIME_XATTR, buf, sizeof(buf)), 0);
    // This failure has the logging bit set and goes into the same capture, so the check that the
    // text is absent has to come before it.
    EXPECT_EQ(VLIBCFileUTime(P("/missing").c_str(), 0x2001, t), -1);
    EXPECT_TRUE(cap.Contains("failed to __NR_utimensat [" + P("/missing") + "], err: "));
}
