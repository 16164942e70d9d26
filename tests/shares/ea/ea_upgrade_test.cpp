// Conversion of older attribute data of a native file into the current companions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>
#include <utime.h>

#include <sys/mman.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cut_sweep.hpp"
#include "ea_fixture.hpp"
#include "ea/ea_int.hpp"
#include "fakes.hpp"
#include "planted_others.hpp"
#include "platform/fattr.h"
#include "powercut.hpp"

using velmtest::Attr;
using velmtest::Be;
using velmtest::StreamFile;

namespace {

class EaUpgrade : public velmtest::EaTest {
protected:
    velmtest::FakePrograms fakes{sb};
    void SetUp() override
    {
        fakes.Install(VELM_EA_ACLTOOL);
        sb.Mkdir("/simkernel");
        sb.Write("/v/s/f", "data", 0644);
    }
    int Upgrade(const char *suffix) { return VELMEAUpgrade(P("/v/s/f").c_str(), suffix); }
    void Atime(const std::string &abs, time_t t)
    {
        struct utimbuf ut = {t, t};
        ASSERT_EQ(utime(P(abs).c_str(), &ut), 0);
    }
    mode_t Mode(const std::string &abs)
    {
        struct stat st;
        return stat(P(abs).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // A resource companion of the old layout with a FinderInfo and AFP file information.
    static std::string OldResource(uint16_t finderFlags, uint16_t afpAttrs)
    {
        Be b = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 62, 32}, {14, 94, 16}, {2, 110, 3}});
        std::string fi(32, '\0');
        fi[8] = (char)(finderFlags >> 8);
        fi[9] = (char)finderFlags;
        b.Raw(fi).Zeros(2).U16(afpAttrs).Zeros(12).Raw("RES");
        return b.Str();
    }
};

TEST_F(EaUpgrade, ACurrentCompanionIsLeftAlone)
{
    sb.Write("/v/s/@eaDir/f@VelmEAStream", "current");
    sb.Write("/v/s/@eaDir/f/user.attr", "old");
    EXPECT_EQ(Upgrade(VELM_EA_STREAM), 1);
    EXPECT_EQ(sb.Read("/v/s/@eaDir/f/user.attr"), "old");
    EXPECT_EQ(sb.Read("/v/s/@eaDir/f@VelmEAStream"), "current");
}

TEST_F(EaUpgrade, OnlyAThumbnailIsNothingToConvert)
{
    sb.Write("/v/s/@eaDir/f/VELM_THUMB_S.jpg", "thumb");
    EXPECT_EQ(Upgrade(VELM_EA_STREAM), 2);
    EXPECT_TRUE(sb.Exists("/v/s/@eaDir/f/VELM_THUMB_S.jpg"));
    EXPECT_FALSE(sb.Exists("/v/s/@eaDir/f@VelmEAStream"));
    EXPECT_EQ(VELMEAUpgrade(P("/v/s/none").c_str(), VELM_EA_STREAM), 2);
}

TEST_F(EaUpgrade, AttributeFilesNewerThanTheCompanionBecomeTheStream)
{
    sb.Write("/v/s/@eaDir/f/user.alpha", "AAA");
    sb.Write("/v/s/@eaDir/f/beta", "bb");
    sb.Write("/v/s/@eaDir/f/VELM_THUMB", "keep");
    sb.Write("/v/s/@eaDir/f/odd:name", "skip");
    sb.Write("/v/s/._f", StreamFile({{"from.ad", "x"}}));
    Atime("/v/s/._f", 1000);
    Atime("/v/s/@eaDir/f/beta", 2000);
    velmtest::LogCapture log;
    ASSERT_EQ(Upgrade(VELM_EA_STREAM), 0) << log.All();
    EXPECT_EQ(log.All(), "");
    std::string stream = sb.Read("/v/s/@eaDir/f@VelmEAStream");
    // Directory order decides the entry order: check each attribute through the reader.
    int fd = OpenRw("/v/s/@eaDir/f@VelmEAStream", O_RDONLY);
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_READ);
    ASSERT_NE(s, nullptr);
    velm::ea::StreamHolder holder(s);
    EXPECT_EQ(s->header.numAttrs, 2);
    for (const Attr &a : std::vector<Attr>{{"user.alpha", "AAA"}, {"beta", "bb"}}) {
        int i = VELMEASSearch(s, a.name.c_str());
        ASSERT_GE(i, 0) << a.name;
        EXPECT_EQ(stream.substr(s->pEntries[i].offset, s->pEntries[i].length), a.value);
    }
    EXPECT_EQ(sb.List("/v/s/@eaDir/f"), (std::vector<std::string>{"VELM_THUMB", "odd:name"}));
    EXPECT_TRUE(sb.Exists("/v/s/._f"));
}

