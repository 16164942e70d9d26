// Copying and moving a file's attributes between file-system kinds: every pair of native,
// FAT, NTFS, CIFS and HFS+ folders (declared through the statfs stand-in), the companion
// helpers, and what a move keeps when a conversion fails.
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "cut_sweep.hpp"
#include "ea_ext4.hpp"
#include "ea_fixture.hpp"
#include "fakes.hpp"
#include "planted_others.hpp"
#include "platform/fattr.h"
#include "powercut.hpp"
#include "velm/copy.h"
#include "velm/fs.h"
#include "vlib/szlist.h"

using velmtest::Be;
using velmtest::IndexRecord;
using velmtest::IndexRecorder;
using velmtest::SampleFinderInfo;
using velmtest::StreamFile;

namespace {

// What a file carries, whatever its folder's kind keeps it in.
struct Meta {
    // Keyed by name, so two files compare equal whatever order their companions or attribute lists
    // store the entries in.
    std::map<std::string, std::string> attrs;
    // Finder info and fork are raw bytes kept in strings; they may hold zero bytes, so they are
    // built and cut by length, never as C strings.
    std::string finderInfo;
    std::string fork;
    bool operator==(const Meta &o) const { return attrs == o.attrs && finderInfo == o.finderInfo && fork == o.fork; }
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Meta.
// The finder info is printed as a byte count because it is binary.
void PrintTo(const Meta &m, std::ostream *os)
{
    *os << "{";
    for (const auto &[k, v] : m.attrs)
        *os << k << "=" << v << " ";
    *os << "fi " << m.finderInfo.size() << " bytes, fork \"" << m.fork << "\"}";
}

// Pair::from and Pair::to are positions in this table: 0 native, 1 FAT, 2 NTFS, 3 CIFS, 4 HFS+.
// MovePairs() writes those numbers out and Pairs() loops to 5, so reordering or adding a row
// changes which conversions are tested.
const struct {
    int kind;
    const char *dir;
    const char *name;
} kKinds[] = {{FS_TYPE_EXT3, "/vol/native", "native"}, {FS_TYPE_VFAT, "/vol/fat", "FAT"}, {FS_TYPE_NTFS, "/vol/ntfs", "NTFS"},
              {FS_TYPE_CIFS, "/vol/cifs", "CIFS"},    {FS_TYPE_HFSPLUS, "/vol/hfs", "HFS+"}};

// Names as Mac clients give them, without a namespace.
const Meta kMeta = {{{"com.example.a", "1"}, {"com.example.bb", "22"}}, SampleFinderInfo(), "FORKDATA"};

// True for the kinds that keep attributes, finder info and fork together in one "._" file beside
// the data file. Plant and Read treat the remaining kinds as extended attributes (HFS+) or as two
// companions below "@eaDir" (native and CIFS).
bool IsAd(int kind)
{
    return kind == FS_TYPE_VFAT || kind == FS_TYPE_NTFS;
}

// A second folder of the same kind, for copies between two folders of one kind.
std::string Second(const char *dir)
{
    // "/vol/fat" gives "/vol/fat2". SetUp makes and declares both folders, so a pair of one kind
    // still has separate source and destination folders.
    return std::string(dir) + "2";
}

// Gives each test a mounted ext4 image at /vol with two folders per kind, and a matching pair of
// helpers: Plant writes a Meta in the form a kind uses, and Read brings it back to a Meta. A
// conversion is checked by planting in one form, copying, reading in the other form and comparing.
// Both helpers have to agree on the layouts, or a correct conversion would look wrong.
class EaCopyTest : public velmtest::EaTest {
protected:
    // Built from sb, which belongs to the base class and so exists before this member is
    // initialised.
    velmtest::FakePrograms fakes{sb};
    IndexRecorder recorder;
    velmtest::Ext4Image ext4;
    void SetUp() override
    {
        sb.Mkdir("/vol");
        // The image is mounted before any folder is made below /vol, because the mount would hide
        // folders made earlier. GTEST_SKIP returns from SetUp and the test body does not run.
        if (!ext4.Mount(P("/ext4.img"), P("/vol")))
            GTEST_SKIP() << "no ext4 image: " << ext4.Why();
        fakes.Install(VELM_EA_ACLTOOL);
        // The copy is given cp, mv and rm at their usual /bin paths inside the sandbox.
        for (const char *tool : {"cp", "mv", "rm"})
            sb.LinkTool(std::string("/bin/") + tool, tool);
        sb.Mkdir("/simkernel");
        std::string kinds;
        // Builds one line per declared folder, such as "vfat /vol/fat" and "vfat /vol/fat2". The
        // native folders get no line, so a kind other than native has to be listed here to be seen
        // as such.
        for (const auto &k : kKinds)
            for (const std::string &dir : {std::string(k.dir), Second(k.dir)}) {
                sb.Mkdir(dir);
                if (k.kind != FS_TYPE_EXT3)
                    kinds += std::string(k.kind == FS_TYPE_VFAT   ? "vfat"
                                         : k.kind == FS_TYPE_NTFS ? "ntfs"
                                         : k.kind == FS_TYPE_CIFS ? "cifs"
                                                                  : "hfsplus") +
                             " " + dir + "\n";
            }
        sb.Write("/simfs/kinds", kinds);
        // The HFS+ cases keep everything in extended attributes, so a file system that refuses
        // user.* attributes cannot run them. The probe is taken off again at once to leave the
        // folder without attributes of its own.
        if (setxattr(P("/vol/hfs").c_str(), "user.velm.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "the sandbox's file system keeps no user.* attributes: " << strerror(errno);
        removexattr(P("/vol/hfs").c_str(), "user.velm.probe");
    }
    // The resource companion this system writes: two entries.
    static std::string Resource(const Meta &m)
    {
        // Entries are id, offset and length. The AppleDouble header takes 26 bytes and two entries
        // of 12 take 24, so the finder info (id 9) starts at 50; its 32 bytes end at 82, where the
        // fork (id 2) starts. The last argument is the header's 16-byte filler, hence the padding
        // spaces.
        Be b = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 32}, {2, 82, (uint32_t)m.fork.size()}}, "VELMARIS        ");
        return b.Raw(m.finderInfo).Raw(m.fork).Str();
    }
    // Writes a data file, a thumbnail in its per-file directory and the Meta in the form the kind
    // uses. An ASSERT that fails in here returns from Plant alone, so the calling test goes on and
    // fails again at its own checks.
    void Plant(int kind, const std::string &dir, const std::string &name, const Meta &m)
    {
        const std::string file = dir + "/" + name;
        sb.Write(file, "data");
        // Planted for every kind, since the per-file directory travels apart from the attributes:
        // the pair tests expect the thumbnail even where the attributes are not carried.
        sb.Write(dir + "/@eaDir/" + name + "/VELM_THUMB", "thumb");
        if (IsAd(kind)) {
            std::vector<velmtest::Attr> attrs;
            for (const auto &[k, v] : m.attrs)
                attrs.push_back({k, v});
            // On FAT and NTFS a single file holds all three parts, so the fork and finder info go
            // into the stream builder too.
            sb.Write(dir + "/._" + name, StreamFile(attrs, m.fork, m.finderInfo));
        } else if (kind == FS_TYPE_HFSPLUS) {
            for (const auto &[k, v] : m.attrs)
                ASSERT_EQ(VELMEAXattrSet(P(file).c_str(), k.c_str(), v.data(), v.size(), 0), 0);
            // The length is fixed at 32, the size of a finder info entry, so a Meta planted on
            // HFS+ must hold at least that many bytes.
            ASSERT_EQ(VELMEAXattrSet(P(file).c_str(), VELM_EA_XATTR_FINDERINFO, m.finderInfo.data(), 32, 0), 0);
            ASSERT_EQ(VELMEAXattrSet(P(file).c_str(), VELM_EA_XATTR_RFORK, m.fork.data(), m.fork.size(), 0), 0);
        } else {
            std::vector<velmtest::Attr> attrs;
            for (const auto &[k, v] : m.attrs)
                attrs.push_back({k, v});
            // Here the parts are split: the stream gets the attributes alone, and the resource
            // companion gets the finder info and the fork.
            sb.Write(dir + "/@eaDir/" + name + "@VelmEAStream", StreamFile(attrs));
            sb.Write(dir + "/@eaDir/" + name + "@VelmResource", Resource(m));
        }
    }
    // Lets the library parse the entry table but takes the values from the raw bytes, so the
    // offsets stored in the file are checked as well as the names.
    std::map<std::string, std::string> StreamAttrs(const std::string &abs)
    {
        std::map<std::string, std::string> out;
        std::string bytes = sb.Read(abs);
        // A companion that does not exist gives an empty map, so "no companion" and "no
        // attributes" compare alike. Tests that care about the difference check sb.Exists.
        int fd = open(P(abs).c_str(), O_RDONLY);
        if (fd < 0)
            return out;
        VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_READ);
        // A null stream skips the loop and also yields an empty map. Offsets count from the start
        // of the file, which is why they index the whole-file string directly.
        for (int i = 0; s && i < s->header.numAttrs; i++)
            out[s->pEntries[i].szName] = bytes.substr(s->pEntries[i].offset, s->pEntries[i].length);
        if (s)
            VELMEASClose(s);
        close(fd);
        return out;
    }
    // The inverse of Plant. A kind's missing companions leave the matching fields empty, so a file
    // that carries nothing reads as Meta{}, which is what the tests compare with for a pair that
    // carries nothing or a source that was moved away.
    Meta Read(int kind, const std::string &dir, const std::string &name)
    {
        Meta m;
        const std::string file = dir + "/" + name;
        if (IsAd(kind)) {
            std::string ad = sb.Read(dir + "/._" + name);
            // 82 is the 50 bytes of header and two entries plus 32 bytes of finder info. Anything
            // shorter, a missing file included, counts as carrying nothing and keeps the fixed
            // offsets below in range.
            if (ad.size() < 82)
                return m;
            m.attrs = StreamAttrs(dir + "/._" + name);
            m.finderInfo = ad.substr(50, 32);
            // The second table entry starts at 26 + 12 = 38: its id is at 38, its offset at 42 and
            // its length at 46. The fork's place is read from there, because in a "._" file the
            // attributes push it beyond byte 82.
            uint32_t forkAt = velmtest::ReadBe32(ad, 42), forkLen = velmtest::ReadBe32(ad, 46);
            m.fork = ad.substr(forkAt, forkLen);
        } else if (kind == FS_TYPE_HFSPLUS) {
            PVLIB_SZLIST list = VLIBCSzListAlloc(1024);
            VELMEAXattrEnum(P(file).c_str(), &list);
            // The finder info and fork are listed as attributes like the rest and are sorted out
            // by name, so they never show up in attrs.
            for (int i = 0; i < list->nItem; i++) {
                std::string n = VLIBCSzListGet(list, i);
                char buf[256];
                // The planted values are short (32 bytes of finder info, 8 of fork), well within
                // the buffer. An attribute that gives no bytes is still entered, with an empty
                // value, so its name shows in a failed comparison.
                int len = VELMEAXattrGet(P(file).c_str(), n.c_str(), buf, sizeof(buf));
                std::string v = len > 0 ? std::string(buf, len) : "";
                if (n == VELM_EA_XATTR_FINDERINFO)
                    m.finderInfo = v;
                else if (n == VELM_EA_XATTR_RFORK)
                    m.fork = v;
                else
                    m.attrs[n] = v;
            }
            VLIBCSzListFree(list);
        } else {
            m.attrs = StreamAttrs(dir + "/@eaDir/" + name + "@VelmEAStream");
            std::string res = sb.Read(dir + "/@eaDir/" + name + "@VelmResource");
            if (res.size() >= 82) {
                m.finderInfo = res.substr(50, 32);
                // The fork always starts at 82 in this companion, but its length comes from the
                // header at 46: a very short file is padded, and the padding must not be taken for
                // fork data.
                m.fork = res.substr(82, velmtest::ReadBe32(res, 46));
            }
        }
        return m;
    }
};

