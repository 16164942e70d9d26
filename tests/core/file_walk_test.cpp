// The walk below folders others can write: whatever another user plants (a link at the last
// or an inner component, a FIFO, a hard link, a file of theirs, a link swapped in while
// root works) is refused, nothing outside is touched, and no call blocks. Each case runs on
// both roads: the kernel's openat2 and the component-by-component walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "planted.hpp"
#include "platform/openat2.h"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/walk.hpp"

using velmtest::kOtherUser;
using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// The way the walk resolves a path. ByComponent is forced by telling the platform layer that
// openat2 is lacking, so both ways can be tested on one kernel.
enum class Road { Openat2, ByComponent };

// GoogleTest finds this overload by argument type and uses it to show the parameter in failure
// messages.
void PrintTo(Road r, std::ostream *os)
{
    *os << (r == Road::Openat2 ? "openat2" : "by component");
}

/* A share folder anyone may write holding the other user's dir/file, and root's secret
 * outside it. */
class WalkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Write("/etc/secret", "secret\n", 0600);
        sb.Mkdir("/vol/share");
        // The other user creates entries here, so others need write permission; chmod sets the
        // bits exactly, whatever the umask.
        ASSERT_EQ(chmod(sb.Path("/vol/share").c_str(), 0777), 0);
        velmtest::PlantAsOther([this] {
            return mkdir(Share("dir").c_str(), 0755) == 0 && Make(Share("dir/file"), "theirs\n");
        });
    }
    // The switch outlives the fixture, so it is put back here; otherwise a ByComponent case would
    // decide the road of the tests after it.
    void TearDown() override { VELMPlatOpenat2Lacking(0); }

    std::string Share(const std::string &rel) const { return sb.Path("/vol/share/" + rel); }
    // Creates or empties the file and reports whether the whole text was written. close() stands
    // first in the condition so that the descriptor is released even after a short write; if the
    // open failed, close(-1) fails too and the result is false.
    static bool Make(const std::string &path, const std::string &text)
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool ok = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
        return close(fd) == 0 && ok;
    }
    // Checks content, owner and mode, since a descriptor that got through could change any of
    // them. lstat looks at the name itself, so a link put in its place would not pass for the
    // secret.
    void ExpectSecretUntouched() const
    {
        EXPECT_EQ(sb.Read("/etc/secret"), "secret\n");
        struct stat st;
        ASSERT_EQ(lstat(sb.Path("/etc/secret").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    Sandbox sb;
};

// One hostile arrangement of the share. The plant step starts from the dir/file that WalkFixture
// made and replaces part of it.
struct Planted {
    const char *name;
    /* Run as the other user in the share (or as root where only root could make it). */
    std::function<bool(const WalkFixture &, const Sandbox &)> plant;
    bool asRoot;
    /* What an open of dir/file for writing gives (0: it opens, the file being the share's). */
    int plainErrno;
};

void PrintTo(const Planted &p, std::ostream *os)
{
    *os << p.name;
}

// The names end up in the generated test names, so they must be unique and hold just letters,
// digits and underscores.
const Planted kPlanted[] = {
    {"LinkAtLastComponent",
     [](const WalkFixture &, const Sandbox &sb) {
         // The other user owns dir and may therefore replace the file in it. If the last component
         // were followed, a truncating open by root would empty the secret.
         return unlink((sb.Path("/vol/share/dir/file")).c_str()) == 0 &&
                symlink(sb.Path("/etc/secret").c_str(), sb.Path("/vol/share/dir/file").c_str()) == 0;
     },
     false, ELOOP},
    {"LinkAtInnerComponent",
     [](const WalkFixture &, const Sandbox &sb) {
         // The real folder moves aside and a link to /etc takes its name, so dir/file would mean
         // /etc/file. No such file exists there: ELOOP rather than ENOENT shows that the walk
         // stopped at the link.
         return rename(sb.Path("/vol/share/dir").c_str(), sb.Path("/vol/share/old").c_str()) == 0 &&
                symlink(sb.Path("/etc").c_str(), sb.Path("/vol/share/dir").c_str()) == 0;
     },
     false, ELOOP},
    {"Fifo",
     [](const WalkFixture &, const Sandbox &sb) {
         // A blocking open of a FIFO for writing waits until someone reads, which the other user
         // could put off for ever. The walk has to return EPERM instead.
         return unlink(sb.Path("/vol/share/dir/file").c_str()) == 0 &&
                mkfifo(sb.Path("/vol/share/dir/file").c_str(), 0666) == 0;
     },
     false, EPERM},
    {"FolderInPlaceOfTheFile",
     [](const WalkFixture &, const Sandbox &sb) {
         // A plain open of a folder for writing gives EISDIR; the walk reports it as EPERM, like
         // the other entries of the wrong kind.
         return unlink(sb.Path("/vol/share/dir/file").c_str()) == 0 &&
                mkdir(sb.Path("/vol/share/dir/file").c_str(), 0777) == 0;
     },
     false, EPERM},
    {"HardLinkToRootsFile",
     [](const WalkFixture &, const Sandbox &sb) {
         // A hard link is no symbolic link: the name shows an ordinary file, and the owner and the
         // link count of 2 are what give it away. Root plants it because kernels may forbid users
         // to link to files they do not own.
         return unlink(sb.Path("/vol/share/dir/file").c_str()) == 0 &&
                link(sb.Path("/etc/secret").c_str(), sb.Path("/vol/share/dir/file").c_str()) == 0;
     },
     true, EPERM},
    {"AnotherUsersFile", [](const WalkFixture &, const Sandbox &) { return true; }, false, 0},
};

// Runs its tests for both roads with each of the six arrangements, twelve instances per test.
class WalkPlanted : public WalkFixture,
                    public ::testing::WithParamInterface<std::tuple<Road, Planted>> {
protected:
    void SetUp() override
    {
        WalkFixture::SetUp();
        // The base set-up comes first because the plants rename, unlink or replace the dir/file it
        // creates.
        VELMPlatOpenat2Lacking(std::get<0>(GetParam()) == Road::ByComponent);
        const Planted &p = std::get<1>(GetParam());
        if (p.asRoot)
            ASSERT_TRUE(p.plant(*this, sb));
        else
            velmtest::PlantAsOther([&] { return p.plant(*this, sb); });
    }
    /* Opens dir/file of the share for writing (truncating) and writes to it. */
    int OpenAndWrite(int &err)
    {
        errno = 0;
        auto start = std::chrono::steady_clock::now();
        int fd = vlib::WalkOpen(Share("dir/file"), O_WRONLY | O_TRUNC);
        // errno is copied before anything else runs, since the checks and the close below may
        // change it.
        err = errno;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        if (fd >= 0) {
            EXPECT_EQ(write(fd, "root\n", 5), 5);
            close(fd);
        }
        return fd;
    }
};

}  // namespace

TEST_P(WalkPlanted, WritingThroughIsRefusedAndNothingOutsideChanges)
{
    const Planted &p = std::get<1>(GetParam());
    LogCapture log;
    int err = 0;
    int fd = OpenAndWrite(err);
    // A regular file of the other user in their own folder is what the share is for, so it opens
    // and the refusal checks do not apply.
    if (p.plainErrno == 0) {
        EXPECT_GE(fd, 0);
        return;
    }
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(err, p.plainErrno);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
    EXPECT_TRUE(log.Contains("refused")) << log.All();
    ExpectSecretUntouched();
}

TEST_P(WalkPlanted, ReadingNeverBlocksAndTheParentWalkRefusesInnerLinks)
{
    const Planted &p = std::get<1>(GetParam());
    auto start = std::chrono::steady_clock::now();
    int fd = vlib::WalkOpen(Share("dir/file"), O_RDONLY);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The same arrangements are refused for reading as for writing, the hard link to root's file
    // included. A second name of a file owned by a user may be read, as
    // ReadingAUsersOwnHardLinkedFileStays shows.
    EXPECT_EQ(fd >= 0, p.plainErrno == 0);
    if (fd >= 0)
        close(fd);
    std::string leaf;
    // WalkParent opens the folder that holds the last component and hands back that component's
    // name without judging the entry. A link, a FIFO or a folder at "file" therefore does not
    // matter here; just the link in place of dir makes it fail.
    vlib::UniqueFd parent(vlib::WalkParent(Share("dir/file"), leaf));
    bool innerLink = std::string(p.name) == "LinkAtInnerComponent";
    EXPECT_EQ(parent.Ok(), !innerLink);
    if (parent.Ok())
        EXPECT_EQ(leaf, "file");
}

// The generator joins road and arrangement, as in "Openat2_Fifo", so a failing case can be picked
// by name.
INSTANTIATE_TEST_SUITE_P(
    Share, WalkPlanted,
    ::testing::Combine(::testing::Values(Road::Openat2, Road::ByComponent), ::testing::ValuesIn(kPlanted)),
    [](const ::testing::TestParamInfo<std::tuple<Road, Planted>> &i) {
        return std::string(std::get<0>(i.param) == Road::Openat2 ? "Openat2_" : "ByComponent_") +
               std::get<1>(i.param).name;
    });

// For the tests that arrange their own entries and need nothing but the choice of road.
class WalkRoads : public WalkFixture, public ::testing::WithParamInterface<Road> {
protected:
    void SetUp() override
    {
        WalkFixture::SetUp();
        VELMPlatOpenat2Lacking(GetParam() == Road::ByComponent);
    }
};

TEST_P(WalkRoads, ALinkSwappedInWhileRootWorksNeverLetsItOut)
{
    // The other user's folder turns into a link to /etc and back while root opens
    // dir/secret there to write: root writes into the share's folder or nowhere.
    velmtest::PlantAsOther([this] { return Make(Share("dir/secret"), "theirs\n"); });
    int opened = 0;
    {
        // The file is called secret because /etc holds one too: while dir is a link, following it
        // would truncate and overwrite root's file. The block ends the life of the swap loop
        // before the secret is checked.
        velmtest::SwapLoop swap(Share("dir"), sb.Path("/etc"));
        // On a loaded machine the swapper can win every one of the first tries: go on until
        // root got through at least once, so that the check below means something.
        for (int i = 0; i < 500 || (opened == 0 && i < 50000); ++i) {
            // Losing the race is a normal outcome, so a failed open is skipped. The loop makes at
            // least 500 tries and gives up after 50000 if none succeeded.
            int fd = vlib::WalkOpen(Share("dir/secret"), O_WRONLY | O_TRUNC);
            if (fd < 0)
                continue;
            ++opened;
            EXPECT_EQ(write(fd, "root\n", 5), 5);
            close(fd);
        }
        // Without several swaps the opens would have met no race, and an untouched secret would
        // prove nothing.
        EXPECT_GT(swap.Swaps(), 2);
    }
    ExpectSecretUntouched();
    EXPECT_GT(opened, 0);
}

TEST_P(WalkRoads, SoundEntriesOpenAsAsked)
{
    int fd = vlib::WalkOpen(Share("dir/file"), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A caller that did not ask for O_NONBLOCK must not find it on the descriptor, while the open
    // of "./dir//file" below asks for it and must keep it.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    char buf[16] = {};
    EXPECT_EQ(read(fd, buf, sizeof(buf)), 7);
    // A program reaches the checked file through the descriptor's path.
    EXPECT_EQ(velmtest::ReadHostFile(vlib::FdPath(fd)), "theirs\n");
    close(fd);

    // Share("") ends in a slash and names the share folder itself, whose descriptor is the
    // starting point for the WalkOpenAt calls.
    vlib::UniqueFd share(vlib::WalkOpen(Share(""), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(share.Ok());
    fd = vlib::WalkOpenAt(share.Get(), "dir/new", O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat st;
    ASSERT_EQ(lstat(Share("dir/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A "." and an empty component between two slashes are skipped, so this is dir/file again, and
    // O_TRUNC empties it.
    fd = vlib::WalkOpenAt(share.Get(), "./dir//file", O_WRONLY | O_TRUNC | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
    EXPECT_EQ(sb.Read("/vol/share/dir/file"), "");

    // A missing file has its own error code, so callers can tell it from a refusal, which gives
    // VLIB_ERR_ACCESS.
    EXPECT_EQ(vlib::WalkOpenAt(share.Get(), "dir/absent", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE);
}

TEST_P(WalkRoads, DotDotAndLinksAreNeverFollowed)
{
    // The target does not exist. An ordinary open with O_CREAT would follow the link and create
    // /etc/new outside the share.
    ASSERT_EQ(symlink(sb.Path("/etc/new").c_str(), Share("dir/dangling").c_str()), 0);
    EXPECT_EQ(vlib::WalkOpen(Share("dir/dangling"), O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(sb.Exists("/etc/new"));
    vlib::UniqueFd share(vlib::WalkOpen(Share(""), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(share.Ok());
    // From the share, two steps up reach the sandbox root, so the first path would arrive at the
    // secret; the second enters dir and needs three. The refusal is EINVAL, for the form of the
    // path, and not ELOOP as for a link.
    for (const char *rel : {"../../etc/secret", "dir/../../../etc/secret", ".."}) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(vlib::WalkOpenAt(share.Get(), rel, O_RDONLY), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
    }
    // WalkOpen takes absolute paths; a relative one has no folder to start from and needs
    // WalkOpenAt.
    EXPECT_EQ(vlib::WalkOpen("relative/path", O_RDONLY), -1);
    EXPECT_EQ(errno, EINVAL);
    std::string leaf;
    // A leaf of ".." would let the caller climb out with its own call on the parent descriptor,
    // and an empty path has no leaf to return.
    EXPECT_EQ(vlib::WalkParentAt(share.Get(), "dir/..", leaf), -1);
    EXPECT_EQ(vlib::WalkParentAt(share.Get(), "", leaf), -1);
    ExpectSecretUntouched();
}

TEST_P(WalkRoads, MadeFoldersAreNeverReachedThroughALink)
{
    vlib::UniqueFd share(vlib::WalkOpen(Share(""), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(share.Ok());
    // kWalkOurs refuses to go through a folder that belongs to someone else. The same call without
    // the flag succeeds below, so the owner of dir is the reason for the failure.
    vlib::UniqueFd made(vlib::WalkMakeDirAt(share.Get(), "dir/sub", 0700, vlib::kWalkOurs));
    ASSERT_FALSE(made.Ok()) << "dir is the other user's";
    made = vlib::UniqueFd(vlib::WalkMakeDirAt(share.Get(), "dir/sub", 0700));
    ASSERT_TRUE(made.Ok());
    struct stat st;
    ASSERT_EQ(fstat(made.Get(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(symlink(sb.Path("/etc").c_str(), Share("dir/link").c_str()), 0);
    // The link points to a real folder, so a check that followed it would take the folder as
    // already made. The next call would then create /etc/sub.
    EXPECT_EQ(vlib::WalkMakeDirAt(share.Get(), "dir/link", 0700), -1);
    EXPECT_EQ(vlib::WalkMakeDirAt(share.Get(), "dir/link/sub", 0700), -1);
    EXPECT_FALSE(sb.Exists("/etc/sub"));

    // Under kWalkOurs a folder of root's closed to others passes, one others can write does not.
    sb.Mkdir("/tmp");
    vlib::UniqueFd tmp(open(sb.Path("/tmp").c_str(), O_RDONLY | O_DIRECTORY));
    made = vlib::UniqueFd(vlib::WalkMakeDirAt(tmp.Get(), "space", 0755, vlib::kWalkOurs));
    EXPECT_TRUE(made.Ok());
    // Root still owns the folder that has just passed; the write permission for others alone makes
    // the next two calls fail.
    ASSERT_EQ(chmod(sb.Path("/tmp/space").c_str(), 0777), 0);
    EXPECT_EQ(vlib::WalkMakeDirAt(tmp.Get(), "space", 0755, vlib::kWalkOurs), -1);
    // The refusal has to come before O_CREAT takes effect, which the missing map file confirms.
    EXPECT_EQ(vlib::WalkOpenAt(tmp.Get(), "space/map", O_RDONLY | O_CREAT, 0644, vlib::kWalkOurs), -1);
    EXPECT_FALSE(sb.Exists("/tmp/space/map"));
}

INSTANTIATE_TEST_SUITE_P(Share, WalkRoads, ::testing::Values(Road::Openat2, Road::ByComponent),
                         [](const ::testing::TestParamInfo<Road> &i) {
                             return std::string(i.param == Road::Openat2 ? "Openat2" : "ByComponent");
                         });

namespace {

/* One way root writes or changes a file found below the share: how it opens it. */
struct WriteRoad {
    const char *name;
    int flags;
    // Extra kWalk bits for what the open flags cannot express, such as a later change of owner or
    // mode.
    unsigned how;
    /* Opens the share's rel ("dir/hl") as this road does. */
    int (*open)(const Sandbox &, const std::string &rel, int flags, unsigned how);
};

void PrintTo(const WriteRoad &r, std::ostream *os)
{
    *os << r.name;
}

// Passes the whole absolute path. The mode is 0 in the three helpers because no road in the table
// creates a file.
int ByPath(const Sandbox &sb, const std::string &rel, int flags, unsigned how)
{
    return vlib::WalkOpen(sb.Path("/vol/share/" + rel), flags, 0, how);
}

// The folder's descriptor closes on return; the file's descriptor does not depend on it and stays
// open for the caller.
int BelowShareFd(const Sandbox &sb, const std::string &rel, int flags, unsigned how)
{
    vlib::UniqueFd share(vlib::WalkOpen(sb.Path("/vol/share"), O_RDONLY | O_DIRECTORY));
    return share.Ok() ? vlib::WalkOpenAt(share.Get(), rel, flags, 0, how) : -1;
}

int BelowNamedFolder(const Sandbox &sb, const std::string &rel, int flags, unsigned how)
{
    return vlib::WalkOpenBelow(sb.Path("/vol/share").c_str(), rel, flags, 0, how);
}

// Some roads open with O_RDONLY and still alter the file: O_TRUNC empties it, and fchown or fchmod
// work on a descriptor without write access. For the latter kWalkChange announces the change, as a
// plain read of a file with two names is allowed.
const WriteRoad kWriteRoads[] = {
    {"WriteOnly", O_WRONLY, 0, ByPath},
    {"ReadWrite", O_RDWR, 0, ByPath},
    {"Append", O_WRONLY | O_APPEND, 0, BelowShareFd},
    {"Truncate", O_RDONLY | O_TRUNC, 0, BelowNamedFolder},
    {"WriteTruncate", O_WRONLY | O_TRUNC, 0, BelowShareFd},
    {"ChangeOwnerModeTimes", O_RDONLY, vlib::kWalkChange, ByPath},
    {"ChangeAttributesOfFileOrFolder", O_RDONLY, vlib::kWalkChange | vlib::kWalkFileOrFolder,
     BelowShareFd},
    {"ChangeNonBlocking", O_RDONLY | O_NONBLOCK, vlib::kWalkChange, BelowNamedFolder},
};

// Runs both roads against the eight ways of writing, sixteen instances, on a share entry that is a
// second name of a file elsewhere.
class WalkSecondName : public WalkFixture,
                       public ::testing::WithParamInterface<std::tuple<Road, WriteRoad>> {
protected:
    void SetUp() override
    {
        WalkFixture::SetUp();
        VELMPlatOpenat2Lacking(std::get<0>(GetParam()) == Road::ByComponent);
        outsidePath = sb.Path("/home/other/private");
        sb.Mkdir("/home/other");
        velmtest::kSecondNameOfAnotherUsersFile.plant(Share("dir/hl"), outsidePath, "private\n");
        // Taken after planting, because adding the second name already changes the file's link
        // count.
        outside = velmtest::StateOf(outsidePath);
    }
    std::string outsidePath;
    velmtest::HostFileState outside;
};

}  // namespace

TEST_P(WalkSecondName, WritingOrChangingThroughASecondNameIsRefused)
{
    const WriteRoad &road = std::get<1>(GetParam());
    LogCapture log;
    errno = 0;
    double t0 = velmtest::MonotonicSeconds();
    int fd = road.open(sb, "dir/hl", road.flags, road.how);
    int err = errno;
    EXPECT_LT(velmtest::MonotonicSeconds() - t0, 2.0);
    if (fd >= 0) {
        // What the road would have done: the file outside changes.
        EXPECT_EQ(write(fd, "root\n", 5), 5);
        EXPECT_EQ(fchown(fd, 0, 0), 0);
        EXPECT_EQ(fchmod(fd, 0666), 0);
        close(fd);
    }
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(err, EPERM);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
    // The log line gives the link count and the owner, the facts the refusal rests on.
    EXPECT_TRUE(log.Contains("2 names (owner 4321)")) << log.All();
    EXPECT_TRUE(log.Contains("refused")) << log.All();
    EXPECT_EQ(velmtest::StateOf(outsidePath), outside);
}

INSTANTIATE_TEST_SUITE_P(
    Share, WalkSecondName,
    ::testing::Combine(::testing::Values(Road::Openat2, Road::ByComponent), ::testing::ValuesIn(kWriteRoads)),
    [](const ::testing::TestParamInfo<std::tuple<Road, WriteRoad>> &i) {
        return std::string(std::get<0>(i.param) == Road::Openat2 ? "Openat2_" : "ByComponent_") +
               std::get<1>(i.param).name;
    });

TEST_P(WalkRoads, BothRoadsAgreeOnLongPathsAndAFinalSlash)
{
    // A tree deeper than PATH_MAX: 40 folders of 110 characters.
    std::string rel;
    {
        // The tree is built one level at a time from descriptors, since the kernel rejects a
        // single path longer than PATH_MAX.
        vlib::UniqueFd at(open(Share("dir").c_str(), O_RDONLY | O_DIRECTORY));
        std::string name(110, 'd');
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(mkdirat(at.Get(), name.c_str(), 0755), 0);
            // openat runs before the assignment replaces the old descriptor, so the parent is
            // still open when it is needed.
            at = vlib::UniqueFd(openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY));
            ASSERT_TRUE(at.Ok());
            rel += name + "/";
        }
        vlib::UniqueFd f(openat(at.Get(), "deep", O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(write(f.Get(), "deep\n", 5), 5);
    }
    rel = "dir/" + rel + "deep";
    // The length is 40 * 111 for the folders and their slashes, plus 4 for "dir/" and 4 for
    // "deep": 4448 characters.
    ASSERT_GT(rel.size(), 4096u);
    vlib::UniqueFd deep(vlib::WalkOpen(Share(rel), O_RDONLY));
    ASSERT_TRUE(deep.Ok()) << errno;
    char buf[8] = {};
    EXPECT_EQ(read(deep.Get(), buf, sizeof(buf)), 5);
    vlib::UniqueFd share(vlib::WalkOpen(Share(""), O_RDONLY | O_DIRECTORY));
    EXPECT_TRUE(vlib::UniqueFd(vlib::WalkOpenAt(share.Get(), rel, O_WRONLY)).Ok());

    // A final slash or "/." asks for a folder, so an existing file gives ENOTDIR and creating one
    // gives EISDIR. Leading slashes do not leave the starting folder: "//dir/./file/" still finds
    // the share's file.
    struct Case {
        const char *rel;
        int flags, err;
    } cases[] = {
        {"//dir/./file/", O_RDONLY, ENOTDIR},  {"dir/file/.", O_WRONLY | O_TRUNC, ENOTDIR},
        {"dir//file//", O_RDWR, ENOTDIR},      {"dir/new/", O_WRONLY | O_CREAT, EISDIR},
        {"dir/", O_RDONLY, 0},                 {"dir/./", O_RDONLY | O_DIRECTORY, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rel);
        errno = 0;
        vlib::UniqueFd fd(vlib::WalkOpenAt(share.Get(), c.rel, c.flags, 0644));
        EXPECT_EQ(fd.Ok(), c.err == 0);
        if (c.err)
            EXPECT_EQ(errno, c.err);
    }
    // The second case asked for O_TRUNC and the fourth for O_CREAT; failing with the right errno
    // is not enough if the file was emptied or created on the way.
    EXPECT_EQ(sb.Read("/vol/share/dir/file"), "theirs\n");
    EXPECT_FALSE(sb.Exists("/vol/share/dir/new"));
}

TEST_P(WalkRoads, ReadingAUsersOwnHardLinkedFileStays)
{
    const std::string outsidePath = sb.Path("/home/other/private");
    sb.Mkdir("/home/other");
    velmtest::kSecondNameOfAnotherUsersFile.plant(Share("dir/hl"), outsidePath, "private\n");
    const velmtest::HostFileState outside = velmtest::StateOf(outsidePath);
    // Reading through the second name cannot alter the file, so the rule that blocks writing does
    // not apply.
    vlib::UniqueFd fd(vlib::WalkOpen(Share("dir/hl"), O_RDONLY));
    ASSERT_TRUE(fd.Ok());
    char buf[16] = {};
    EXPECT_EQ(read(fd.Get(), buf, sizeof(buf)), 8);
    EXPECT_STREQ(buf, "private\n");
    // kWalkFileOrFolder without kWalkChange announces no change, so the second name is no
    // obstacle.
    fd = vlib::UniqueFd(vlib::WalkOpen(Share("dir/hl"), O_RDONLY, 0, vlib::kWalkFileOrFolder));
    EXPECT_TRUE(fd.Ok()) << "reading its extended attributes or times";
    // A file of one name is written and changed as before.
    fd = vlib::UniqueFd(vlib::WalkOpen(Share("dir/file"), O_RDWR, 0, vlib::kWalkChange));
    EXPECT_TRUE(fd.Ok());
    EXPECT_EQ(velmtest::StateOf(outsidePath), outside);
}