TEST_F(EaUpgrade, ANewerAppleDoubleCompanionIsMovedIntoPlace)
{
    const std::string ad = StreamFile({{"from.ad", "x"}}, "FORK");
    sb.Write("/v/s/@eaDir/f/user.alpha", "AAA");
    sb.Write("/v/s/._f", ad);
    Atime("/v/s/@eaDir/f/user.alpha", 1000);
    Atime("/v/s/._f", 3000);
    ASSERT_EQ(Upgrade(VELM_EA_STREAM), 0);
    EXPECT_EQ(sb.Read("/v/s/@eaDir/f@VelmEAStream"), ad);
    EXPECT_FALSE(sb.Exists("/v/s/._f"));
    EXPECT_EQ(sb.Read("/v/s/@eaDir/f/user.alpha"), "AAA");
}

TEST_F(EaUpgrade, TheOldResourceFileCarriesReadOnlyAndHiddenOver)
{
    sb.Write("/v/s/@eaDir/f/VELM:Resource", OldResource(0, 0x0021));
    ASSERT_EQ(Upgrade(VELM_EA_RESOURCE), 0);
    EXPECT_EQ(sb.Read("/v/s/@eaDir/f@VelmResource"), OldResource(0, 0x0021));
    EXPECT_FALSE(sb.Exists("/v/s/@eaDir/f"));
    EXPECT_EQ(Mode("/v/s/f"), 0444u);
    EXPECT_EQ(sb.Read("/simkernel/journal"), "403 0x203\t/v/s/f\t0\n");
    EXPECT_EQ(Upgrade(VELM_EA_RESOURCE), 1);
}

TEST_F(EaUpgrade, AWritableFileKeepsItsMode)
{
    sb.Write("/v/s/@eaDir/f/VELM:Resource", OldResource(0x4000, 0));
    sb.Write("/v/s/@eaDir/f/VELM_THUMB", "t");
    ASSERT_EQ(Upgrade(VELM_EA_RESOURCE), 0);
    EXPECT_EQ(Mode("/v/s/f"), 0644u);
    EXPECT_EQ(sb.Read("/simkernel/journal"), "403 0x203\t/v/s/f\t0\n") << "hidden by its Finder flags";
    EXPECT_TRUE(sb.Exists("/v/s/@eaDir/f/VELM_THUMB"));

    sb.Write("/v/s/g", "g", 0600);
    sb.Write("/v/s/@eaDir/g/VELM:Resource", OldResource(0, 0));
    ASSERT_EQ(VELMEAUpgrade(P("/v/s/g").c_str(), VELM_EA_RESOURCE), 0);
    EXPECT_EQ(Mode("/v/s/g"), 0600u);
    EXPECT_EQ(sb.Read("/simkernel/journal"), "403 0x203\t/v/s/f\t0\n403 0x206\t/v/s/g\t0\n");
}

/* A file of a second name (a user of the share may link another user's file into it) gets
 * neither mode nor hidden flag from its old companion: they would change the other user's file
 * behind it. The companion is converted all the same. */
TEST_F(EaUpgrade, ASecondNameTakesNoFlags)
{
    sb.Mkdir("/home");
    const std::string theirs = P("/home/theirs");
    std::filesystem::remove(P("/v/s/f"));
    velmtest::PlantSecondNameOfOthersFile(P("/v/s/f"), theirs, "their own\n");
    ASSERT_EQ(chmod(theirs.c_str(), 0644), 0);
    auto before = velmtest::StateOf(theirs);
    sb.Write("/v/s/@eaDir/f/VELM:Resource", OldResource(0, 0x0021));
    velmtest::LogCapture log;
    ASSERT_EQ(Upgrade(VELM_EA_RESOURCE), 0);
    EXPECT_EQ(sb.Read("/v/s/@eaDir/f@VelmResource"), OldResource(0, 0x0021));
    EXPECT_EQ(velmtest::StateOf(theirs), before);
    EXPECT_FALSE(sb.Exists("/simkernel/journal"));
    EXPECT_TRUE(log.Contains("a file of 2 names")) << log.All();
}