// One source and destination, as positions in kKinds rather than FS_TYPE values.
struct Pair {
    int from, to;
    // Read by the copy test alone. The move test expects the attributes to arrive for every pair
    // it is given.
    bool carried;
};
void PrintTo(const Pair &p, std::ostream *os) { *os << kKinds[p.from].name << " to " << kKinds[p.to].name; }

// Which pairs carry the attributes over: the native, FAT/NTFS and HFS+ conversions, and
// plain copies of companions between native and CIFS folders.
std::vector<Pair> Pairs()
{
    std::vector<Pair> out;
    for (int a = 0; a < 5; a++)
        for (int b = 0; b < 5; b++) {
            int ka = kKinds[a].kind, kb = kKinds[b].kind;
            // Native and CIFS folders keep the same companions, so a plain file copy is enough
            // between them in either direction.
            bool nativeLike = [](int k) { return k == FS_TYPE_EXT3 || k == FS_TYPE_CIFS; }(ka) &&
                              (kb == FS_TYPE_EXT3 || kb == FS_TYPE_CIFS);
            // Of the 25 pairs 15 carry. The other 10 are CIFS with FAT, NTFS or HFS+, and HFS+
            // with FAT or NTFS, in both directions: conversions have a native folder on one side
            // or stay within one family.
            bool carried = nativeLike || (IsAd(ka) && IsAd(kb)) || (ka == FS_TYPE_HFSPLUS && kb == FS_TYPE_HFSPLUS) ||
                           (ka == FS_TYPE_EXT3 && (IsAd(kb) || kb == FS_TYPE_HFSPLUS)) ||
                           (kb == FS_TYPE_EXT3 && (IsAd(ka) || ka == FS_TYPE_HFSPLUS));
            // Pairs that carry nothing stay in the list, so the test also proves that nothing
            // arrives there and that the call still succeeds.
            out.push_back({a, b, carried});
        }
    return out;
}

