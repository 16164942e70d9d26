// What a share's folder can hold against every road that moves or copies it to another
// volume: after each, either everything stands at the destination with its owner and mode,
// or the source stands whole (a copy: the source always, and what it carried keeps its owner
// and mode). A move that says it is done has carried everything.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "planted.hpp"
#include "shareset_fixture.hpp"
#include "sized_mount.hpp"
#include "velm/copy.h"
#include "velm/ea.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kAnn = velmtest::kOtherUser + 1;
constexpr uid_t kBob = velmtest::kOtherUser;

/* One entry of a tree as the test compares it: kind, bytes (files), owner, mode, and the
 * first name of the tree of the same file (hard links). */
struct Entry {
    char kind = '?';
    std::string bytes;
    uid_t uid = 0;
    mode_t mode = 0;
    std::string sameAs;
    bool operator==(const Entry &o) const
    {
        return kind == o.kind && bytes == o.bytes && uid == o.uid && mode == o.mode && sameAs == o.sameAs;
    }
};
using Tree = std::map<std::string, Entry>;

std::ostream &operator<<(std::ostream &os, const Entry &e)
{
    os << e.kind << " uid " << e.uid << " mode " << std::oct << e.mode << std::dec << " " << e.bytes.size() << " bytes";
    if (!e.sameAs.empty())
        os << " = " << e.sameAs;
    return os;
}

/* Every entry below the host folder (relative names), never following a link. */
Tree Snapshot(const std::string &root)
{
    Tree out;
    std::map<std::pair<dev_t, ino_t>, std::string> seen;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(root, ec)))
        return out;
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        names.push_back(fs::relative(it->path(), root).string());
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        struct stat st;
        const std::string at = root + "/" + name;
        if (lstat(at.c_str(), &st) != 0)
            continue;
        Entry e;
        e.kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISFIFO(st.st_mode) ? 'p'
                 : S_ISSOCK(st.st_mode) ? 's' : S_ISLNK(st.st_mode) ? 'l' : '?';
        e.uid = st.st_uid;
        e.mode = st.st_mode & 07777;
        if (e.kind == 'f')
            e.bytes = velmtest::ReadHostFile(at);
        if (e.kind == 'f' && st.st_nlink > 1) {
            auto key = std::make_pair(st.st_dev, st.st_ino);
            if (seen.count(key))
                e.sameAs = seen[key];
            else
                seen[key] = name;
        }
        out[name] = e;
    }
    return out;
}

/* What of before is not in tree as it was (extra entries of tree are no fault). */
std::string Missing(const Tree &before, const Tree &tree)
{
    std::ostringstream os;
    for (const auto &[name, e] : before) {
        auto it = tree.find(name);
        if (it == tree.end())
            os << "  " << name << ": missing\n";
        else if (!(it->second == e))
            os << "  " << name << ": " << it->second << ", was " << e << "\n";
    }
    return os.str();
}

/* A holding of the share's folder, planted beside the common part (a.txt, ann's, with her
 * own stream companion, and sub/b.txt). carried: a share's move takes it along (else it must
 * end incomplete with the source whole); moved: a move of files ends done (what it passes
 * over stays at the source). */
struct Holding {
    const char *what;
    std::function<void(velmtest::Sandbox &)> plant;
    bool carried, moved;
};

void Own(const velmtest::Sandbox &box, const std::string &abs, uid_t uid)
{
    ASSERT_EQ(0, lchown(box.Path(abs).c_str(), uid, uid)) << abs;
}

void Put(const velmtest::Sandbox &box, const std::string &abs, const std::string &bytes, uid_t uid, mode_t mode)
{
    box.Write(abs, bytes, (int)mode);
    ASSERT_EQ(0, chmod(box.Path(abs).c_str(), mode));
    Own(box, abs, uid);
}

const std::string kDocs = "/volume1/docs";
const std::string kStream = kDocs + "/@eaDir/a.txt@" VELM_EA_STREAM;
const std::string kResource = kDocs + "/@eaDir/a.txt@" VELM_EA_RESOURCE;
constexpr unsigned long kVolume2Kb = 512;

