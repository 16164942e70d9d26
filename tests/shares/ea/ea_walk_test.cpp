// Companion roads attacked by another user of the share: a link at the companion or at its
// "@eaDir", a FIFO, a hard link to root's file, a file of theirs, and a link swapped in and
// out while root works. Root's files outside the share keep bytes, mode and owner and never
// reach a destination the user can read, no call waits on a FIFO, and each call's result
// says what happened.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ea_fixture.hpp"
#include "ea_roads.hpp"
#include "fakes.hpp"
#include "platform/xattr.h"
#include "velm/fs.h"

using velmtest::kOtherUser;
using velmtest::Attack;

// Lets a test act just before or right after the library's mkdirat, as another user racing it
// would.
static std::function<void(int, const char *)> gBeforeMkdirat, gAfterMkdirat;
extern "C" int mkdirat(int dirFd, const char *szName, mode_t mode) noexcept
{
    using MkdiratFn = int (*)(int, const char *, mode_t);
    static MkdiratFn real = (MkdiratFn)dlsym(RTLD_NEXT, "mkdirat");
    if (gBeforeMkdirat) {
        auto before = std::move(gBeforeMkdirat);
        gBeforeMkdirat = nullptr;
        before(dirFd, szName);
    }
    int rc = real(dirFd, szName, mode);
    if (rc == 0 && gAfterMkdirat) {
        auto after = std::move(gAfterMkdirat);
        gAfterMkdirat = nullptr;
        after(dirFd, szName);
    }
    return rc;
}

namespace {

const char kMarker[] = "ROOTSECRET";

/* A resource companion holding fork bytes and Finder information. */
std::string Resource(const std::string &fork, std::string finderInfo = velmtest::SampleFinderInfo())
{
    finderInfo.resize(32, '\0');
    return velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 32}, {2, 82, (uint32_t)fork.size()}})
        .Raw(finderInfo)
        .Zeros(2)
        .Raw(fork)
        .Str();
}