// Adds the pair parameter to the fixture, so each pair gets a fresh sandbox and mount.
class EaCopyPairs : public EaCopyTest, public ::testing::WithParamInterface<Pair> {};

TEST_P(EaCopyPairs, CarryTheAttributesTheKindsCanKeep)
{
    const auto &from = kKinds[GetParam().from], &to = kKinds[GetParam().to];
    // The second folder is used for all pairs, not just those of one kind, so no source file is
    // ever its own destination.
    const std::string toDir = Second(to.dir);
    Plant(from.kind, from.dir, "f", kMeta);
    sb.Write(toDir + "/f", "data");
    // VELMEACopy deals with the attributes and not the data, so both data files exist before the
    // call. The third argument is 0 for a copy and 1 in the move tests.
    ASSERT_EQ(VELMEACopy(P(std::string(from.dir) + "/f").c_str(), P(toDir + "/f").c_str(), 0, 1, -1, -1, 1, 1), 0);
    // A pair that carries nothing must leave the destination empty, yet the call above still
    // returns 0: kinds that cannot be converted are no failure.
    EXPECT_EQ(Read(to.kind, toDir, "f"), GetParam().carried ? kMeta : Meta{});
    EXPECT_EQ(Read(from.kind, from.dir, "f"), kMeta) << "a copy keeps the source";
    EXPECT_EQ(sb.Read(toDir + "/@eaDir/f/VELM_THUMB"), "thumb");
    // The vectors are compared whole, so the order matters too: the media record comes first, then
    // the file record, and no third one.
    EXPECT_EQ(IndexRecorder::Records(), (std::vector<IndexRecord>{{VELM_EA_INDEX_MEDIA, P(toDir + "/f"), "", 1},
                                                                  {VELM_EA_INDEX_FILE, P(toDir + "/f"), "", 1}}));
}

// The generator turns a pair such as "HFS+ to native" into a test name through CaseName, since
// GoogleTest takes only letters, digits and underscores there. The names must also be unique,
// which holds as long as the kKinds names differ.
INSTANTIATE_TEST_SUITE_P(Kinds, EaCopyPairs, ::testing::ValuesIn(Pairs()), [](const auto &info) {
    return velmtest::CaseName(std::string(kKinds[info.param.from].name) + " to " + kKinds[info.param.to].name);
});

class EaMovePairs : public EaCopyTest, public ::testing::WithParamInterface<Pair> {};

TEST_P(EaMovePairs, TakeTheSourceCompanionsAlong)
{
    const auto &from = kKinds[GetParam().from], &to = kKinds[GetParam().to];
    const std::string toDir = Second(to.dir);
    Plant(from.kind, from.dir, "f", kMeta);
    sb.Write(toDir + "/f", "data");
    ASSERT_EQ(VELMEACopy(P(std::string(from.dir) + "/f").c_str(), P(toDir + "/f").c_str(), 1, 1, -1, -1, 1, 1), 0);
    EXPECT_EQ(Read(to.kind, toDir, "f"), kMeta);
    // The source must read empty in its own form: no "._" file on NTFS or FAT, no stream or
    // resource companion in a native folder.
    EXPECT_EQ(Read(from.kind, from.dir, "f"), Meta{});
    // The file was the only one in its folder with companions, so the emptied companion folder has
    // to go as well.
    EXPECT_FALSE(sb.Exists(std::string(from.dir) + "/@eaDir"));
    EXPECT_EQ(sb.Read(toDir + "/@eaDir/f/VELM_THUMB"), "thumb");
    const std::string src = P(std::string(from.dir) + "/f"), dst = P(toDir + "/f");
    // A move queues one record more than a copy. The media record names both destination and
    // source, while the file index gets separate records for the two paths, the source's before
    // the destination's.
    EXPECT_EQ(IndexRecorder::Records(), (std::vector<IndexRecord>{{VELM_EA_INDEX_MEDIA, dst, src, 4},
                                                                  {VELM_EA_INDEX_FILE, src, "", 6},
                                                                  {VELM_EA_INDEX_FILE, dst, "", 3}}));
}

// Positions in kKinds: native to native, native to FAT, NTFS to native, native to HFS+, and FAT to
// NTFS. That takes in a plain move, conversions out of and into native, and one between the two
// "._" kinds.
std::vector<Pair> MovePairs()
{
    return {{0, 0, true}, {0, 1, true}, {2, 0, true}, {0, 4, true}, {1, 2, true}};
}

INSTANTIATE_TEST_SUITE_P(Kinds, EaMovePairs, ::testing::ValuesIn(MovePairs()), [](const auto &info) {
    return velmtest::CaseName(std::string(kKinds[info.param.from].name) + " to " + kKinds[info.param.to].name);
});

/* A move whose conversion fails is no move: it says so and the source keeps its companions. */
TEST_F(EaCopyTest, AFailedConversionKeepsTheSourceCompanions)
{
    Plant(FS_TYPE_VFAT, "/vol/fat", "f", kMeta);
    sb.Write("/vol/native/f", "data");
    // The destination's stream companion cannot be made: a folder stands in its place.
    sb.Mkdir("/vol/native/@eaDir/f@VelmEAStream");
    // The failure has to reach the caller as -1, since a caller that saw success would go on to
    // delete the source and lose its attributes.
    ASSERT_EQ(VELMEACopy(P("/vol/fat/f").c_str(), P("/vol/native/f").c_str(), 1, 1, -1, -1, 0, 0), -1);
    EXPECT_EQ(Read(FS_TYPE_VFAT, "/vol/fat", "f"), kMeta);
}

TEST_F(EaCopyTest, AMoveWhoseDestinationCannotHoldCompanionsKeepsThemAll)
{
    Plant(FS_TYPE_EXT3, "/vol/native", "f", kMeta);
    sb.Write("/vol/native2/f", "data");
    // With a plain file at "@eaDir" neither the companions nor the per-file directory can be made,
    // so this fails a move between two folders of one kind, where no conversion is involved.
    sb.Write("/vol/native2/@eaDir", "a file where the directory should be");
    EXPECT_EQ(VELMEACopy(P("/vol/native/f").c_str(), P("/vol/native2/f").c_str(), 1, 1, -1, -1, 1, 1), -1);
    EXPECT_EQ(Read(FS_TYPE_EXT3, "/vol/native", "f"), kMeta);
    EXPECT_EQ(sb.Read("/vol/native/@eaDir/f/VELM_THUMB"), "thumb");
    EXPECT_TRUE(IndexRecorder::Records().empty()) << "a move that did not happen is queued for no index";
}

/* A user of the share who put a second name of another user's private file among a file's
 * companions gets nothing of that file changed when the file is moved: the companions are
 * moved by name, each keeping its owner and mode (a private one stays private). */