std::vector<Holding> Holdings()
{
    return {
        {"nothing more", [](velmtest::Sandbox &) {}, true, true},
        {"another user's stream and resource companions",
         [](velmtest::Sandbox &box) {
             Put(box, kStream, velmtest::StreamFile({{"com.example.b", "bob"}}), kBob, 0600);
             Put(box, kResource, velmtest::StreamFile({}, "bob's fork"), kBob, 0600);
         },
         true, true},
        {"root's private per-file companion",
         [](velmtest::Sandbox &box) { Put(box, kDocs + "/@eaDir/a.txt/VELM_THUMB", "thumb", 0, 0600); }, true, true},
        {"the owner's private per-file companion",
         [](velmtest::Sandbox &box) { Put(box, kDocs + "/@eaDir/a.txt/VELM_NOTE", "note", kAnn, 0600); }, true, true},
        {"a companion of a file that is gone",
         [](velmtest::Sandbox &box) { Put(box, kDocs + "/sub/@eaDir/gone.txt@" VELM_EA_STREAM, "old", kAnn, 0640); },
         true, true},
        {"a FIFO",
         [](velmtest::Sandbox &box) {
             ASSERT_EQ(0, mkfifo(box.Path(kDocs + "/sub/pipe").c_str(), 0620));
             Own(box, kDocs + "/sub/pipe", kAnn);
         },
         true, true},
        {"a socket",
         [](velmtest::Sandbox &box) {
             ASSERT_EQ(0, mknod(box.Path(kDocs + "/sock").c_str(), S_IFSOCK | 0640, 0));
             Own(box, kDocs + "/sock", kAnn);
         },
         true, true},
        {"two names of one file",
         [](velmtest::Sandbox &box) {
             Put(box, kDocs + "/h1", "linked", kAnn, 0640);
             ASSERT_EQ(0, link(box.Path(kDocs + "/h1").c_str(), box.Path(kDocs + "/sub/h2").c_str()));
         },
         true, true},
        {"two long names that shorten alike, one companion",
         [](velmtest::Sandbox &box) {
             const std::string head(241, 'h'), tail(10, 'z');
             char shortName[4096];
             Put(box, kDocs + "/" + head + "ab" + tail, "ann's", kAnn, 0640);
             Put(box, kDocs + "/" + head + "ba" + tail, "bob's", kBob, 0640);
             ASSERT_EQ(0, VELMEAPath(VELM_EA_TYPE_EADIR, ("/none/" + head + "ab" + tail).c_str(), VELM_EA_STREAM,
                                     shortName, sizeof(shortName)));
             Put(box, kDocs + "/@eaDir/" + (strrchr(shortName, '/') + 1), "bob's stream", kBob, 0600);
         },
         true, false},
        {"a device",
         [](velmtest::Sandbox &box) {
             ASSERT_EQ(0, mknod(box.Path(kDocs + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)));
         },
         false, true},
        {"root's file of two names as a companion",
         [](velmtest::Sandbox &box) {
             box.Write("/etc/secret", "root's", 0600);
             ASSERT_EQ(0, link(box.Path("/etc/secret").c_str(), box.Path(kResource).c_str()));
         },
         false, false},
        {"a companion larger than the room left",
         [](velmtest::Sandbox &box) {
             Put(box, kDocs + "/@eaDir/a.txt/VELM_BIG", std::string(2 * kVolume2Kb * 1024, 'b'), kAnn, 0644);
         },
         false, false},
    };
}

/* A road to /volume2: whole: a share's move (the source goes when it says done); move: an
 * entry-by-entry move (each entry arrives whole or stands at its source); otherwise a copy. */
struct Road {
    const char *what;
    std::function<int(const velmtest::Sandbox &)> run;
    std::string dst;
    bool whole, move;
};

VELMCOPYARGS KeepOwners(bool move)
{
    VELMCOPYARGS a = {};
    a.blMove = move;
    a.blKeepOwner = 1;
    return a;
}

