// Files of folders others can write: only a regular file of the superuser with one name,
// closed to writes of group and others, counts; anything planted is refused or set aside.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <set>

#include "planted.hpp"
#include "sandbox.hpp"
#include "vlib/changeset.h"
#include "vlib/error.h"
#include "vlib/ha.h"
#include "vlib/fileutil.h"
#include "vlib/kvfile.h"
#include "vlib/rewrite.hpp"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

// Lets a test put another user's folder at a name just before the library moves a file made
// for it there, as another user racing the maker would.
static std::string gPlantBeforeMoveTo;
extern "C" int renameat2(int fromDir, const char *szFrom, int toDir, const char *szTo, unsigned int flags) noexcept
{
    if (!gPlantBeforeMoveTo.empty() && gPlantBeforeMoveTo == szTo) {
        gPlantBeforeMoveTo.clear();
        if (mkdirat(toDir, szTo, 0755) == 0)
            (void)!fchownat(toDir, szTo, 4321, 4321, AT_SYMLINK_NOFOLLOW);
    }
    using Renameat2Fn = int (*)(int, const char *, int, const char *, unsigned int);
    static Renameat2Fn real = (Renameat2Fn)dlsym(RTLD_NEXT, "renameat2");
    return real(fromDir, szFrom, toDir, szTo, flags);
}

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

constexpr uid_t kOtherUser = 4321;

struct Planted {
    const char *name;
    std::function<void(const Sandbox &, const std::string &path)> plant;
};

void PrintTo(const Planted &p, std::ostream *os)
{
    *os << p.name;
}

/* What another user (or a careless one) can leave at /tmp/f; /etc/secret stands outside. */
const Planted kPlanted[] = {
    {"LinkToOutsideFile",
     [](const Sandbox &sb, const std::string &p) { ASSERT_EQ(symlink(sb.Path("/etc/secret").c_str(), p.c_str()), 0); }},
    {"FileOfAnotherUser",
     [](const Sandbox &sb, const std::string &p) {
         sb.Write("/tmp/f", "planted\n", 0600);
         ASSERT_EQ(chown(p.c_str(), kOtherUser, kOtherUser), 0);
     }},
    {"RootFileOthersCanWrite", [](const Sandbox &sb, const std::string &) { sb.Write("/tmp/f", "planted\n", 0666); }},
    {"HardLinkToOutsideFile",
     [](const Sandbox &sb, const std::string &p) { ASSERT_EQ(link(sb.Path("/etc/secret").c_str(), p.c_str()), 0); }},
    {"Folder", [](const Sandbox &sb, const std::string &) { sb.Write("/tmp/f/inner", "planted\n"); }},
    {"Fifo", [](const Sandbox &, const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
};

class RootOwnedPlanted : public ::testing::TestWithParam<Planted> {
protected:
    void SetUp() override
    {
        sb.Write("/etc/secret", "secret\n", 0600);
        sb.Mkdir("/tmp");
        path = sb.Path("/tmp/f");
        GetParam().plant(sb, path);
    }
    void ExpectOutsideUntouched()
    {
        EXPECT_EQ(sb.Read("/etc/secret"), "secret\n");
        struct stat st;
        ASSERT_EQ(stat(sb.Path("/etc/secret").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    Sandbox sb;
    std::string path;
};

}  // namespace

TEST_P(RootOwnedPlanted, IsRefusedAndLogged)
{
    LogCapture log;
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
    EXPECT_TRUE(log.Contains("is not a file of this system")) << log.All();
}

TEST_P(RootOwnedPlanted, ReaderIsRefused)
{
    EXPECT_EQ(VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
    ExpectOutsideUntouched();
}

TEST_P(RootOwnedPlanted, WriterSetsItAsideAndMakesItsOwnFile)
{
    int fd = VLIBCFileRootOwnedOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "ours\n", 5), 5);
    close(fd);
    ExpectOutsideUntouched();
    EXPECT_EQ(sb.Read("/tmp/f"), "ours\n");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 022, 0u);
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), 1);
}

TEST_P(RootOwnedPlanted, SetAsideClearsThePath)
{
    EXPECT_EQ(VLIBCFileRootOwnedSetAside(path.c_str()), 1);
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), 0);
    ExpectOutsideUntouched();
}

INSTANTIATE_TEST_SUITE_P(Tmp, RootOwnedPlanted, ::testing::ValuesIn(kPlanted),
                         [](const ::testing::TestParamInfo<Planted> &i) { return std::string(i.param.name); });