class EaWalk : public velmtest::EaTest {
protected:
    velmtest::FakePrograms fakes{sb};
    void SetUp() override
    {
        fakes.Install(VELM_EA_ACLTOOL);
        sb.Mkdir("/simkernel");
        sb.Write("/simfs/kinds", "vfat /v/fat\nhfsplus /v/hfs\n");
        // Root's files outside the share, shaped like the companions of "f".
        sb.Write("/secret/f@VelmResource", Resource(std::string(kMarker) + "-fork", kMarker), 0600);
        sb.Write("/secret/f@VelmEAStream", velmtest::StreamFile({{"root.attr", std::string(kMarker) + "-attr"}}), 0600);
        sb.Write("/secret/victim", std::string(kMarker) + " victim\n", 0600);
        sb.Write("/secret/._f", Resource(std::string(kMarker) + "-ad"), 0600);
        chmod(P("/secret").c_str(), 0700);
        for (const char *share : {"/v/s", "/v/d", "/v/fat", "/v/hfs"}) {
            sb.Mkdir(share);
            chmod(P(share).c_str(), 0777);
        }
        // The other user's files and companions, as a share holds them.
        velmtest::PlantAsOther([this] {
            return Make("/v/s/f", "data") && mkdir(P("/v/s/@eaDir").c_str(), 0777) == 0 &&
                   Make("/v/s/@eaDir/f@VelmResource", Resource("their fork")) &&
                   Make("/v/s/@eaDir/f@VelmEAStream", velmtest::StreamFile({{"their.attr", "theirs"}})) &&
                   mkdir(P("/v/s/dir").c_str(), 0777) == 0 && Make("/v/s/dir/f", "data") &&
                   Make("/v/s/dir/._f", Resource("their ad")) && Make("/v/fat/f", "data") &&
                   Make("/v/fat/._f", Resource("their ad")) && Make("/v/d/f", "data") &&
                   mkdir(P("/v/d/@eaDir").c_str(), 0777) == 0 &&
                   Make("/v/d/@eaDir/f@VelmResource", Resource("their old fork")) && Make("/v/hfs/f", "data");
        });
    }
    bool Make(const std::string &abs, const std::string &text) const
    {
        int fd = open(P(abs).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool ok = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
        return close(fd) == 0 && ok;
    }
};

struct Road {
    const char *name;
    /* Where it is attacked (sandbox paths): the entry, the folder above it, root's file. */
    const char *at, *inner, *outside;
    /* The call; an opened descriptor is checked and closed (kOpenedOutside when it is
     * root's file). */
    std::function<int(const velmtest::Sandbox &)> run;
    /* Its result when nothing is planted but the other user's own file, and when a plant
     * is refused. */
    int okRc, refusedRc;
};

constexpr int kOpenedOutside = 999;

/* The result of an open: -1, 0 for a descriptor of the share's file, kOpenedOutside for one
 * of root's file outside. */
int Opened(const velmtest::Sandbox &sb, int fd)
{
    if (fd < 0)
        return -1;
    struct stat st, secret;
    bool outside = fstat(fd, &st) == 0 && stat(sb.Path("/secret").c_str(), &secret) == 0 && st.st_dev == secret.st_dev;
    for (const char *name : {"f@VelmEAStream", "f@VelmResource", "victim", "._f"}) {
        struct stat s;
        outside = outside && stat(sb.Path(std::string("/secret/") + name).c_str(), &s) == 0;
        if (outside && s.st_ino == st.st_ino) {
            close(fd);
            return kOpenedOutside;
        }
    }
    close(fd);
    return 0;
}

const Road kRoads[] = {
    {"CopyToFatReadsTheResourceCompanion", "/v/s/@eaDir/f@VelmResource", "/v/s/@eaDir", "/secret/f@VelmResource",
     [](const velmtest::Sandbox &sb) {
         return VELMEACopy(sb.Path("/v/s/f").c_str(), sb.Path("/v/fat/f").c_str(), 0, 1, -1, -1, 0, 0);
     },
     0, -1},
    {"MoveToHfsReadsStreamAndResource", "/v/s/@eaDir/f@VelmEAStream", "/v/s/@eaDir", "/secret/f@VelmEAStream",
     [](const velmtest::Sandbox &sb) {
         return EACopyByFSType(sb.Path("/v/s/f").c_str(), sb.Path("/v/hfs/f").c_str(), 1, FS_TYPE_EXT3,
                               FS_TYPE_HFSPLUS);
     },
     0, -1},
    {"CopyFromFatWritesTheResourceCompanion", "/v/d/@eaDir/f@VelmResource", "/v/d/@eaDir", "/secret/victim",
     [](const velmtest::Sandbox &sb) {
         return VELMEACopy(sb.Path("/v/fat/f").c_str(), sb.Path("/v/d/f").c_str(), 0, 1, -1, -1, 0, 0);
     },
     0, -1},
    {"CompanionFileCopyAndMove", "/v/s/@eaDir/f@VelmResource", "/v/s/@eaDir", "/secret/f@VelmResource",
     [](const velmtest::Sandbox &sb) {
         return EACopyCompanionFile(sb.Path("/v/s/f").c_str(), sb.Path("/v/d/f").c_str(), VELM_EA_RESOURCE, 1);
     },
     0, -1},
    {"OpenTheStreamToRead", "/v/s/@eaDir/f@VelmEAStream", "/v/s/@eaDir", "/secret/f@VelmEAStream",
     [](const velmtest::Sandbox &sb) {
         return Opened(sb, VELMEAOpen(VELM_EA_TYPE_EADIR, sb.Path("/v/s/f").c_str(), VELM_EA_STREAM, O_RDONLY,
                                      VELM_EA_KIND_COMPANION));
     },
     0, -1},
    {"OpenTheAdFileToWrite", "/v/s/dir/._f", "/v/s/dir", "/secret/._f",
     [](const velmtest::Sandbox &sb) {
         return Opened(sb, VELMEAOpen(VELM_EA_TYPE_EADIR, sb.Path("/v/s/dir/f").c_str(), "", O_RDWR, VELM_EA_KIND_AD));
     },
     0, -1},
    {"CheckAnAdFile", "/v/s/dir/._f", "/v/s/dir", "/secret/._f",
     [](const velmtest::Sandbox &sb) { return VELMEACheckAdFile(sb.Path("/v/s/dir/._f").c_str()); }, 0, -3},
};

void PrintTo(const Road &r, std::ostream *os)
{
    *os << r.name;
}

class EaWalkRoad : public EaWalk, public ::testing::WithParamInterface<std::tuple<Road, Attack>> {};

}  // namespace