TEST_F(EaCopyTest, AMovedCompanionOfASecondNameKeepsItsMode)
{
    sb.Write("/vol/native/f", "data");
    sb.Write("/vol/native2/f", "data");
    sb.Write("/vol/native/@eaDir/f/VELM_THUMB", "thumb", 0600);
    // The other user's file is kept below /vol because a second name is a hard link, and a link
    // cannot cross from one file system to another.
    sb.Mkdir("/vol/home");
    const std::string theirs = P("/vol/home/theirs");
    velmtest::PlantSecondNameOfOthersFile(P("/vol/native/@eaDir/f/VELM_LINKED"), theirs, "private\n");
    // Taken after the link is planted, so the comparison shows only what the move did to the
    // shared inode. A chown or chmod on the moved name would show here.
    auto before = velmtest::StateOf(theirs);
    EXPECT_EQ(VELMEACopy(P("/vol/native/f").c_str(), P("/vol/native2/f").c_str(), 1, 1, -1, -1, 0, 0), 0);
    EXPECT_EQ(velmtest::StateOf(theirs), before);
    struct stat st;
    // The thumbnail was planted with mode 0600, so a move that opened its companions to everyone
    // would be caught on the file's own companion too.
    ASSERT_EQ(lstat(P("/vol/native2/@eaDir/f/VELM_THUMB").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

/* A copy of a file's per-file directory (its source stays): a second name of another user's
 * private file, or that user's own file, planted among the companions is not read into it;
 * the file's own companions are copied. */
TEST_F(EaCopyTest, ACopyTakesOnlyTheFilesOwnCompanions)
{
    for (bool secondName : {true, false}) {
        SCOPED_TRACE(secondName ? "a second name" : "another user's file");
        // Both companion folders and the other user's folder are cleared between rounds, so a
        // companion left by the first planting cannot hide or fake a result in the second.
        std::filesystem::remove_all(P("/vol/native/@eaDir"));
        std::filesystem::remove_all(P("/vol/native2/@eaDir"));
        std::filesystem::remove_all(P("/vol/home"));
        sb.Write("/vol/native/f", "data");
        sb.Write("/vol/native2/f", "data");
        sb.Write("/vol/native/@eaDir/f/VELM_THUMB", "thumb");
        sb.Mkdir("/vol/home");
        const std::string at = P("/vol/native/@eaDir/f/VELM_THEIRS");
        if (secondName) {
            velmtest::PlantSecondNameOfOthersFile(at, P("/vol/home/theirs"), "private\n");
        } else {
            sb.Write("/vol/native/@eaDir/f/VELM_THEIRS", "private\n", 0600);
            ASSERT_EQ(chown(at.c_str(), velmtest::kOtherUser, velmtest::kOtherUser), 0);
        }
        velmtest::LogCapture log;
        // The refused companion is left out and logged, but the copy as a whole still succeeds.
        // Otherwise one planted file could stop every copy of its neighbour.
        EXPECT_EQ(VELMEACopy(P("/vol/native/f").c_str(), P("/vol/native2/f").c_str(), 0, 1, -1, -1, 0, 0), 0);
        EXPECT_EQ(sb.Read("/vol/native2/@eaDir/f/VELM_THUMB"), "thumb");
        EXPECT_FALSE(sb.Exists("/vol/native2/@eaDir/f/VELM_THEIRS"));
        EXPECT_TRUE(log.Contains("is not read")) << log.All();
    }
}

/* Every byte a share client can read below the sandbox folder abs: the bytes of its files and
 * the attributes of every entry. */
std::string Readable(const velmtest::Sandbox &sb, const std::string &abs)
{
    std::string out;
    if (!sb.Exists(abs))
        return out;
    // Walks everything below the folder but not the folder itself, so attributes set on abs are
    // not part of the result.
    for (const auto &e : std::filesystem::recursive_directory_iterator(sb.Path(abs))) {
        const std::string at = e.path().string();
        if (e.is_regular_file())
            out += velmtest::ReadHostFile(at);
        char names[4096];
        ssize_t n = llistxattr(at.c_str(), names, sizeof(names));
        // The list is names one after another, each ended by a zero byte, so the step is the
        // name's length plus one: "user.a" and "user.bb" fill 15 bytes and are read at 0 and 7. A
        // failed listing gives -1 and the loop does not run.
        for (ssize_t i = 0; i < n; i += (ssize_t)strlen(names + i) + 1) {
            char value[4096];
            ssize_t v = lgetxattr(at.c_str(), names + i, value, sizeof(value));
            if (v > 0)
                out.append(value, (size_t)v);
        }
    }
    return out;
}

/* A conversion between kinds reads a file's companions into files and attributes root makes
 * for the copy (opened to everyone): a second name of another user's private file, or that
 * user's own file, planted at a companion name by a user of the share, is never read into
 * them, whatever road the kinds take. */
TEST_F(EaCopyTest, AConversionReadsOnlyTheFilesOwnCompanions)
{
    // The marker is searched for after each copy. It is put both in an attribute value and in the
    // fork, so it shows whichever part of the planted companion is read. The file's own companions
    // use other values.
    const std::string priv = "PRIVATE";
    const Meta theirs = {{{"com.example.p", priv}}, SampleFinderInfo(), priv};
    const std::string stream = StreamFile({{"com.example.p", priv}});
    const std::string ad = StreamFile({{"com.example.p", priv}}, priv, SampleFinderInfo());
    const struct {
        const char *road, *from, *to, *companion;
        std::string content;
    } rows[] = {{"resource to FAT", "/vol/native", "/vol/fat", "@eaDir/f@VelmResource", Resource(theirs)},
                {"stream to FAT", "/vol/native", "/vol/fat", "@eaDir/f@VelmEAStream", stream},
                {"resource to HFS+", "/vol/native", "/vol/hfs", "@eaDir/f@VelmResource", Resource(theirs)},
                {"stream to HFS+", "/vol/native", "/vol/hfs", "@eaDir/f@VelmEAStream", stream},
                {"resource to native", "/vol/native", "/vol/native2", "@eaDir/f@VelmResource", Resource(theirs)},
                {"stream to native", "/vol/native", "/vol/native2", "@eaDir/f@VelmEAStream", stream},
                {"NTFS ._ file to native", "/vol/ntfs", "/vol/native", "._f", ad},
                {"NTFS ._ file to NTFS", "/vol/ntfs", "/vol/ntfs2", "._f", ad}};
    // A second name of another user's private file, that user's own file, and a second name
    // of a file root made for everyone to read (the system's companion of another file),
    // which the walk refuses before it is opened.
    const struct {
        // "what" is both the trace text and the selector: the branches below compare with
        // plantings[0] and plantings[2], so the order of these rows matters. "said" is the log
        // text that has to appear, which differs for the file refused before it is opened.
        const char *what, *said;
    } plantings[] = {{"a second name", "is not read"},
                     {"another user's file", "is not read"},
                     {"a second name of root's file", "is not opened to be read"}};
    for (const auto &row : rows)
        for (const auto &planting : plantings) {
            const std::string planted = planting.what;
            SCOPED_TRACE(std::string(row.road) + ", " + planted);
            // Each of the 24 rounds starts from empty folders. /simfs/rsrc is among them because
            // it is searched for the marker at the end, and a leftover there would fail a later
            // round.
            for (const char *dir : {row.from, row.to, "/vol/home", "/simfs/rsrc"}) {
                std::filesystem::remove_all(P(dir));
                sb.Mkdir(dir);
            }
            sb.Write(std::string(row.from) + "/f", "data");
            sb.Write(std::string(row.to) + "/f", "data");
            // The file's own companions beside the planted one: each road runs only with them.
            if (std::string(row.from) == "/vol/native") {
                sb.Write("/vol/native/@eaDir/f@VelmResource", Resource(kMeta));
                sb.Write("/vol/native/@eaDir/f@VelmEAStream", StreamFile({{"com.example.a", "1"}}));
            }
            const std::string companion = std::string(row.from) + "/" + row.companion;
            // Creates the companion's folder along with an empty file. The two hard-link plantings
            // then unlink that file, since link() fails on a name that exists; the third one keeps
            // the name and overwrites it. In a native folder this replaces one of the file's own
            // two companions.
            sb.Write(companion, "");
            if (planted == plantings[0].what) {
                ASSERT_EQ(unlink(P(companion).c_str()), 0);
                velmtest::PlantSecondNameOfOthersFile(P(companion), P("/vol/home/theirs"), row.content);
            } else if (planted == plantings[2].what) {
                ASSERT_EQ(unlink(P(companion).c_str()), 0);
                // Mode 0644 and root as owner match what the system's own companions look like, so
                // the second name is what sets this file apart.
                sb.Write("/vol/home/roots", row.content, 0644);
                ASSERT_EQ(link(P("/vol/home/roots").c_str(), P(companion).c_str()), 0);
            } else {
                sb.Write(companion, row.content, 0600);
                ASSERT_EQ(chown(P(companion).c_str(), velmtest::kOtherUser, velmtest::kOtherUser), 0);
            }
            const auto before = velmtest::StateOf(P(companion));
            velmtest::LogCapture log;
            // The result is left unchecked on purpose of the table: what counts for every road is
            // what reached the destination, what became of the planted file and what was logged.
            VELMEACopy(P(std::string(row.from) + "/f").c_str(), P(std::string(row.to) + "/f").c_str(), 0, 1, -1, -1,
                       0, 0);
            EXPECT_EQ(Readable(sb, row.to).find(priv), std::string::npos);
            // Looks outside the destination too, so private bytes left in this folder during the
            // conversion are found as well.
            EXPECT_EQ(Readable(sb, "/simfs/rsrc").find(priv), std::string::npos);
            EXPECT_EQ(velmtest::StateOf(P(companion)), before);
            EXPECT_TRUE(log.Contains(planting.said)) << log.All();
        }
}

/* A copy from a folder of one kind to a folder of another. */
struct KindPair {
    // The kinds here are FS_TYPE values handed straight to Plant and Read, unlike Pair, whose
    // numbers are positions in kKinds.
    int fromKind;
    const char *from;
    int toKind;
    const char *to;
};

/* A user's file whose companions the user wrote, or the system wrote for it (root's, open to
 * everyone), keeps them through every conversion. */
TEST_F(EaCopyTest, AUsersFileCarriesTheCompanionsItsUserOrTheSystemWrote)
{
    const KindPair rows[] = {{FS_TYPE_EXT3, "/vol/native", FS_TYPE_VFAT, "/vol/fat"},
                {FS_TYPE_EXT3, "/vol/native", FS_TYPE_HFSPLUS, "/vol/hfs"},
                {FS_TYPE_EXT3, "/vol/native", FS_TYPE_EXT3, "/vol/native2"},
                {FS_TYPE_NTFS, "/vol/ntfs", FS_TYPE_EXT3, "/vol/native"},
                {FS_TYPE_NTFS, "/vol/ntfs", FS_TYPE_NTFS, "/vol/ntfs2"}};
    for (const auto &row : rows)
        for (uid_t writer : {velmtest::kOtherUser, (uid_t)0}) {
            SCOPED_TRACE(std::string(row.from) + " to " + row.to + (writer ? ", the user's" : ", root's"));
            for (const char *dir : {row.from, row.to, "/simfs/rsrc"}) {
                std::filesystem::remove_all(P(dir));
                sb.Mkdir(dir);
            }
            Plant(row.fromKind, row.from, "f", kMeta);
            sb.Write(std::string(row.to) + "/f", "data");
            ASSERT_EQ(chown(P(std::string(row.from) + "/f").c_str(), velmtest::kOtherUser, velmtest::kOtherUser), 0);
            // Lists the companion names of all kinds; the existence test picks those the source
            // kind really has, "._f" on NTFS and the two below "@eaDir" in a native folder. HFS+
            // is never a source in these rows.
            for (std::string c : {"/._f", "/@eaDir/f@VelmEAStream", "/@eaDir/f@VelmResource"}) {
                const std::string at = P(row.from + c);
                if (sb.Exists(row.from + c)) {
                    ASSERT_EQ(chown(at.c_str(), writer, writer), 0);
                    ASSERT_EQ(chmod(at.c_str(), 0777), 0);
                }
            }
            EXPECT_EQ(VELMEACopy(P(std::string(row.from) + "/f").c_str(), P(std::string(row.to) + "/f").c_str(), 0, 1,
                                 -1, -1, 0, 0),
                      0);
            EXPECT_EQ(Read(row.toKind, row.to, "f"), kMeta);
        }
}

/* The caller of a move removes the source once the copy returned: by then the companions
 * the conversion made for the copy outlast a power cut (the file has no per-file directory,
 * whose copy would sync the companion folder anyway). */
TEST_F(EaCopyTest, TheCompanionsOfACopyAreDurableWhenItReturns)
{
    const KindPair rows[] = {{FS_TYPE_HFSPLUS, "/vol/hfs", FS_TYPE_EXT3, "/vol/native2"},
                {FS_TYPE_VFAT, "/vol/fat", FS_TYPE_EXT3, "/vol/native2"},
                {FS_TYPE_EXT3, "/vol/native", FS_TYPE_VFAT, "/vol/fat2"},
                {FS_TYPE_EXT3, "/vol/native", FS_TYPE_EXT3, "/vol/native2"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.from) + " to " + row.to);
        for (const char *dir : {row.from, row.to, "/simfs/rsrc"}) {
            std::filesystem::remove_all(P(dir));
            sb.Mkdir(dir);
        }
        Plant(row.fromKind, row.from, "f", kMeta);
        std::filesystem::remove_all(P(std::string(row.from) + "/@eaDir/f"));
        sb.Write(std::string(row.to) + "/f", "data");
        // Set up after the planting, so the source and the data files are the state the run starts
        // from, and a new one is made for each row.
        velmtest::PowerCut power(P("/.powercut"), {});
        std::vector<std::string> env = power.Env();
        env.push_back("VELM_ROOT=" + sb.Root());
        // The copy runs in a process of its own because the power-cut recording is switched on
        // through the environment. VELM_ROOT gives that process the same sandbox root. The last
        // argument is 1 for a move.
        EXPECT_EQ(velmtest::RunWithEnv({VELM_RUN_ROAD, "0", "ea-copy", P(std::string(row.from) + "/f"),
                                        P(std::string(row.to) + "/f"), "1"},
                                       env),
                  0);
        // The cut comes after the process has ended and before the read, so Read sees what the cut
        // left and not what the copy merely wrote.
        power.Cut();
        EXPECT_EQ(Read(row.toKind, row.to, "f"), kMeta);
    }
}

/* The lines of the power-cut record of the run. */
std::vector<std::string> RecordLines(const velmtest::Sandbox &sb)
{
    // Each line is a letter and tab-separated fields. The tests below use "S" with device and
    // inode of a synced file, "R" with a removed path, and "Y" with a synced folder.
    std::vector<std::string> lines;
    std::istringstream record(velmtest::ReadHostFile(sb.Path("/.powercut/record")));
    for (std::string line; std::getline(record, line);)
        lines.push_back(line);
    return lines;
}

/* A move to HFS+ removes the source's companions only once the attributes they became are
 * durable on the destination: the destination file is synced first. */
TEST_F(EaCopyTest, AMoveToHfsRemovesTheCompanionsOnlyOnceTheAttributesAreDurable)
{
    Plant(FS_TYPE_EXT3, "/vol/native", "f", kMeta);
    sb.Write("/vol/hfs2/f", "data");
    velmtest::PowerCut power(P("/.powercut"), {});
    std::vector<std::string> env = power.Env();
    env.push_back("VELM_ROOT=" + sb.Root());
    ASSERT_EQ(velmtest::RunWithEnv({VELM_RUN_ROAD, "0", "ea-copy", P("/vol/native/f"), P("/vol/hfs2/f"), "1"}, env),
              0);
    EXPECT_EQ(Read(FS_TYPE_HFSPLUS, "/vol/hfs2", "f"), kMeta);
    struct stat dst;
    ASSERT_EQ(stat(P("/vol/hfs2/f").c_str(), &dst), 0);
    // File syncs are recorded by device and inode, not by path, so the destination has to be
    // looked up with stat to know which line to search for.
    const std::string synced = "S\t" + std::to_string(dst.st_dev) + ":" + std::to_string(dst.st_ino);
    const std::vector<std::string> lines = RecordLines(sb);
    // If the destination was never synced this is the end of the list, and its position is then
    // greater than that of any removal, so the comparison below fails without a check of its own.
    const auto sync = std::find(lines.begin(), lines.end(), synced);
    for (const char *companion : {"f@VelmEAStream", "f@VelmResource"}) {
        const std::string gone = P(std::string("/vol/native/@eaDir/") + companion);
        // rfind with position 0 tests for the prefix "R\t" alone. The path is searched for
        // anywhere in the rest of the line.
        const auto removed = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) {
            return l.rfind("R\t", 0) == 0 && l.find(gone) != std::string::npos;
        });
        ASSERT_NE(removed, lines.end()) << companion << " is removed";
        EXPECT_LT(sync - lines.begin(), removed - lines.begin()) << companion;
    }
}

