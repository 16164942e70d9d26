/*
 * Tests the settings file velminfo.conf, the copies of single values in /tmp, and the capability
 * answers read from the defaults file. A set works under a lock shared between processes, replaces
 * the file as a whole and gives the lock back, also when it refuses its input. A copy goes from
 * the settings file to /tmp under the key's name and is read back from there, so the tests plant
 * links, folders and foreign files at that name. The raid answers are kept for the life of the
 * process, and a reset is needed before they are asked anew.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files_fork.hpp"
#include "planted.hpp"
#include "rename_watch.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/velminfo.h"
#include "vlib/walk.hpp"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

class VelmInfo : public ::testing::Test {
protected:
    // Both folders stand before each test, so a failing set or copy can't be put down to a missing
    // parent.
    void SetUp() override
    {
        sb.Mkdir("/tmp");
        sb.Mkdir("/etc");
    }
    Sandbox sb;
};

}  // namespace

TEST_F(VelmInfo, SettingAKeyTwiceLeavesOneQuotedLine)
{
    sb.Write("/etc/velminfo.conf", "hostname=\"box\"\n");
    ASSERT_EQ(VLIBCINFOSetKeyValue("timezone", "Berlin"), 0);
    // The second set must find the line the first one appended and replace it where it stands.
    // Callers pass bare text; the quotes come from the writer.
    ASSERT_EQ(VLIBCINFOSetKeyValue("timezone", "Paris"), 0);
    EXPECT_EQ(sb.Read("/etc/velminfo.conf"), "hostname=\"box\"\ntimezone=\"Paris\"\n");
    EXPECT_EQ(gFileLockTable[0].fp, nullptr) << "the lock is released";
    EXPECT_EQ(VLIBCINFOSetKeyValue(nullptr, "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCINFOSetKeyValue("x", nullptr), -1);
}

// Several keys change in one rewrite, quoted as one key's writer quotes them; a key or value
// that would make a line of its own refuses the whole, and the file stays.
TEST_F(VelmInfo, SeveralKeysChangeInOneRewriteOrNotAtAll)
{
    // In quotes, the value 2\nevil="1 would give the line b="2 and then evil="1", a setting nobody
    // asked for. The key b=c would read back as key b, since the first '=' after a key ends it.
    const struct {
        const char *key, *value;
        bool written;
    } cases[] = {
        {"b", "two words", true},
        {"b", "2\nevil=\"1", false},
        {"b=c", "2", false},
        {"b\r", "2", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        sb.Write("/etc/velminfo.conf", "a=\"1\"\nb=\"0\"\n");
        PVLIB_SZHASH keys = VLIBCSzHashAlloc(512);
        // Key a is valid in each case. If a bad key were merely skipped, a would become "one";
        // finding it still "1" shows that the whole set was refused.
        ASSERT_GE(VLIBCSzHashSetValue(&keys, "a", "one"), 0);
        ASSERT_GE(VLIBCSzHashSetValue(&keys, c.key, c.value), 0);
        // The watch starts after the file's first write, so it counts the library's replacements
        // alone; writing the two keys one by one would give 2.
        velmtest::RenameWatch rewrites(sb.Path("/etc/velminfo.conf"));
        EXPECT_EQ(VLIBCINFOSetKeyValues(keys), c.written ? 0 : -1);
        // The hash stays the caller's to free, whether the call succeeded or not.
        VLIBCSzHashFree(keys);
        EXPECT_EQ(sb.Read("/etc/velminfo.conf"), c.written ? "a=\"one\"\nb=\"two words\"\n" : "a=\"1\"\nb=\"0\"\n");
        EXPECT_EQ(rewrites.Count(), c.written ? 1 : 0);
        if (!c.written)
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        EXPECT_EQ(gFileLockTable[0].fp, nullptr) << "the lock is released";
    }
}

TEST_F(VelmInfo, WriterGivesUpAfterFiveSecondsWhileAnotherProcessHoldsTheLock)
{
    sb.Write("/etc/velminfo.conf", "a=\"1\"\n");
    velmtest::LockHolder other(VLIB_LOCK_VELMINFO | 6);
    // Without the foreign lock the set would succeed at once and the waiting time would say
    // nothing.
    ASSERT_TRUE(other.Held());
    /* The retries wait through the stand-in clock: its pauses give the time waited. */
    PLATClockVirtual(0);
    EXPECT_EQ(VLIBCINFOSetKeyValue("a", "2"), -1);
    double s = (double)PLATPauseTotalMs() / 1000.0;
    // The real clock returns before the checks, so nothing after this point runs on virtual time.
    PLATClockReal();
    EXPECT_EQ(VLIBCErrGet(), 0x0400);
    EXPECT_GE(s, 5.0);
    EXPECT_LT(s, 7.0);
    EXPECT_EQ(sb.Read("/etc/velminfo.conf"), "a=\"1\"\n");
}