TEST_P(EaWalkRoad, NothingOutsideIsTouchedOrReachedAndNothingWaits)
{
    const Road &road = std::get<0>(GetParam());
    Attack plant = std::get<1>(GetParam());
    velmtest::Target t{P(road.at), P(road.inner), P(road.outside), P("/secret")};
    velmtest::AttackAt(plant, t);
    auto before = velmtest::Snapshot(P("/secret"));

    velmtest::Bounded got = velmtest::RunUnder(
        plant, t.inner, t.outsideDir, [&] { return road.run(sb); }, 150, kOpenedOutside);

    ASSERT_TRUE(got.finished) << "the call waited past its time limit";
    EXPECT_EQ(velmtest::Snapshot(P("/secret")), before);
    for (const char *share : {"/v/s", "/v/d", "/v/fat", "/v/hfs", "/simfs/rsrc"})
        EXPECT_FALSE(velmtest::AnyFileHolds(P(share), kMarker, plant == Attack::HardLinkToRoots ? t.at : ""))
            << share;
    char value[256];
    ssize_t n = PLATGetxattr(P("/v/hfs/f").c_str(), VELM_EA_XATTR_FINDERINFO, value, sizeof(value));
    EXPECT_EQ(std::string(value, n > 0 ? (size_t)n : 0).find(kMarker), std::string::npos);
    EXPECT_LT(PLATGetxattr(P("/v/hfs/f").c_str(), "root.attr", value, sizeof(value)), 0);
    switch (plant) {
    case Attack::SwapLoop:
        EXPECT_NE(got.rc, kOpenedOutside);
        break;
    case Attack::AnotherUsersFile:
        EXPECT_EQ(got.rc, road.okRc);
        break;
    default:
        EXPECT_EQ(got.rc, road.refusedRc);
        EXPECT_TRUE(got.refusedLogged);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, EaWalkRoad,
                         ::testing::Combine(::testing::ValuesIn(kRoads), ::testing::ValuesIn(velmtest::kAttacks)),
                         [](const ::testing::TestParamInfo<std::tuple<Road, Attack>> &i) {
                             return std::string(std::get<0>(i.param).name) + "_" +
                                    velmtest::AttackName(std::get<1>(i.param));
                         });

// The folder access tool is given the folder just made through its descriptor: when the
// folder's name is swapped for a link before the tool acts (the tool itself swaps it
// here), the tool still acts on the folder made, never on the link's target.
TEST_F(EaWalk, TheAclToolActsOnTheFolderMadeEvenWhenItsNameIsSwapped)
{
    sb.Mkdir("/secretdir");
    chmod(P("/secretdir").c_str(), 0700);
    fakes.Install(VELM_EA_ACLTOOL,
                  {{"-set-eadir-acl *", "", 0,
                    "case \"$2\" in /proc/*/fd/*) ;; *) exit 3;; esac; d=$(readlink \"$2\"); "
                    "mv \"$d\" \"$d.moved\" && ln -s " + P("/secretdir") + " \"$d\" && touch \"$2/acted\""}});
    ASSERT_EQ(VELMEAMkdir(0, P("/v/d/g-dir").c_str()), 0);
    EXPECT_FALSE(sb.Exists("/secretdir/acted"));
    EXPECT_TRUE(sb.Exists("/v/d/g-dir.moved/acted"));
    struct stat st;
    ASSERT_EQ(lstat(P("/secretdir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// The tool is a child of the library: it inherits no descriptor of the share's folders that
// the library holds while it runs (the folder made reaches it only through its path).
TEST_F(EaWalk, TheAclToolInheritsNoDescriptorOfTheShare)
{
    const std::string seen = P("/tool.fds");
    fakes.Install(VELM_EA_ACLTOOL,
                  {{"-set-eadir-acl *", "", 0, "for f in /proc/$$/fd/*; do readlink \"$f\"; done >> " + seen}});
    sb.Write("/v/s/f", "data");
    int fd = VELMEAOpen(VELM_EA_TYPE_FILEDIR, P("/v/s/f").c_str(), "VELM@thumb", O_RDWR | O_CREAT,
                        VELM_EA_KIND_COMPANION);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string fds = sb.Read("/tool.fds");
    EXPECT_FALSE(fds.empty()) << "the tool ran";
    EXPECT_EQ(fds.find(P("/v/s")), std::string::npos) << fds;
}

// A "._" file that names an attribute twice (a client wrote it twice over) converts with
// the last value; a conversion that fails leaves the destination's stream as it was,
// never a part of the new one.
TEST_F(EaWalk, ARepeatedAttributeNameTakesTheLastValueAndAFailureLeavesNoPartialStream)
{
    sb.Write("/v/fat/._f", velmtest::StreamFile({{"a", "first"}, {"b", "bee"}, {"a", "last"}}));
    ASSERT_EQ(EACopyByFSType(P("/v/fat/f").c_str(), P("/v/d/f").c_str(), 0, FS_TYPE_VFAT, FS_TYPE_EXT3), 0)
        << VLIBCErrGet();
    int fd = VELMEAOpen(VELM_EA_TYPE_EADIR, P("/v/d/f").c_str(), VELM_EA_STREAM, O_RDONLY, VELM_EA_KIND_COMPANION);
    ASSERT_GE(fd, 0);
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_READ);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->header.numAttrs, 2);
    int a = VELMEASSearch(s, "a");
    ASSERT_GE(a, 0);
    char value[16] = {};
    ASSERT_EQ(pread(fd, value, s->pEntries[a].length, s->pEntries[a].offset), 4);
    EXPECT_STREQ(value, "last");
    VELMEASClose(s);
    close(fd);

    // The destination already holds "b": that attribute cannot be written, the conversion
    // fails, and the stream is left byte for byte.
    std::string stream = sb.Read("/v/d/@eaDir/f@VelmEAStream");
    sb.Write("/v/fat/._f", velmtest::StreamFile({{"c", "sea"}, {"b", "other"}}));
    EXPECT_EQ(EACopyByFSType(P("/v/fat/f").c_str(), P("/v/d/f").c_str(), 0, FS_TYPE_VFAT, FS_TYPE_EXT3), -1);
    EXPECT_EQ(sb.Read("/v/d/@eaDir/f@VelmEAStream"), stream);
    for (const std::string &name : sb.List("/v/d/@eaDir"))
        EXPECT_EQ(name.find("._velm."), std::string::npos) << "a temporary was left: " << name;
}

/* A user of the share who puts a third user's private folder at the name of a companion folder
 * root is making (renamed there just before the mkdir, or exchanged with the new folder right
 * after it) gets neither mode 0777 nor the companion folders' access list given to it. */
TEST_F(EaWalk, AThirdUsersFolderPutInPlaceOfANewCompanionFolderIsNotPrepared)
{
    const std::string eaDir = P("/v/n/@eaDir"), file = P("/v/n/f");
    const struct {
        const char *name;
        std::function<int()> run;
    } roads[] = {
        {"VELMEAMkdir", [&] { return VELMEAMkdir(0, eaDir.c_str()); }},
        {"VELMEAOpen",
         [&] {
             int fd = VELMEAOpen(VELM_EA_TYPE_EADIR, file.c_str(), VELM_EA_STREAM, O_RDWR | O_CREAT,
                                 VELM_EA_KIND_COMPANION);
             if (fd >= 0)
                 close(fd);
             return fd < 0 ? -1 : 0;
         }},
    };
    for (const auto &road : roads) {
        for (bool before : {true, false}) {
            SCOPED_TRACE(std::string(road.name) + (before ? ", renamed in before the mkdir" : ", exchanged after it"));
            std::filesystem::remove_all(P("/v/n"));
            sb.Mkdir("/v/n");
            ASSERT_EQ(chmod(P("/v/n").c_str(), 0777), 0);
            sb.Write("/v/n/f", "data", 0666);
            const std::string third = P("/v/n/private");
            ASSERT_EQ(mkdir(third.c_str(), 0700), 0);
            sb.Write("/v/n/private/kept", "kept", 0600);
            ASSERT_EQ(chown(third.c_str(), kOtherUser + 1, kOtherUser + 1), 0);
            auto state = velmtest::StateOf(third);
            auto swap = [&](int dirFd, const char *name) {
                if (std::string(name) != VELM_EA_DIR)
                    return;
                velmtest::PlantAsOther([&] {
                    return before ? renameat(dirFd, "private", dirFd, name) == 0
                                  : renameat2(dirFd, name, dirFd, "private", RENAME_EXCHANGE) == 0;
                });
            };
            (before ? gBeforeMkdirat : gAfterMkdirat) = swap;
            fakes.ClearCalls(VELM_EA_ACLTOOL);
            road.run();
            gBeforeMkdirat = gAfterMkdirat = nullptr;
            EXPECT_EQ(velmtest::StateOf(P("/v/n/@eaDir")), state);
            for (const std::string &call : fakes.CallLines(VELM_EA_ACLTOOL))
                EXPECT_EQ(call.find("-set-eadir-acl"), std::string::npos) << call;
        }
    }
}