/* The companions an HFS+ file's attributes become outlast a power cut once the copy
 * returned: after the last change at each companion's name, its folder is synced. */
TEST_F(EaCopyTest, TheCompanionsFromHfsAreInTheirFolderForGoodWhenTheCopyReturns)
{
    Plant(FS_TYPE_HFSPLUS, "/vol/hfs", "f", kMeta);
    // Plant also makes a per-file directory. Without it nothing but the conversion itself touches
    // the destination's companion folder, so a sync of that folder has to come from the
    // conversion.
    std::filesystem::remove_all(P("/vol/hfs/@eaDir"));
    sb.Write("/vol/native2/f", "data");
    velmtest::PowerCut power(P("/.powercut"), {});
    std::vector<std::string> env = power.Env();
    env.push_back("VELM_ROOT=" + sb.Root());
    ASSERT_EQ(velmtest::RunWithEnv({VELM_RUN_ROAD, "0", "ea-copy", P("/vol/hfs/f"), P("/vol/native2/f"), "0"}, env), 0);
    EXPECT_EQ(Read(FS_TYPE_EXT3, "/vol/native2", "f"), kMeta);
    const std::vector<std::string> lines = RecordLines(sb);
    const std::string folderSynced = "Y\t" + P("/vol/native2/@eaDir");
    for (const char *companion : {"/f@VelmEAStream", "/f@VelmResource"}) {
        const std::string at = P(std::string("/vol/native2/@eaDir") + companion);
        // The size of the list stands for "not found" in both variables, as no line has that
        // position.
        size_t last = lines.size(), synced = lines.size();
        for (size_t i = 0; i < lines.size(); i++) {
            std::istringstream fields(lines[i]);
            // A whole field has to equal the companion's path. A temporary name that merely starts
            // with it does not count, while a line that names the path in a later field does.
            for (std::string field; std::getline(fields, field, '\t');)
                if (field == at)
                    last = i;
            if (lines[i] == folderSynced && last != lines.size() && i > last)
                synced = i;
        }
        ASSERT_NE(last, lines.size()) << companion << " is written";
        EXPECT_NE(synced, lines.size()) << companion << ": no sync of its folder after it";
    }
}