TEST_F(EaUpgrade, AResourceFileWithoutFlagEntriesIsStillMoved)
{
    Be noFlags = velmtest::AdHeader(VELM_AD_VERSION2, {{2, 38, 3}});
    noFlags.Raw("RES");
    sb.Write("/v/s/@eaDir/f/VELM:Resource", noFlags.Str());
    ASSERT_EQ(Upgrade(VELM_EA_RESOURCE), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_EA_NOT_AD2);
    EXPECT_EQ(sb.Read("/v/s/@eaDir/f@VelmResource"), noFlags.Str());
    EXPECT_EQ(Mode("/v/s/f"), 0644u);
    EXPECT_EQ(Upgrade(VELM_EA_RESOURCE), 1);
    EXPECT_EQ(VELMEAUpgrade(P("/v/s/none").c_str(), VELM_EA_RESOURCE), 2);
}

TEST_F(EaUpgrade, OtherServicesDataIsRenamed)
{
    sb.LinkTool("/bin/mv", "mv");
    sb.Write("/v/s/@eaDir/f/VELM:thumb", "t");
    ASSERT_EQ(Upgrade("VELM:thumb"), 0);
    EXPECT_EQ(sb.Read("/v/s/@eaDir/f/VELM@thumb"), "t");
    EXPECT_EQ(Upgrade("VELM:thumb"), 1);
    EXPECT_EQ(Upgrade("VELM:none"), 2);
    EXPECT_EQ(Upgrade("other"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMEAUpgrade(nullptr, VELM_EA_STREAM), -1);
}

TEST_F(EaUpgrade, ReadDirSkipsTheDotEntries)
{
    sb.Write("/d/" + std::string(255, 'n'), "");
    DIR *d = opendir(P("/d").c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (const char *n = EAUpgradeReadDir(d))
        names.push_back(n);
    closedir(d);
    EXPECT_EQ(names, std::vector<std::string>{std::string(255, 'n')});
    EXPECT_EQ(EAUpgradeReadDir(nullptr), nullptr);
}

}  // namespace

namespace {

/* The attributes a client reads of the stream companion at abs: name and value. */
std::map<std::string, std::string> StreamValues(const velmtest::Sandbox &sb, const std::string &abs)
{
    std::map<std::string, std::string> out;
    const std::string bytes = sb.Read(abs);
    velm::ea::Fd fd(open(sb.Path(abs).c_str(), O_RDONLY | O_CLOEXEC));
    VELMEASTREAM *s = fd.Ok() ? VELMEASOpen(fd.Get(), VELM_EAS_LOCK_READ) : nullptr;
    for (int i = 0; s && i < s->header.numAttrs; i++)
        out[s->pEntries[i].szName] = bytes.substr(s->pEntries[i].offset, s->pEntries[i].length);
    if (s)
        VELMEASClose(s);
    return out;
}

/* What the stream cannot hold stays in its file: a name of 255 bytes, and the attribute
 * files past the 65,535 a stream counts (a user of the share may make any number). The rest
 * is converted, and the stream stays readable. */
TEST_F(EaUpgrade, WhatTheStreamCannotHoldStaysInItsFile)
{
    const std::string longName = "user." + std::string(250, 'n');
    sb.Write("/v/s/@eaDir/f/" + longName, "long");
    const size_t many = 65536;
    for (size_t i = 0; i < many; i++)
        std::ofstream(P("/v/s/@eaDir/f/u" + std::to_string(i))) << i;
    ASSERT_EQ(Upgrade(VELM_EA_STREAM), 0);
    const auto values = StreamValues(sb, "/v/s/@eaDir/f@VelmEAStream");
    EXPECT_EQ(values.size(), 65535u);
    EXPECT_EQ(values.count(longName), 0u);
    EXPECT_EQ(sb.Read("/v/s/@eaDir/f/" + longName), "long");
    std::set<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(P("/v/s/@eaDir/f")))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left.size(), 2u);
    size_t wrong = 0;
    for (size_t i = 0; i < many; i++) {
        const std::string name = "u" + std::to_string(i);
        const auto at = values.find(name);
        wrong += left.count(name) ? at != values.end() : at == values.end() || at->second != std::to_string(i);
    }
    EXPECT_EQ(wrong, 0u);
}

/* An upgrade of attribute files killed at any of its steps, then asked again, leaves every
 * attribute in the stream companion, where clients read them (none left behind unread). */
TEST_F(EaUpgrade, AnUpgradeKilledAtAnyStepIsFinishedByTheNext)
{
    const std::map<std::string, std::string> attrs = {{"user.a", "1"}, {"user.b", "22"}, {"user.c", "333"}};
    for (size_t stop = 1;; stop++) {
        SCOPED_TRACE("killed before step " + std::to_string(stop));
        std::filesystem::remove_all(P("/v/s/@eaDir"));
        for (const auto &[name, value] : attrs)
            sb.Write("/v/s/@eaDir/f/" + name, value);
        bool stopped = false;
        {
            velmtest::PowerCut power(P("/.powercut"), {});
            std::vector<std::string> env = power.EnvStoppingAt(stop);
            env.push_back("VELM_ROOT=" + sb.Root());
            velmtest::RunWithEnv({VELM_RUN_ROAD, "0", "ea-upgrade", P("/v/s/f"), VELM_EA_STREAM}, env);
            stopped = power.Stopped();
        }
        EXPECT_GE(Upgrade(VELM_EA_STREAM), 0);
        EXPECT_EQ(StreamValues(sb, "/v/s/@eaDir/f@VelmEAStream"), attrs);
        if (!stopped || stop > 200)
            break;
    }
}

}  // namespace