TEST(RootOwned, AFileOfOursIsKeptAndTruncatedOnlyWhenAsked)
{
    Sandbox sb;
    sb.Write("/tmp/f", "ours\n", 0644);
    std::string path = sb.Path("/tmp/f");
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), 1);
    EXPECT_EQ(VLIBCFileRootOwnedSetAside(path.c_str()), 0);
    int fd = VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    EXPECT_EQ(read(fd, buf, sizeof(buf)), 5);  // blocking mode restored: a plain read
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
    fd = VLIBCFileRootOwnedOpen(path.c_str(), O_WRONLY | O_TRUNC, 0);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(sb.Read("/tmp/f"), "");
}

TEST(RootOwned, NothingThereIsNoneFoundOrMadeFresh)
{
    Sandbox sb;
    sb.Mkdir("/tmp");
    std::string path = sb.Path("/tmp/f");
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), 0);
    EXPECT_EQ(VLIBCFileRootOwnedSetAside(path.c_str()), 0);
    EXPECT_EQ(VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE);
    int fd = VLIBCFileRootOwnedOpen(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), 1);
}

TEST(RootOwned, ALookUpFailureIsNotNoneFound)
{
    Sandbox sb;
    sb.Mkdir("/tmp");
    std::string longName = sb.Path("/tmp/") + std::string(300, 'x');
    EXPECT_EQ(VLIBCFileIsRootOwned(longName.c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_STAT);
    EXPECT_EQ(VLIBCFileRootOwnedSetAside(longName.c_str()), -1);
}

/* A folder of the system's in /tmp (TmpOpen): what else stands at its name is set aside
 * when the folder is made, refused when it is only looked for; a folder on the way that
 * is not ours is refused, never set aside, and nothing is made below it. */
TEST(RootOwned, TmpFoldersOfOthersAreSetAsideWhenMadeAndRefusedOnTheWay)
{
    struct Case {
        const char *what;
        std::function<void(const Sandbox &)> plant;
    } cases[] = {
        {"a link to a folder outside",
         [](const Sandbox &sb) {
             velmtest::PlantAsOther([&] { return symlink(sb.Path("/etc").c_str(), sb.Path("/tmp/d").c_str()) == 0; });
         }},
        {"another user's folder",
         [](const Sandbox &sb) { velmtest::PlantAsOther([&] { return mkdir(sb.Path("/tmp/d").c_str(), 0755) == 0; }); }},
        {"root's folder others can write",
         [](const Sandbox &sb) {
             ASSERT_EQ(mkdir(sb.Path("/tmp/d").c_str(), 0777), 0);
             ASSERT_EQ(chmod(sb.Path("/tmp/d").c_str(), 0777), 0);
         }},
        {"a file", [](const Sandbox &sb) { sb.Write("/tmp/d", "planted\n", 0644); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sb;
        sb.Write("/etc/secret", "secret\n", 0600);
        sb.Mkdir("/tmp");
        ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
        c.plant(sb);
        EXPECT_EQ(vlib::TmpOpen("/tmp/d", O_RDONLY | O_DIRECTORY), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
        EXPECT_EQ(vlib::TmpOpen("/tmp/d/f", O_WRONLY | O_CREAT, 0644), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
        EXPECT_FALSE(sb.Exists("/etc/f"));
        vlib::UniqueFd dir(vlib::TmpOpen("/tmp/d", O_RDONLY | O_DIRECTORY | O_CREAT, 0755));
        ASSERT_TRUE(dir.Ok());
        struct stat st;
        ASSERT_EQ(lstat(sb.Path("/tmp/d").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0 && !(st.st_mode & 022));
        vlib::UniqueFd file(vlib::TmpOpen(sb.Path("/tmp/d/f"), O_WRONLY | O_CREAT, 0666));
        ASSERT_TRUE(file.Ok());
        ASSERT_EQ(fstat(file.Get(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << "never open to the writes of others";
        EXPECT_EQ(sb.Read("/etc/secret"), "secret\n");
        EXPECT_EQ(sb.List("/etc"), std::vector<std::string>{"secret"});
    }
}

namespace {

/* The roads by which a file of a folder anyone may write (/tmp/f) is taken for the system's. */
struct TrustRoad {
    const char *what;
    std::function<bool(const Sandbox &)> trusts;
};

const TrustRoad kTrustRoads[] = {
    {"VLIBCFileIsRootOwned", [](const Sandbox &sb) { return VLIBCFileIsRootOwned(sb.Path("/tmp/f").c_str()) == 1; }},
    {"VLIBCFileRootOwnedOpen",
     [](const Sandbox &sb) { return vlib::UniqueFd(VLIBCFileRootOwnedOpen(sb.Path("/tmp/f").c_str(), O_RDONLY, 0)).Ok(); }},
    {"TmpOpen", [](const Sandbox &) { return vlib::UniqueFd(vlib::TmpOpen("/tmp/f", O_RDONLY)).Ok(); }},
    {"TmpGetKeyValue",
     [](const Sandbox &) {
         char value[32] = "";
         return vlib::TmpGetKeyValue("/tmp/f", "key", value, sizeof(value)) > 0;
     }},
    {"WalkOpenBelow, ours",
     [](const Sandbox &sb) {
         return vlib::UniqueFd(vlib::WalkOpenBelow(sb.Path("/tmp").c_str(), "f", O_RDONLY, 0, vlib::kWalkOurs)).Ok();
     }},
    // The stream keeps the descriptor it was opened on: its bytes are read through it, and
    // a file opened meanwhile takes another number.
    {"TmpFopen",
     [](const Sandbox &sb) {
         vlib::FilePtr fp(vlib::TmpFopen("/tmp/f"));
         if (!fp)
             return false;
         vlib::UniqueFd other(open(sb.Path("/").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         char line[32] = "";
         return other.Get() != fileno(fp.get()) && fgets(line, sizeof(line), fp.get()) &&
                sb.Read("/tmp/f").rfind(line, 0) == 0 && line[0] == 'k';
     }},
};

/* The makers of such a file. */
struct Maker {
    const char *what;
    std::function<void(const Sandbox &)> make;
};

void WriteFd(int fd)
{
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "key=ours\n", 9), 9);
    close(fd);
}

const Maker kMakers[] = {
    {"VLIBCFileRootOwnedOpen",
     [](const Sandbox &sb) { WriteFd(VLIBCFileRootOwnedOpen(sb.Path("/tmp/f").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)); }},
    {"VLIBCFileRootOwnedOpen, exclusive",
     [](const Sandbox &sb) { WriteFd(VLIBCFileRootOwnedOpen(sb.Path("/tmp/f").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)); }},
    {"TmpOpen", [](const Sandbox &) { WriteFd(vlib::TmpOpen("/tmp/f", O_WRONLY | O_CREAT | O_TRUNC, 0644)); }},
    {"VLIBCFileSetKeyValue, a new file",
     [](const Sandbox &sb) { ASSERT_EQ(VLIBCFileSetKeyValue(sb.Path("/tmp/f").c_str(), "key", "ours", "%s=%s\n"), 1); }},
    {"VLIBCFileSetKeyValue, a rewrite",
     [](const Sandbox &sb) {
         ASSERT_EQ(VLIBCFileSetKeyValue(sb.Path("/tmp/f").c_str(), "key", "old", "%s=%s\n"), 1);
         ASSERT_EQ(VLIBCFileSetKeyValue(sb.Path("/tmp/f").c_str(), "key", "ours", "%s=%s\n"), 1);
     }},
    {"Scratch::Place",
     [](const Sandbox &) {
         vlib::Scratch scratch("/tmp");
         ASSERT_EQ(scratch.Make(".f."), 0);
         WriteFd(openat(scratch.Fd(), "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
         ASSERT_EQ(scratch.Place("f", "f"), 0);
     }},
};

class RootOwnedSecondName : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/tmp");
        ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    }
    void Clear() { std::filesystem::remove_all(sb.Path("/tmp/f")); }
    Sandbox sb;
};

}  // namespace

/* A second name (root makes it here) of root's file of /tmp whose first name is gone is
 * root's regular file of one name, closed to others: only the record its maker left tells
 * the system's own file from it. */
TEST_F(RootOwnedSecondName, OnlyAFileAMakerPutAtItsNameCounts)
{
    for (const TrustRoad &road : kTrustRoads) {
        SCOPED_TRACE(road.what);
        for (const Maker &maker : kMakers) {
            Clear();
            maker.make(sb);
            EXPECT_TRUE(road.trusts(sb)) << "made by " << maker.what;
        }
        // A record names the file, not whoever owns it or may write it now.
        ASSERT_EQ(chmod(sb.Path("/tmp/f").c_str(), 0666), 0);
        EXPECT_FALSE(road.trusts(sb)) << "others may write it";
        ASSERT_EQ(chmod(sb.Path("/tmp/f").c_str(), 0644), 0);
        ASSERT_EQ(chown(sb.Path("/tmp/f").c_str(), kOtherUser, kOtherUser), 0);
        EXPECT_FALSE(road.trusts(sb)) << "another user's";
        Clear();
        velmtest::PlantSecondNameOfRootsFile(sb.Path("/tmp/f"), "key=planted\n");
        EXPECT_FALSE(road.trusts(sb));
    }
    // In a folder only root may write, no one else could have put it there.
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 0755), 0);
    for (const TrustRoad &road : kTrustRoads)
        EXPECT_TRUE(road.trusts(sb)) << road.what;
}

// A folder another user makes at the name while the maker makes the file is never met by a
// move over it: it is set aside, and the made file takes the name.
TEST_F(RootOwnedSecondName, AFolderThatAppearsWhileAFileIsMadeIsSetAside)
{
    Clear();
    gPlantBeforeMoveTo = "f";
    WriteFd(vlib::TmpOpen("/tmp/f", O_WRONLY | O_CREAT, 0644));
    EXPECT_TRUE(gPlantBeforeMoveTo.empty()) << "the other user came first";
    gPlantBeforeMoveTo.clear();
    EXPECT_EQ(sb.Read("/tmp/f"), "key=ours\n");
    EXPECT_EQ(VLIBCFileIsRootOwned(sb.Path("/tmp/f").c_str()), 1);
}

TEST_F(RootOwnedSecondName, AMakerSetsItAsideAndRecordsItsOwn)
{
    for (const Maker &maker : kMakers) {
        SCOPED_TRACE(maker.what);
        Clear();
        velmtest::PlantSecondNameOfRootsFile(sb.Path("/tmp/f"), "key=planted\n");
        vlib::UniqueFd planted(open(sb.Path("/tmp/f").c_str(), O_RDONLY | O_CLOEXEC));
        maker.make(sb);
        EXPECT_EQ(sb.Read("/tmp/f"), "key=ours\n");
        EXPECT_EQ(velmtest::StateOfFd(planted.Get()).bytes, "key=planted\n") << "never written through";
        EXPECT_EQ(VLIBCFileIsRootOwned(sb.Path("/tmp/f").c_str()), 1);
    }
    Clear();
    velmtest::PlantSecondNameOfRootsFile(sb.Path("/tmp/f"), "key=planted\n");
    EXPECT_EQ(VLIBCFileRootOwnedSetAside(sb.Path("/tmp/f").c_str()), 1);
    EXPECT_FALSE(sb.Exists("/tmp/f"));
}

/* The records are root's alone: another user can neither plant one nor hold their lock. */
TEST_F(RootOwnedSecondName, TheMakersRecordsAreRootsAlone)
{
    kMakers[0].make(sb);
    struct stat st;
    ASSERT_EQ(lstat(sb.Path("/tmp/.velm.made").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0711);
    velmtest::OtherHoldsLock other(sb.Path("/tmp/.velm.made"));
    EXPECT_FALSE(other.Held());
    // A record another user planted, naming the very file, before the folder was made is set
    // aside with their folder.
    Clear();
    velmtest::PlantSecondNameOfRootsFile(sb.Path("/tmp/f"), "key=planted\n");
    char id[512];
    const ssize_t cb = readlink(sb.Path("/tmp/.velm.made/.first-name-of-roots-file").c_str(), id, sizeof(id) - 1);
    ASSERT_GT(cb, 0);
    id[cb] = '\0';
    std::filesystem::remove_all(sb.Path("/tmp/.velm.made"));
    velmtest::PlantAsOther([&] {
        return mkdir(sb.Path("/tmp/.velm.made").c_str(), 0777) == 0 &&
               symlink(id, sb.Path("/tmp/.velm.made/f").c_str()) == 0 &&
               velmtest::WriteNew(sb.Path("/tmp/.velm.made/g"), id);
    });
    EXPECT_FALSE(kTrustRoads[0].trusts(sb));
    kMakers[0].make(sb);
    EXPECT_TRUE(kTrustRoads[0].trusts(sb));
}

/* A second name given to the system's own file elsewhere changes nothing: it is still the file
 * its maker recorded, and a lock file of /tmp stays the one its holders hold. */
TEST_F(RootOwnedSecondName, TheSystemsOwnFileStaysItsOwnWhateverOtherNamesItIsGiven)
{
    kMakers[0].make(sb);
    struct stat made;
    ASSERT_EQ(lstat(sb.Path("/tmp/f").c_str(), &made), 0);
    ASSERT_EQ(link(sb.Path("/tmp/f").c_str(), sb.Path("/tmp/second").c_str()), 0);
    for (const TrustRoad &road : kTrustRoads)
        EXPECT_TRUE(road.trusts(sb)) << road.what;
    vlib::UniqueFd fd(VLIBCFileRootOwnedOpen(sb.Path("/tmp/f").c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_TRUE(fd.Ok());
    struct stat now;
    ASSERT_EQ(fstat(fd.Get(), &now), 0);
    EXPECT_EQ(now.st_ino, made.st_ino) << "not set aside";
    EXPECT_EQ(now.st_nlink, 2u);
    EXPECT_EQ(VLIBCFileRootOwnedOpen(sb.Path("/tmp/f").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
    EXPECT_EQ(errno, EEXIST);
}

/* Makers of one name at once: each waits for the others' records, so none takes a file
 * another just made for a planted one and sets it aside. */
TEST_F(RootOwnedSecondName, MakersAtOnceAllOpenTheOneFileMade)
{
    const std::string path = sb.Path("/tmp/f");
    for (int round = 0; round < 20; ++round) {
        Clear();
        std::vector<pid_t> makers;
        int pipes[2];
        ASSERT_EQ(pipe(pipes), 0);
        for (int i = 0; i < 4; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                close(pipes[0]);
                vlib::UniqueFd fd(VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY | O_CREAT, 0644));
                struct stat st = {};
                ino_t ino = fd.Ok() && fstat(fd.Get(), &st) == 0 && st.st_nlink == 1 ? st.st_ino : 0;
                _exit(write(pipes[1], &ino, sizeof(ino)) == (ssize_t)sizeof(ino) ? 0 : 1);
            }
            makers.push_back(pid);
        }
        close(pipes[1]);
        std::set<ino_t> files;
        ino_t ino = 0;
        while (read(pipes[0], &ino, sizeof(ino)) == (ssize_t)sizeof(ino))
            files.insert(ino);
        close(pipes[0]);
        for (pid_t pid : makers)
            waitpid(pid, nullptr, 0);
        EXPECT_EQ(files.size(), 1u) << "round " << round;
        EXPECT_EQ(files.count(0), 0u) << "round " << round;
    }
}

namespace {

/* A file of a program outside this system at leaf of /tmp: root's, made at its name as such
 * programs make theirs, with no maker's record. */
void MadeOutside(const Sandbox &sb, const std::string &leaf, mode_t mode = 0644)
{
    ASSERT_TRUE(velmtest::WriteNew(sb.Path("/tmp/" + leaf), "key=theirs\n", mode));
    ASSERT_EQ(chmod(sb.Path("/tmp/" + leaf).c_str(), mode), 0);
}

bool TrustedAt(const Sandbox &sb, const std::string &leaf)
{
    char value[32] = "";
    const bool owned = VLIBCFileIsRootOwned(sb.Path("/tmp/" + leaf).c_str()) == 1;
    const bool read = vlib::TmpGetKeyValue("/tmp/" + leaf, "key", value, sizeof(value)) > 0;
    EXPECT_EQ(owned, read) << "the roads agree";
    return owned && read;
}

nlink_t LinksOf(const Sandbox &sb, const std::string &abs)
{
    struct stat st = {};
    EXPECT_EQ(lstat(sb.Path(abs).c_str(), &st), 0) << abs;
    return st.st_nlink;
}

/* Gives the system's file at abs (a file of /tmp or below it) a second name at /tmp/leaf and
 * replaces its first name by the system's rewrite: the old file is left with the planted
 * name alone. */
void SecondNameOfAReplacedFile(const Sandbox &sb, const std::string &abs, const std::string &leaf)
{
    ASSERT_EQ(VLIBCFileSetKeyValue(sb.Path(abs).c_str(), "key", "old", "%s=%s\n"), 1);
    ASSERT_EQ(link(sb.Path(abs).c_str(), sb.Path("/tmp/" + leaf).c_str()), 0);
    ASSERT_EQ(VLIBCFileSetKeyValue(sb.Path(abs).c_str(), "key", "new", "%s=%s\n"), 1);
    ASSERT_EQ(LinksOf(sb, "/tmp/" + leaf), 1u) << "root's file of one name";
}

struct OutsidePlant {
    const char *what;
    std::function<void(const Sandbox &, const std::string &leaf)> plant;
};

const OutsidePlant kOutsidePlants[] = {
    {"a second name of their file",
     [](const Sandbox &sb, const std::string &leaf) {
         MadeOutside(sb, leaf);
         ASSERT_EQ(link(sb.Path("/tmp/" + leaf).c_str(), sb.Path("/tmp/other").c_str()), 0);
     }},
    {"another user's file",
     [](const Sandbox &sb, const std::string &leaf) {
         velmtest::PlantAsOther([&] { return velmtest::WriteNew(sb.Path("/tmp/" + leaf), "key=planted\n", 0644); });
     }},
    {"root's file others can write", [](const Sandbox &sb, const std::string &leaf) { MadeOutside(sb, leaf, 0666); }},
    {"a link to root's file",
     [](const Sandbox &sb, const std::string &leaf) {
         sb.Write("/etc/f", "key=secret\n", 0600);
         velmtest::PlantAsOther(
             [&] { return symlink(sb.Path("/etc/f").c_str(), sb.Path("/tmp/" + leaf).c_str()) == 0; });
     }},
    {"a system's file whose first name was removed",
     [](const Sandbox &sb, const std::string &leaf) {
         velmtest::PlantSecondNameOfRootsFile(sb.Path("/tmp/" + leaf), "key=planted\n");
     }},
    {"a system's file replaced right in /tmp",
     [](const Sandbox &sb, const std::string &leaf) { SecondNameOfAReplacedFile(sb, "/tmp/f", leaf); }},
    {"a system's file replaced below /tmp",
     [](const Sandbox &sb, const std::string &leaf) {
         ASSERT_TRUE(vlib::UniqueFd(vlib::TmpOpen("/tmp/d", O_RDONLY | O_DIRECTORY | O_CREAT, 0755)).Ok());
         SecondNameOfAReplacedFile(sb, "/tmp/d/f", leaf);
     }},
};

/* Stands for a file system whose handles fail as fail gives (errno) while it lives. */
class HandlesFail {
public:
    explicit HandlesFail(int err) : saved_(vlib::walk::gHandleCalls)
    {
        error_ = err;
        vlib::walk::gHandleCalls.nameToHandleAt = [](int, const char *, struct file_handle *, int *, int) {
            errno = error_;
            return -1;
        };
    }
    ~HandlesFail() { vlib::walk::gHandleCalls = saved_; }

private:
    static inline int error_ = 0;
    vlib::walk::HandleCalls saved_;
};

}  // namespace

/* Programs outside this system make their files at their names in /tmp and record nothing:
 * there root's regular file of one name, closed to others, is theirs. */
TEST(RootOwnedOutsideMade, TheirOwnFileIsTrustedOnlyAtTheirNames)
{
    for (const char *leaf : {".ha.running", "usbdiskapplying", "usbtab", "lock.grinst", "volume.100",
                             "mkfs.progress.vg1.volume_1", "resize2fs.progress.vg1.volume_1", "velmdd.sdb.77"}) {
        SCOPED_TRACE(leaf);
        Sandbox sb;
        MadeOutside(sb, leaf);
        EXPECT_TRUE(TrustedAt(sb, leaf));
    }
    // The same file at a name of this system's, or a name that only begins like theirs.
    for (const char *leaf : {"f", ".ha.not.running", "volume.", "mkfs.progress.", "usbtab.1", "x.ha.running"}) {
        SCOPED_TRACE(leaf);
        Sandbox sb;
        MadeOutside(sb, leaf);
        EXPECT_FALSE(TrustedAt(sb, leaf));
    }
    Sandbox sb;
    MadeOutside(sb, ".ha.running");
    EXPECT_EQ(VELMHAIsRunning(), 1) << "the flag of the high-availability daemon";
}

TEST(RootOwnedOutsideMade, WhatElseStandsAtTheirNamesIsRefused)
{
    for (const char *leaf : {".ha.running", "volume.100"}) {
        for (const OutsidePlant &p : kOutsidePlants) {
            SCOPED_TRACE(std::string(leaf) + ": " + p.what);
            Sandbox sb;
            p.plant(sb, leaf);
            EXPECT_FALSE(TrustedAt(sb, leaf));
            if (std::string(leaf) == ".ha.running")
                EXPECT_EQ(VELMHAIsRunning(), 0);
        }
    }
}

/* Where the file system gives no handles, files are told apart by inode; where a handle cannot
 * be had for another reason, nothing is told, and nothing is set aside for it. */
TEST(RootOwnedOutsideMade, WithoutHandles)
{
    {
        Sandbox sb;
        HandlesFail none(EOPNOTSUPP);
        ASSERT_EQ(VLIBCFileSetKeyValue(sb.Path("/tmp/f").c_str(), "key", "ours", "%s=%s\n"), 1);
        EXPECT_EQ(VLIBCFileIsRootOwned(sb.Path("/tmp/f").c_str()), 1);
        kOutsidePlants[5].plant(sb, ".ha.running");
        EXPECT_FALSE(TrustedAt(sb, ".ha.running"));
        MadeOutside(sb, "usbtab");
        EXPECT_TRUE(TrustedAt(sb, "usbtab"));
    }
    Sandbox sb;
    ASSERT_EQ(VLIBCFileSetKeyValue(sb.Path("/tmp/f").c_str(), "key", "ours", "%s=%s\n"), 1);
    MadeOutside(sb, "usbtab");
    HandlesFail failing(EIO);
    for (const char *leaf : {"f", "usbtab"}) {
        SCOPED_TRACE(leaf);
        EXPECT_EQ(VLIBCFileIsRootOwned(sb.Path(std::string("/tmp/") + leaf).c_str()), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_STAT);
        EXPECT_EQ(VLIBCFileRootOwnedOpen(sb.Path(std::string("/tmp/") + leaf).c_str(), O_WRONLY | O_CREAT, 0644), -1);
        EXPECT_NE(errno, EPERM);
    }
    EXPECT_EQ(sb.Read("/tmp/f"), "key=ours\n") << "not set aside";
    EXPECT_EQ(sb.Read("/tmp/usbtab"), "key=theirs\n");
    EXPECT_EQ(sb.List("/tmp").size(), 3u) << "nothing set aside beside them";
}

/* Where the file system gives no handle, a system file replaced stays known by its inode
 * number; the file system gives that number to the next file made, here another program's at
 * its own name: it is that program's file, not the system's gone one. */
ino_t InodeOf(const Sandbox &sb, const std::string &abs)
{
    struct stat st = {};
    EXPECT_EQ(lstat(sb.Path(abs).c_str(), &st), 0) << abs;
    return st.st_ino;
}

TEST(RootOwnedOutsideMade, WithoutHandlesAFreedNumberGivenToTheirFileIsTheirs)
{
    Sandbox sb;
    HandlesFail none(EOPNOTSUPP);
    int reused = 0;
    for (int round = 0; round < 20 && reused < 3; ++round) {
        ASSERT_EQ(VLIBCFileSetKeyValue(sb.Path("/tmp/f").c_str(), "key", "a", "%s=%s\n"), 1);
        const ino_t gone = InodeOf(sb, "/tmp/f");
        ASSERT_EQ(VLIBCFileSetKeyValue(sb.Path("/tmp/f").c_str(), "key", "b", "%s=%s\n"), 1);
        MadeOutside(sb, "usbtab");
        if (InodeOf(sb, "/tmp/usbtab") == gone) {
            ++reused;
            EXPECT_TRUE(TrustedAt(sb, "usbtab")) << "round " << round;
        }
        ASSERT_EQ(unlink(sb.Path("/tmp/usbtab").c_str()), 0);
        ASSERT_EQ(unlink(sb.Path("/tmp/f").c_str()), 0);
    }
    if (reused == 0)
        GTEST_SKIP() << "this file system gave no freed number again";
}

/* A move into /tmp that fails leaves the record of the file it was to replace; the files a
 * rewrite replaced are forgotten once they have no name left. */
TEST(RootOwnedOutsideMade, RecordsFollowWhatIsReallyAtTheName)
{
    Sandbox sb;
    for (const char *value : {"a", "b", "c", "d"})
        ASSERT_EQ(VLIBCFileSetKeyValue(sb.Path("/tmp/f").c_str(), "key", value, "%s=%s\n"), 1);
    EXPECT_EQ(sb.List("/tmp/.velm.made/.known").size(), 1u) << "only the file at its name";
    ASSERT_TRUE(velmtest::WriteNew(sb.Path("/tmp/new"), "key=new\n", 0644));
    auto fails = [](int, const char *, int, const char *, unsigned) {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(vlib::walk::RenameKnown(sb.Path("/tmp/new"), sb.Path("/tmp/f"), 0, fails), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(VLIBCFileIsRootOwned(sb.Path("/tmp/f").c_str()), 1);
    EXPECT_EQ(sb.Read("/tmp/f"), "key=d\n");
}

/* A change set puts its files in place in /tmp, and back, as the system's makers place theirs;
 * the file it replaced is never taken for another program's at a name it was also given. */
TEST(RootOwnedOutsideMade, AChangeSetsFilesInTmpAreTheSystems)
{
    Sandbox sb;
    sb.Mkdir("/etc/journal");
    const std::string journal = sb.Path("/etc/journal/j"), f = sb.Path("/tmp/f");
    ASSERT_EQ(VLIBCFileSetKeyValue(f.c_str(), "key", "old", "%s=%s\n"), 1);
    VLIB_CHANGE_SET *set = VLIBCChangeSetBegin(journal.c_str(), 0, 1);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(VLIBCChangeSetStage(set, f.c_str(), "key=new\n", 8, -1), 0);
    ASSERT_EQ(VLIBCChangeSetApply(set), 0);
    EXPECT_EQ(VLIBCFileIsRootOwned(f.c_str()), 1) << "put in place";
    ASSERT_EQ(VLIBCChangeSetAbort(set), 0);
    EXPECT_EQ(sb.Read("/tmp/f"), "key=old\n");
    EXPECT_EQ(VLIBCFileIsRootOwned(f.c_str()), 1) << "put back";

    ASSERT_EQ(link(f.c_str(), sb.Path("/tmp/.ha.running").c_str()), 0);
    set = VLIBCChangeSetBegin(journal.c_str(), 0, 1);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(VLIBCChangeSetStage(set, f.c_str(), "key=new\n", 8, -1), 0);
    ASSERT_EQ(VLIBCChangeSetCommit(set), 0);
    EXPECT_EQ(VLIBCFileIsRootOwned(f.c_str()), 1);
    ASSERT_EQ(LinksOf(sb, "/tmp/.ha.running"), 1u);
    EXPECT_FALSE(TrustedAt(sb, ".ha.running"));
}

/* A reader that looks while a maker has recorded its new file but not yet moved it over the
 * old one waits for the move and reads the new file, never taking the old for planted. */
TEST(RootOwnedOutsideMade, AReaderBetweenARecordAndItsMoveReadsTheNewFile)
{
    for (bool look : {true, false}) {
        SCOPED_TRACE(look ? "VLIBCFileIsRootOwned" : "TmpGetKeyValue");
        Sandbox sb;
        ASSERT_EQ(VLIBCFileSetKeyValue(sb.Path("/tmp/f").c_str(), "key", "old", "%s=%s\n"), 1);
        ASSERT_TRUE(velmtest::WriteNew(sb.Path("/tmp/new"), "key=new\n", 0644));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t maker = fork();
        if (maker == 0) {
            vlib::UniqueFd tmp(open(sb.Path("/tmp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            vlib::walk::MakersLock makers(tmp.Get());
            vlib::UniqueFd made(open(sb.Path("/tmp/new").c_str(), O_RDONLY | O_CLOEXEC));
            bool recorded = makers.Ok() && made.Ok() && makers.Record("f", made.Get()) == 0;
            bool told = write(ready[1], "r", 1) == 1;
            usleep(200 * 1000);
            bool moved = recorded && rename(sb.Path("/tmp/new").c_str(), sb.Path("/tmp/f").c_str()) == 0;
            makers.Settle(moved);
            _exit(moved && told ? 0 : 1);
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        if (look) {
            EXPECT_EQ(VLIBCFileIsRootOwned(sb.Path("/tmp/f").c_str()), 1);
        } else {
            char value[16] = "";
            EXPECT_GT(vlib::TmpGetKeyValue("/tmp/f", "key", value, sizeof(value)), 0);
            EXPECT_STREQ(value, "new");
        }
        int status = 0;
        ASSERT_EQ(waitpid(maker, &status, 0), maker);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(sb.Read("/tmp/f"), "key=new\n");
    }
}