std::vector<Road> Roads()
{
    return {
        {"VELMShareMove through @tmp",
         [](const velmtest::Sandbox &) { return VELMShareMove(kDocs.c_str(), "/volume2/docs", VELM_SHARE_MOVE_ALL, nullptr); }, "/volume2/docs",
         true, true},
        {"VELMShareMove direct",
         [](const velmtest::Sandbox &) { return VELMShareMove(kDocs.c_str(), "/volume2/docs", VELM_SHARE_MOVE_DIRECT, nullptr); },
         "/volume2/docs", true, true},
        {"VELMCopyDirToExternal", [](const velmtest::Sandbox &) { return VELMCopyDirToExternal(kDocs.c_str(), "/volume2/docs", 0, nullptr); },
         "/volume2/docs", true, true},
        {"VELMCopyFileCopyDirectory moving",
         [](const velmtest::Sandbox &box) {
             VELMCOPYARGS a = KeepOwners(true);
             return VELMCopyFileCopyDirectory(box.Path(kDocs).c_str(), box.Path("/volume2/docs").c_str(), &a);
         },
         "/volume2/docs", false, true},
        {"VELMCopyFileCopyDirectory copying",
         [](const velmtest::Sandbox &box) {
             VELMCOPYARGS a = KeepOwners(false);
             return VELMCopyFileCopyDirectory(box.Path(kDocs).c_str(), box.Path("/volume2/docs").c_str(), &a);
         },
         "/volume2/docs", false, false},
    };
}

class ShareMoveTable : public velmtest::ShareSetBase {
protected:
    ShareMoveTable() { Volumes(); }
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "owners of other users need the superuser";
        if (!velmtest::MountSizedTmpfs(box.Path("/volume2"), kVolume2Kb, &mounted_))
            GTEST_SKIP() << "no second file system here (a mount namespace is needed)";
    }
    void TearDown() override { velmtest::ReleaseSizedTmpfs(box.Path("/volume2"), mounted_); }
    void Common()
    {
        fs::remove_all(box.Path(kDocs));
        fs::remove_all(box.Path("/volume1/@tmp"));
        for (const auto &e : fs::directory_iterator(box.Path("/volume2")))
            fs::remove_all(e.path());
        Put(box, kDocs + "/a.txt", "ann's data", kAnn, 0640);
        Put(box, kStream, velmtest::StreamFile({{"com.example.a", "ann"}}), kAnn, 0600);
        Put(box, kDocs + "/sub/b.txt", "b", kAnn, 0644);
    }
    bool mounted_ = false;
};

TEST_F(ShareMoveTable, EveryHoldingArrivesWholeOrTheSourceStaysWhole)
{
    for (const Road &road : Roads())
        for (const Holding &h : Holdings()) {
            SCOPED_TRACE(std::string(road.what) + ", " + h.what);
            Common();
            h.plant(box);
            const Tree before = Snapshot(box.Path(kDocs));
            VLIBCErrSet(0);
            const int rc = road.run(box);
            const Tree src = Snapshot(box.Path(kDocs)), dst = Snapshot(box.Path(road.dst));
            const std::string atSource = Missing(before, src), atDestination = Missing(before, dst);
            if (!road.move) {
                EXPECT_EQ("", atSource) << "a copy keeps its source";
                for (const auto &[name, e] : dst)
                    if (before.count(name) && e.kind != 'd')
                        EXPECT_EQ(before.at(name).uid, e.uid) << name;
                continue;
            }
            if (rc == 0 && road.whole)
                EXPECT_EQ("", atDestination) << "a move said done without carrying everything";
            if (rc == 0 && road.whole)
                EXPECT_TRUE(src.empty()) << "a move said done and kept its source";
            if (rc != 0 && road.whole)
                EXPECT_EQ("", atSource) << "an incomplete move left its source short";
            if (!road.whole) {
                // Entry by entry: nothing lost or changed on the way, wherever it stands
                // (a companion folder made anew has the mode of every one).
                for (const auto &[name, e] : before)
                    EXPECT_TRUE((src.count(name) && src.at(name) == e) ||
                                (dst.count(name) && (dst.at(name) == e || e.kind == 'd')))
                        << name << " is lost or changed";
                // A file that left its source took its companions along.
                for (const auto &[name, e] : before)
                    if (name.rfind("@eaDir/a.txt", 0) == 0 && !src.count("a.txt"))
                        EXPECT_TRUE(dst.count(name) && (dst.at(name) == e || e.kind == 'd')) << name;
                EXPECT_EQ(h.moved, rc == 0) << std::hex << VLIBCErrGet();
            }
            if (road.whole)
                EXPECT_EQ(h.carried, rc == 0) << std::hex << VLIBCErrGet();
        }
}

}  // namespace