namespace {

/* A process that opens the stream companion of path for writing (converting the old data
 * first when it is missing) and adds "user.new"; with start (two flags in shared memory) it
 * sets the first and begins once the second is set. It exits 0 when the attribute went in. */
pid_t StartStreamWriter(const std::string &path, std::atomic<int> *start)
{
    pid_t writer = fork();
    if (writer != 0)
        return writer;
    if (start) {
        start[0] = 1;
        while (!start[1]) {
        }
    }
    int fd = VELMEAOpen(VELM_EA_TYPE_EADIR, path.c_str(), VELM_EA_STREAM, O_RDWR | O_CREAT, VELM_EA_KIND_COMPANION);
    VELMEASTREAM *st = fd >= 0 ? VELMEASOpen(fd, VELM_EAS_LOCK_WRITE) : nullptr;
    bool wrote = st && VELMEASWrite(st, "user.new", "x", 1, 0, 0) == 1;
    _exit(wrote ? 0 : 1);
}

/* The exit status of the child, -1 when it did not exit. */
int ExitOf(pid_t child)
{
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* A writer that opens the stream companion (converting the old data first when it is
 * missing) and adds an attribute, while another process converts the same old data: every
 * attribute of the old files, and the one written, are in the stream after each round. */
TEST_F(EaUpgrade, AnUpgradeBesideAWriterKeepsWhatTheWriterWrote)
{
    const std::map<std::string, std::string> old = {{"user.a", "1"}, {"user.b", "22"}, {"user.c", "333"}};
    int lost = 0;
    for (int round = 0; round < 200; round++) {
        std::filesystem::remove_all(P("/v/s/@eaDir"));
        for (const auto &[name, value] : old)
            sb.Write("/v/s/@eaDir/f/" + name, value);
        pid_t writer = StartStreamWriter(P("/v/s/f"), nullptr);
        ASSERT_GE(writer, 0);
        EXPECT_GE(Upgrade(VELM_EA_STREAM), 0);
        ASSERT_EQ(ExitOf(writer), 0) << "the writer's write failed";
        auto want = old;
        want["user.new"] = "x";
        lost += StreamValues(sb, "/v/s/@eaDir/f@VelmEAStream") != want;
    }
    EXPECT_EQ(lost, 0) << "rounds whose stream lost an attribute";
}

}  // namespace

namespace {

/* The same beside a newer "._" file, which becomes the stream by a move: whichever of the
 * two moves it, the other takes the stream that stands and neither fails. The writer starts
 * with the upgrade, which is held back a little more each round to meet it mid-way. */
TEST_F(EaUpgrade, AnUpgradeOfAnAppleDoubleFileBesideAWriterFailsNeither)
{
    auto *start = static_cast<std::atomic<int> *>(
        mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(start, MAP_FAILED);
    const std::map<std::string, std::string> want = {{"from.ad", "x"}, {"user.new", "x"}};
    int upgradesFailed = 0, writesFailed = 0, lost = 0;
    for (int round = 0; round < 300; round++) {
        std::filesystem::remove_all(P("/v/s/@eaDir"));
        sb.Mkdir("/v/s/@eaDir");
        sb.Write("/v/s/._f", StreamFile({{"from.ad", "x"}}));
        start[0] = start[1] = 0;
        pid_t writer = StartStreamWriter(P("/v/s/f"), start);
        ASSERT_GE(writer, 0);
        while (!start[0]) {
        }
        start[1] = 1;
        volatile int spin = 0;
        while (spin < (round % 60) * 2000)
            spin = spin + 1;
        upgradesFailed += Upgrade(VELM_EA_STREAM) < 0;
        writesFailed += ExitOf(writer) != 0;
        lost += StreamValues(sb, "/v/s/@eaDir/f@VelmEAStream") != want;
    }
    munmap(start, 2 * sizeof(std::atomic<int>));
    EXPECT_EQ(upgradesFailed, 0);
    EXPECT_EQ(writesFailed, 0);
    EXPECT_EQ(lost, 0);
}

}  // namespace