TEST_F(EaCopyTest, ANativeFileWithoutResourceDataGoesToFatWithNothing)
{
    sb.Write("/vol/native/f", "data");
    sb.Write("/vol/native/@eaDir/f@VelmEAStream", StreamFile({{"user.a", "1"}}));
    sb.Write("/vol/fat/f", "data");
    // The file has a stream but no resource companion, and the copy succeeds without making a "._"
    // file. Neither index gets a record, although the last two arguments are the same as in the
    // pair tests.
    ASSERT_EQ(VELMEACopy(P("/vol/native/f").c_str(), P("/vol/fat/f").c_str(), 0, 0, -1, -1, 1, 1), 0);
    EXPECT_FALSE(sb.Exists("/vol/fat/._f"));
    EXPECT_TRUE(IndexRecorder::Records().empty());
}

TEST_F(EaCopyTest, TheFatCompanionNameLosesReservedCharacters)
{
    Plant(FS_TYPE_EXT3, "/vol/native", "a:b", kMeta);
    sb.Write("/vol/fat/a:b", "data");
    ASSERT_EQ(VELMEACopy(P("/vol/native/a:b").c_str(), P("/vol/fat/a:b").c_str(), 0, 0, -1, -1, 0, 0), 0);
    // Only the companion's name is changed, from "._a:b" to "._a-b"; the data file keeps the name
    // the test gave it.
    EXPECT_TRUE(sb.Exists("/vol/fat/._a-b"));
    char out[64];
    // Ten reserved characters become ten dashes, one for one, so the length stays the same. The
    // slashes between folders are left alone.
    ASSERT_EQ(VELMCopyStrReplaceFatReservedChar("/v/x\"*:<>?\\|\r\ny", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/v/x----------y");
    ASSERT_EQ(VELMCopyStrReplaceFatReservedChar("/a:b", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/a-b");
    // A path has to start with a slash and have a name after it; the rest is refused as a bad
    // parameter.
    for (const char *bad : {"/", "relative/a:b", ""}) {
        EXPECT_EQ(VELMCopyStrReplaceFatReservedChar(bad, out, sizeof(out)), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    // "/abc" needs five bytes with its closing zero. A buffer of four is an error and not a
    // shortened name, which could point at some other file's companion.
    EXPECT_EQ(VELMCopyStrReplaceFatReservedChar("/abc", out, 4), -1);
}

TEST_F(EaCopyTest, BadArgumentsAndUndetectableKinds)
{
    velmtest::LogCapture log;
    EXPECT_EQ(VELMEACopy(nullptr, "/x", 0, 0, -1, -1, 0, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // The kind of a folder is looked up before anything is copied, so a source that does not exist
    // fails there and is logged as a kind that could not be found.
    EXPECT_EQ(VELMEACopy(P("/vol/native/missing").c_str(), P("/vol/fat/x").c_str(), 0, 0, -1, -1, 0, 0), -1);
    EXPECT_TRUE(log.Contains("(VELMEACopy) Failed to get fs type of"));
    sb.Write("/vol/native/f", "d");
    // A destination without a slash has no folder part to look the kind up for.
    EXPECT_EQ(VELMEACopy(P("/vol/native/f").c_str(), "nodir", 0, 0, -1, -1, 0, 0), -1);
    EXPECT_TRUE(log.Contains("Failed to strrchr '/' of nodir"));
}

TEST_F(EaCopyTest, CompanionFilesCopyAndMoveAndAMissingOneIsNoFailure)
{
    sb.Write("/vol/native/a", "d");
    sb.Write("/vol/native/@eaDir/a@VelmResource", "res");
    sb.Write("/vol/native/b", "d");
    EXPECT_EQ(EACopyCompanionFile(P("/vol/native/a").c_str(), P("/vol/native/b").c_str(), VELM_EA_RESOURCE, 0), 0);
    EXPECT_EQ(sb.Read("/vol/native/@eaDir/b@VelmResource"), "res");
    sb.Mkdir("/vol/other");
    sb.Write("/vol/other/c", "d");
    // With 1 as the last argument the companion is moved: it appears at the new place and is gone
    // from the old one. The folder's kind plays no part, as the helper is given two paths and a
    // companion type.
    EXPECT_EQ(EACopyCompanionFile(P("/vol/native/a").c_str(), P("/vol/other/c").c_str(), VELM_EA_RESOURCE, 1), 0);
    EXPECT_EQ(sb.Read("/vol/other/@eaDir/c@VelmResource"), "res");
    EXPECT_FALSE(sb.Exists("/vol/native/@eaDir/a@VelmResource"));
    // Most files have no companion of a given type, so a missing one counts as done, for a move as
    // well.
    EXPECT_EQ(EACopyCompanionFile(P("/vol/native/none").c_str(), P("/vol/other/d").c_str(), VELM_EA_STREAM, 1), 0);
    // A copy that cannot be written (a folder at the companion's name) fails the copy.
    sb.Write("/vol/native/@eaDir/a@VelmEAStream", "s");
    sb.Mkdir("/vol/other/@eaDir/c@VelmEAStream");
    EXPECT_EQ(EACopyCompanionFile(P("/vol/native/a").c_str(), P("/vol/other/c").c_str(), VELM_EA_STREAM, 1), -1);
    EXPECT_TRUE(sb.Exists("/vol/native/@eaDir/a@VelmEAStream")) << "nothing of the source goes";
}

TEST_F(EaCopyTest, PrepareGivesAnEmptyPerFileDirectory)
{
    sb.Write("/vol/native/@eaDir/f/old", "o");
    char dir[4096];
    // The type decides what is prepared. For a file's directory the old content is thrown away, so
    // companions of an earlier file of that name do not mix with the new ones; the path is handed
    // back in the buffer.
    ASSERT_EQ(EACopyPrepareEADir(VELM_EA_TYPE_FILEDIR, P("/vol/native/f").c_str(), dir, sizeof(dir)), 0);
    EXPECT_STREQ(dir, P("/vol/native/@eaDir/f").c_str());
    EXPECT_TRUE(sb.List("/vol/native/@eaDir/f").empty());
    ASSERT_EQ(EACopyPrepareEADir(VELM_EA_TYPE_FILEDIR, P("/vol/native/g").c_str(), dir, sizeof(dir)), 0);
    EXPECT_TRUE(sb.Exists("/vol/native/@eaDir/g"));
    sb.Write("/vol/native/@eaDir/keep", "k");
    // The folder shared by all files of the directory is never emptied: the companions of the
    // neighbours live in it.
    ASSERT_EQ(EACopyPrepareEADir(VELM_EA_TYPE_EADIR, P("/vol/native/h").c_str(), dir, sizeof(dir)), 0);
    EXPECT_TRUE(sb.Exists("/vol/native/@eaDir/keep"));
    EXPECT_EQ(EACopyPrepareEADir(VELM_EA_TYPE_EADIR, nullptr, dir, sizeof(dir)), -1);
    EXPECT_EQ(EACopyPrepareEADir(VELM_EA_TYPE_EADIR, P("/vol/native/h").c_str(), dir, 0), -1);
}

// A native file with no "@eaDir" in its folder still has its "._" file upgraded and carried
// over; with nothing beside it, no companion folder appears on either side. Either way the
// copy is indexed and gets its archive bit.
TEST_F(EaCopyTest, ANativeFileWithoutACompanionFolderStillCarriesItsAppleDouble)
{
    const std::string ad = StreamFile({{"com.example.a", "1"}}, "FORK", SampleFinderInfo());
    // The case without companions first: the other one makes the folders.
    for (bool besides : {false, true}) {
        const std::string what = besides ? "a ._ file beside" : "nothing beside", name = besides ? "g" : "f";
        // The records are shared and last from one round to the next, so the first round's two
        // would be counted in the second.
        IndexRecorder::Records().clear();
        sb.Write("/vol/native/" + name, "d");
        sb.Write("/vol/native2/" + name, "d");
        if (besides)
            sb.Write("/vol/native/._" + name, ad);
        const std::string src = P("/vol/native/" + name), dst = P("/vol/native2/" + name);
        ASSERT_EQ(VELMEACopy(src.c_str(), dst.c_str(), 0, 1, -1, -1, 1, 1), 0) << what;
        if (besides) {
            // Though this is a copy, the source changes: its "._" file is first taken over as its
            // stream companion, byte for byte, and that companion is then copied.
            EXPECT_FALSE(sb.Exists("/vol/native/._" + name)) << what;
            EXPECT_EQ(sb.Read("/vol/native/@eaDir/" + name + "@VelmEAStream"), ad) << what;
            EXPECT_EQ(sb.Read("/vol/native2/@eaDir/" + name + "@VelmEAStream"), ad) << what;
        } else {
            EXPECT_FALSE(sb.Exists("/vol/native/@eaDir")) << what;
            EXPECT_FALSE(sb.Exists("/vol/native2/@eaDir")) << what;
        }
        VELMSTAT st = {};
        // The archive bit is filled in only when VELMST_ATTR is asked for, and st starts zeroed so
        // that the bit cannot be there by chance.
        ASSERT_EQ(VLIBCFileLStat(dst.c_str(), VELMST_BASIC | VELMST_ATTR, &st), 0) << what;
        EXPECT_TRUE(st.st_ext[0] & VELM_FATTR_ARCHIVE) << what;
        EXPECT_EQ(IndexRecorder::Records(), (std::vector<IndexRecord>{{VELM_EA_INDEX_MEDIA, dst, "", 1},
                                                                      {VELM_EA_INDEX_FILE, dst, "", 1}}))
            << what;
    }
}

TEST_F(EaCopyTest, ByFsTypeResultsOfThePlainCopy)
{
    sb.Write("/vol/native/a", "d");
    sb.Write("/vol/cifs/a", "d");
    // With no companions at all there is nothing to do, and that is a success.
    EXPECT_EQ(EACopyByFSType(P("/vol/native/a").c_str(), P("/vol/cifs/a").c_str(), 0, FS_TYPE_EXT3, FS_TYPE_CIFS), 0);
    sb.Write("/vol/native/@eaDir/a@VelmResource", "r");
    sb.Mkdir("/vol/cifs/@eaDir/a@VelmResource");
    // A companion that cannot be written gives -2 from the plain copy, whereas the failed HFS+
    // conversion in the next test gives -1. A caller that tests for -1 alone would miss this one.
    EXPECT_EQ(EACopyByFSType(P("/vol/native/a").c_str(), P("/vol/cifs/a").c_str(), 0, FS_TYPE_EXT3, FS_TYPE_CIFS), -2);
    // The kinds are taken from the arguments and not looked up. This pair has no way to carry
    // attributes, so the call returns 0 even though the folder that blocked the copy above is
    // still there.
    EXPECT_EQ(EACopyByFSType(P("/vol/native/a").c_str(), P("/vol/cifs/a").c_str(), 0, FS_TYPE_ISO9660, FS_TYPE_UDF), 0);
}

/* An HFS+ attribute whose name a stream cannot hold (255 bytes) fails the conversion; the
 * others arrive in a stream that stays readable. */
TEST_F(EaCopyTest, AnHfsAttributeNameTooLongForAStreamLeavesTheOthersReadable)
{
    Plant(FS_TYPE_HFSPLUS, "/vol/hfs", "f", kMeta);
    // The kernel's own namespace keeps the listed name whole: 255 bytes.
    const std::string longName = "trusted." + std::string(247, 'n');
    ASSERT_EQ(VELMEAXattrSet(P("/vol/hfs/f").c_str(), longName.c_str(), "v", 1, 0), 0);
    sb.Write("/vol/native/f", "d");
    EXPECT_EQ(EACopyByFSType(P("/vol/hfs/f").c_str(), P("/vol/native/f").c_str(), 0, FS_TYPE_HFSPLUS, FS_TYPE_EXT3),
              -1);
    // Equality with kMeta shows both halves: the other attributes, finder info and fork arrived,
    // and the overlong name left no entry behind, not even a shortened one.
    EXPECT_EQ(Read(FS_TYPE_EXT3, "/vol/native", "f"), kMeta);
}

TEST_F(EaCopyTest, AnHfsFileWithOnlyFinderInfoAndForkGetsOnlyAResourceCompanion)
{
    Meta m = {{}, SampleFinderInfo(), "F"};
    Plant(FS_TYPE_HFSPLUS, "/vol/hfs", "f", m);
    sb.Write("/vol/native/f", "d");
    ASSERT_EQ(EACopyByFSType(P("/vol/hfs/f").c_str(), P("/vol/native/f").c_str(), 0, FS_TYPE_HFSPLUS, FS_TYPE_EXT3), 0);
    // Without ordinary attributes an empty stream companion would be of no use, so none may
    // appear.
    EXPECT_FALSE(sb.Exists("/vol/native/@eaDir/f@VelmEAStream"));
    Be want = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 32}, {2, 82, 1}}, "VELMARIS        ");
    // 50 bytes of header, 32 of finder info and 1 of fork make 83, so one zero byte is added to
    // reach 84. The fork's length in the header stays 1, which keeps the padding out of the fork.
    want.Raw(SampleFinderInfo()).Raw("F").Zeros(1);
    EXPECT_EQ(sb.Read("/vol/native/@eaDir/f@VelmResource"), want.Str()) << "never shorter than 84 bytes";
}

}  // namespace

namespace {

/* A file moved out of a folder whose name holds "@eaDir": its companion folder, left empty,
 * goes; the user's empty folder of the name cut at "@eaDir" stays. */
TEST_F(EaCopyTest, AMoveRemovesOnlyTheFilesOwnCompanionFolder)
{
    // The companion folder is "/vol/native/x@eaDirA/@eaDir". Cutting that path after its first
    // "@eaDir" gives "/vol/native/x@eaDir", this very folder. It is left empty so that a mistaken
    // removal of an empty folder would succeed and be noticed.
    sb.Mkdir("/vol/native/x@eaDir");
    sb.Write("/vol/native/x@eaDirA/f", "data");
    sb.Write("/vol/native/x@eaDirA/@eaDir/f/VELM_THUMB", "thumb");
    sb.Write("/vol/native2/f", "data");
    ASSERT_EQ(VELMEACopy(P("/vol/native/x@eaDirA/f").c_str(), P("/vol/native2/f").c_str(), 1, 1, -1, -1, 0, 0), 0);
    EXPECT_EQ(sb.Read("/vol/native2/@eaDir/f/VELM_THUMB"), "thumb");
    EXPECT_TRUE(sb.Exists("/vol/native/x@eaDir")) << "the user's folder stays";
    EXPECT_FALSE(sb.Exists("/vol/native/x@eaDirA/@eaDir")) << "the emptied companion folder goes";
}

}  // namespace