TEST_F(VelmInfo, CopyToTmpHoldsTheValueAloneAndReadsBack)
{
    // The first value has blanks inside its quotes, which must survive the copy. The second has 64
    // characters, too many for a copy.
    sb.Write("/etc/velminfo.conf", "lan_ip=\" 10.0.0.2 \"\nlong=\"" + std::string(64, 'v') +
                                       "\"\n");
    ASSERT_EQ(VLIBCINFOCopyKeyValToTmp("lan_ip"), 0);
    EXPECT_EQ(sb.Read("/tmp/lan_ip"), " 10.0.0.2 ");
    EXPECT_FALSE(sb.Exists("/tmp/lan_ip.tmp"));
    char buf[64];
    ASSERT_EQ(VLIBCINFOGetKeyValFromTmp("lan_ip", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, " 10.0.0.2 ");
    // A buffer of 4 takes three characters and the NUL: the read cuts the value to " 10" and still
    // succeeds.
    ASSERT_EQ(VLIBCINFOGetKeyValFromTmp("lan_ip", buf, 4), 0);
    EXPECT_STREQ(buf, " 10");

    EXPECT_EQ(VLIBCINFOCopyKeyValToTmp("missing"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    // Unlike the read back, making a copy doesn't shorten: a value that is too long is refused and
    // no file appears.
    EXPECT_EQ(VLIBCINFOCopyKeyValToTmp("long"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0100);
    EXPECT_FALSE(sb.Exists("/tmp/long"));

    sb.Write("/tmp/multi", "first\nsecond\n");
    ASSERT_EQ(VLIBCINFOGetKeyValFromTmp("multi", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "first\n") << "the line end stays";
    sb.Write("/tmp/empty", "");
    ASSERT_EQ(VLIBCINFOGetKeyValFromTmp("empty", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
    // Setting an error also records a source file name, so "before" still standing afterwards
    // proves that no new error was set.
    VLIBCErrSetEx(0x0900, "before", 1);
    EXPECT_EQ(VLIBCINFOGetKeyValFromTmp("nofile", buf, sizeof(buf)), -1);
    EXPECT_STREQ(VLIBCErrFileGet(), "before") << "a missing copy sets no error code";
}

TEST_F(VelmInfo, ACopyInTmpCountsOnlyWhenThisSystemWroteIt)
{
    sb.Write("/etc/secret", "secret\n", 0600);
    for (const velmtest::PlantedKind &kind : velmtest::kPlantedKinds) {
        SCOPED_TRACE(kind.name);
        velmtest::Plant(sb, "/tmp/lan_ip", kind, sb.Path("/etc/secret"), "10.6.6.6");
        char buf[64] = "unset";
        EXPECT_EQ(VLIBCINFOGetKeyValFromTmp("lan_ip", buf, sizeof(buf)), -1);
        EXPECT_STREQ(buf, "unset");
    }
}

TEST_F(VelmInfo, CopyTakesOnlyPlainKeyNamesAndNeverWritesThroughALink)
{
    sb.Mkdir("/etc/sub");
    // Apart from the empty name, each bad key really is in the settings file, so its refusal comes
    // from the check of the name and not from a missing key. From /tmp, ../etc/victim would lead
    // to /etc/victim.
    std::string longKey(59, 'k');
    sb.Write("/etc/velminfo.conf", "../etc/victim=\"x\"\n.=\"x\"\n..=\"x\"\n" + longKey +
                                       "=\"x\"\nplain=\"new\"\n");
    char buf[16];
    for (const std::string &bad : {std::string(""), std::string("../etc/victim"),
                                   std::string("."), std::string(".."), longKey}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(VLIBCINFOCopyKeyValToTmp(bad.c_str()), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
        EXPECT_EQ(VLIBCINFOGetKeyValFromTmp(bad.c_str(), buf, sizeof(buf)), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
    EXPECT_FALSE(sb.Exists("/etc/victim"));

    /* What another user may put at the old fixed temporary name (a link, a folder) is never
     * written through nor in the way, and the copy leaves no name of its own behind. */
    sb.Write("/etc/target", "untouched");
    symlink(sb.Path("/etc/target").c_str(), sb.Path("/tmp/plain.tmp").c_str());
    sb.Mkdir("/tmp/.plain.tmp");
    ASSERT_EQ(VLIBCINFOCopyKeyValToTmp("plain"), 0);
    EXPECT_EQ(sb.Read("/etc/target"), "untouched");
    EXPECT_EQ(sb.Read("/tmp/plain"), "new");
    struct stat st;
    ASSERT_EQ(lstat(sb.Path("/tmp/plain").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The finished copy goes so that the next "new" must come from the second call, and the link
    // goes so that a folder can take its name.
    unlink(sb.Path("/tmp/plain").c_str());
    unlink(sb.Path("/tmp/plain.tmp").c_str());
    sb.Mkdir("/tmp/plain.tmp");
    ASSERT_EQ(VLIBCINFOCopyKeyValToTmp("plain"), 0) << "a folder at the old temporary name";
    EXPECT_EQ(sb.Read("/tmp/plain"), "new");
    // Both sides must agree for each entry: a name beginning with ".plain." may only be the
    // planted ".plain.tmp". A leftover such as ".plain.x1" would give true against false.
    for (const auto &e : std::filesystem::directory_iterator(sb.Path("/tmp")))
        EXPECT_EQ(e.path().filename().string().rfind(".plain.", 0) == 0, e.path().filename() == ".plain.tmp")
            << e.path();
}

/* Whatever another user left at the key's own name (a folder among them, which no rename
 * of a file replaces) is set aside or replaced, never written through: the copy is made. */
TEST_F(VelmInfo, CopyIsMadeWhateverWasPlantedAtTheKeysName)
{
    // World-writable with the sticky bit is the usual mode of /tmp, where others may add names but
    // not remove foreign ones.
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    sb.Write("/etc/velminfo.conf", "plain=\"new\"\n");
    sb.Write("/etc/target", "untouched", 0600);
    velmtest::ExpectEveryPlantKept({sb.Path("/tmp/plain")}, sb.Path("/etc/target"), [&] {
        ASSERT_EQ(VLIBCINFOCopyKeyValToTmp("plain"), 0);
        struct stat st;
        // lstat doesn't follow links, so a link left at the name fails the check even if its
        // target reads "new".
        ASSERT_EQ(lstat(sb.Path("/tmp/plain").c_str(), &st), 0);
        EXPECT_TRUE(vlib::OursStat(st) && S_ISREG(st.st_mode));
        EXPECT_EQ(sb.Read("/tmp/plain"), "new");
    });
}

/* A copy is read only when its maker put it at the key's name: root's own file of /tmp that
 * another user named after the key (where hard links are not protected) is none. */
TEST_F(VelmInfo, NoSecondNameOfRootsFileIsTakenForACopy)
{
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    velmtest::PlantSecondNameOfRootsFile(sb.Path("/tmp/plain"), "planted");
    char value[32] = "";
    EXPECT_EQ(VLIBCINFOGetKeyValFromTmp("plain", value, sizeof(value)), -1);
    // The same key is accepted once a copy was really made, so the refusal above was about the
    // file and not about the name.
    sb.Write("/etc/velminfo.conf", "plain=\"new\"\n");
    ASSERT_EQ(VLIBCINFOCopyKeyValToTmp("plain"), 0);
    EXPECT_EQ(VLIBCINFOGetKeyValFromTmp("plain", value, sizeof(value)), 0);
    EXPECT_STREQ(value, "new");
}

TEST_F(VelmInfo, CapabilitiesComeFromTheDefaultsFile)
{
    LogCapture cap;
    EXPECT_EQ(VLIBCConfMaxDisksGet(), 0) << "no defaults file";
    EXPECT_TRUE(cap.Contains("Failed to VLIBCFileGetKeyValue(" + sb.Path("/etc.defaults/velminfo.conf") +
                             ",maxdisks)"))
        << cap.All();
    sb.Write("/etc.defaults/velminfo.conf",
             "maxdisks=\"12\"\nsupport_a=\"YES\"\nsupport_b=\"y\"\nsupport_c=\"yes!!\"\n"
             "support_d=\"no\"\n");
    EXPECT_EQ(VLIBCConfMaxDisksGet(), 12);
    // The whole value must be yes in any letter case: "y" is too short and "yes!!" too long. A
    // missing or null key counts as no.
    struct {
        const char *key;
        int expect;
    } cases[] = {{"support_a", 1}, {"support_b", 0}, {"support_c", 0}, {"support_d", 0},
                 {"support_none", 0}};
    for (auto &c : cases)
        EXPECT_EQ(VLIBCConfSupportCheck(c.key), c.expect) << c.key;
    EXPECT_EQ(VLIBCConfSupportCheck(nullptr), 0);
}

TEST_F(VelmInfo, RaidAnswersAreAskedOnceAndCountTheFirstThreeLetters)
{
    // The answers belong to the process, so this test counts on nothing having asked for them
    // before.
    EXPECT_EQ(VLIBCConfSupportRaidGroup(), 0) << "no defaults file yet";
    // The raid check compares three letters only, so "YESterday" counts as yes, unlike the exact
    // comparison of the other capabilities.
    sb.Write("/etc.defaults/velminfo.conf", "supportraid=\"YESterday\"\nsupportraidgroup=\"yes\"\n");
    EXPECT_EQ(VLIBCConfSupportRaid(), 1);
    EXPECT_EQ(VLIBCConfSupportRaidGroup(), 0) << "a failed first attempt is not repeated";
    sb.Write("/etc.defaults/velminfo.conf", "supportraid=\"no\"\n");
    EXPECT_EQ(VLIBCConfSupportRaid(), 1) << "the answer is kept for the process";
    VLIBCConfSupportReset();
    EXPECT_EQ(VLIBCConfSupportRaid(), 0) << "asked anew after the reset";
    // The file now lacks this key, which settles the answer at 0; the "yes" written next comes too
    // late to change it.
    EXPECT_EQ(VLIBCConfSupportRaidGroup(), 0);
    sb.Write("/etc.defaults/velminfo.conf", "supportraidgroup=\"yes\"\n");
    EXPECT_EQ(VLIBCConfSupportRaidGroup(), 0) << "and kept again";
}
