// The stored value format, damaged values, and the look-ups: by name, by path, the
// share kinds of the enumeration, share and volume paths, recycle bins, the lock.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "case_name.hpp"
#include "files_fork.hpp"
#include "sandbox.hpp"
#include "share_fixture.hpp"
#include "vlib/error.h"

using velmtest::DbHolder;
using velmtest::ShareHolder;
using velmtest::ShareTemplate;

namespace {

// Reads a stored 32-bit word in the host's byte order. memcpy is used because the string's bytes
// need not be aligned for uint32_t. The caller must keep off + 4 within the value, as nothing here
// checks it.
uint32_t Word(const std::string &v, size_t off)
{
    uint32_t w;
    memcpy(&w, v.data() + off, 4);
    return w;
}

void SetWord(std::string &v, size_t off, uint32_t w)
{
    memcpy(v.data() + off, &w, 4);
}

// Packs a template and returns the value as bytes. The call gives no length, so it is read from
// the word at offset 44, the size of the whole value; this keeps the NULs inside. An empty string
// means that packing failed.
std::string Packed(const VELMSHARE &t)
{
    void *p = VELMShareDBPack(&t);
    if (!p)
        return std::string();
    uint32_t cb;
    memcpy(&cb, (char *)p + 44, 4);
    std::string v((char *)p, cb);
    free(p);
    return v;
}

// A value is a leading word of 4 bytes, then a block made of a 52-byte head and the strings.
// Offsets count from the block's start, so a string at offset n lies at byte 4 + n of the value:
// the path's 52 is byte 56, the comment's 57 is byte 61, the name's 60 is byte 64.
TEST(SharePack, WordsAtTheirOffsetsAndStringsFromTheEnd)
{
    VELMSHARE t = ShareTemplate("ab", "/v/p");
    t.szComment = const_cast<char *>("cc");
    t.fType = 4;
    t.browseable = 0;
    t.ftpFlags = 6;
    t.status = 0x243;
    t.lenEncKey = 16;
    const std::string v = Packed(t);
    /* 4 + 52 + "ab" 3 + "cc" 3 + "/v/p" 5 */
    ASSERT_EQ(67u, v.size());
    EXPECT_EQ(0u, Word(v, 0));
    EXPECT_EQ(60u, Word(v, 4));   /* name: the block's last 3 bytes of 63 */
    EXPECT_EQ(57u, Word(v, 8));   /* comment */
    EXPECT_EQ(52u, Word(v, 12));  /* path */
    // Empty strings take no room of their own: the three lists point at the block's last byte, 63
    // - 1 = 62, which is the NUL that ends the name.
    for (size_t off : {16u, 20u, 24u})
        EXPECT_EQ(62u, Word(v, off)) << off;
    EXPECT_EQ(4u, Word(v, 28));
    EXPECT_EQ(0u, Word(v, 32));
    EXPECT_EQ(6u, Word(v, 36));
    EXPECT_EQ(0x243u, Word(v, 40));
    EXPECT_EQ(67u, Word(v, 44));
    EXPECT_EQ(63u, Word(v, 48));
    EXPECT_EQ(16u, Word(v, 52));
    EXPECT_EQ(std::string("/v/p\0cc\0ab\0", 11), v.substr(56));

    ShareHolder s;
    ASSERT_EQ(0, VELMShareDBUnPack(v.data(), v.size(), &s.p));
    EXPECT_STREQ("ab", s.p->szName);
    EXPECT_STREQ("cc", s.p->szComment);
    EXPECT_STREQ("/v/p", s.p->szPath);
    EXPECT_STREQ("", s.p->szDenyList);
    EXPECT_EQ(0x243u, s.p->status);
    EXPECT_EQ(16, s.p->lenEncKey);
    EXPECT_EQ((int)(sizeof(VELMSHARE) + 11), s.p->cbUsed);
    EXPECT_GE(s.p->cbAlloc, s.p->cbUsed);
    EXPECT_EQ(nullptr, VELMShareDBPack(nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
}

struct Damage {
    const char *what;
    void (*spoil)(std::string &);
};

void PrintTo(const Damage &d, std::ostream *os)
{
    *os << d.what;
}

class ShareUnpackDamaged : public ::testing::TestWithParam<Damage> {};

// The undamaged value is 4 + 52 + 5 + 8 + 14 = 83 bytes with a block of 79. Each case changes it
// in one place.
TEST_P(ShareUnpackDamaged, IsRefusedWithoutReadingOutside)
{
    VELMSHARE t = ShareTemplate("name", "/volume1/name");
    t.szComment = const_cast<char *>("comment");
    std::string v = Packed(t);
    GetParam().spoil(v);
    ShareHolder s;
    // The error code outlives the call that set it, so it is cleared first; otherwise a code left
    // by an earlier call could pass the check.
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMShareDBUnPack(v.data(), v.size(), &s.p));
    EXPECT_EQ(VLIB_ERR_MALFORMED, VLIBCErrGet());
}

// The offsets are tested at their edges: a read list at 79 lies one past the block's last byte 78,
// a comment at 8 falls inside the 52-byte head, and a name at 78 is in range but reads as the
// final NUL alone. A block size of 87 no longer agrees with the value's size, and 0xFFFFFFFF is -1
// as a signed access type.
const Damage kDamages[] = {
    {"cut short", [](std::string &v) { v.resize(30); }},
    {"one byte cut", [](std::string &v) { v.pop_back(); }},
    {"a byte more", [](std::string &v) { v += '\0'; }},
    {"value size word", [](std::string &v) { SetWord(v, 44, 4096); }},
    {"block size word", [](std::string &v) { SetWord(v, 48, Word(v, 48) + 8); }},
    {"name offset beyond", [](std::string &v) { SetWord(v, 4, 100000); }},
    {"comment offset into the head", [](std::string &v) { SetWord(v, 8, 8); }},
    {"read list offset beyond", [](std::string &v) { SetWord(v, 24, Word(v, 48)); }},
    {"no final NUL", [](std::string &v) { v.back() = 'x'; }},
    {"empty name", [](std::string &v) { SetWord(v, 4, Word(v, 48) - 1); }},
    {"negative access type", [](std::string &v) { SetWord(v, 28, 0xFFFFFFFFu); }},
};

INSTANTIATE_TEST_SUITE_P(Values, ShareUnpackDamaged, ::testing::ValuesIn(kDamages),
                         [](const auto &info) { return velmtest::CaseName(info.param.what); });

class ShareLookup : public velmtest::Shares {
protected:
    // The shares are chosen to overlap: docs lies inside data, data2 begins with the text of data,
    // and usbfolder lies inside the folder of usbshare1. The counts and lists in the tests below
    // depend on this set.
    ShareLookup()
    {
        Conf("[global]\n\tworkgroup=WG\n"
             "[data]\n\tpath=/volume1/data\n"
             "[docs]\n\tpath=/volume1/data/docs\n"
             "[data2]\n\tpath=/volume1/data2\n"
             "[usbshare1]\n\tpath=/volumeUSB1/usbshare\n"
             "[usbfolder]\n\tpath=/volumeUSB1/usbshare/folder\n"
             "[satashare1]\n\tpath=/volumeSATA1/satashare\n"
             "[locked]\n\tpath=/volume1/locked\n\tencryption=show\n"
             "[mounted]\n\tpath=/volume1/mounted\n\tencryption=yes\n"
             "[homes]\n\tpath=/volume1/homes\n");
    }
};

// The mask's bits add up: 519 is 0x207, the kinds 0x001, 0x002, 0x004 and 0x200, which leaves out
// locked; 775 is 0x307 and adds 0x100, so all nine come back. usbfolder, a folder inside a USB
// volume, counts as 0x001 like the internal shares.
TEST_F(ShareLookup, EnumerationListsTheKindsOfTheMask)
{
    using V = std::vector<std::string>;
    EXPECT_EQ((V{"data", "data2", "docs", "homes", "usbfolder"}), Enum(0x001));
    EXPECT_EQ((V{"usbshare1"}), Enum(0x002));
    EXPECT_EQ((V{"satashare1"}), Enum(0x004));
    EXPECT_EQ((V{"locked"}), Enum(0x100));
    EXPECT_EQ((V{"mounted"}), Enum(0x200));
    EXPECT_EQ((V{"data", "data2", "docs", "homes", "mounted", "satashare1", "usbfolder", "usbshare1"}),
              Enum(519));
    EXPECT_EQ(9u, Enum(775).size());
    // 776 is 0x308 and so has a bit outside 0x307. A bad mask must leave the caller's list as it
    // was.
    for (int bad : {0, 776, -1}) {
        PVLIB_SZLIST list = VLIBCSzListAlloc(512);
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareEnum(&list, bad));
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
        EXPECT_EQ(0, list->nItem);
        VLIBCSzListFree(list);
    }
    ShareHolder s;
    ASSERT_EQ(0, VELMShareGet("data", &s.p));
    // The matcher answers 0 for a match and -1 for none, so its result must not be used as a truth
    // value.
    EXPECT_EQ(-1, VELMShareDBEnumTypeMatched(s.p, 0));
    EXPECT_EQ(0, VELMShareDBEnumTypeMatched(s.p, 1));
    EXPECT_EQ(-1, VELMShareDBEnumTypeMatched(s.p, 2));
}

/* A listing adds to the caller's list; a record it cannot read fails it (a caller acting
 * on the listed shares must not take that share for absent), and the read of that record
 * fails too. */
TEST_F(ShareLookup, TheListIsNotEmptiedAndADamagedRecordFailsTheListing)
{
    ShareHolder s;
    ASSERT_EQ(0, VELMShareGet("data", &s.p));
    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    VLIBCSzListPush(&list, "first");
    // The result counts the one name added by this call, not the two items now in the list.
    EXPECT_EQ(1, VELMShareEnum(&list, 0x004));
    EXPECT_STREQ("first", VLIBCSzListGet(list, 0));
    EXPECT_STREQ("satashare1", VLIBCSzListGet(list, 1));
    VLIBCSzListFree(list);
    EXPECT_EQ(5u, Enum(0x001).size());
    // The record of data2 is kept under its upper-case name, so this overwrites what the look-up
    // reads.
    Plant("DATA2", "garbage that is no share");
    list = VLIBCSzListAlloc(512);
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMShareEnum(&list, 0x001));
    EXPECT_EQ(VLIB_ERR_MALFORMED, VLIBCErrGet());
    VLIBCSzListFree(list);
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMShareGet("data2", &s.p));
    EXPECT_EQ(VLIB_ERR_MALFORMED, VLIBCErrGet());
}

TEST_F(ShareLookup, AWalkFilterNeedsMatchAndBothOrNeitherOfInitAndFini)
{
    DbHolder db;
    db.p = VELMShareDBOpenDefault();
    ASSERT_NE(nullptr, db.p);
    // The filter's lambdas have no captures but can still reach static locals. Statics keep their
    // values between runs of the test, hence the reset.
    static int inits, finis;
    inits = finis = 0;
    VELMSHAREDB_FILTER all = {
        [](VELMSHAREDB_FILTER *, void *arg) { inits++; return *(int *)arg; },
        [](VELMSHAREDB_FILTER *, const VELMSHARE *, int) { return 0; },
        [](VELMSHAREDB_FILTER *) { finis++; }};
    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    int ok = 0, refuse = 1;
    // match accepts with 0, so nine names are added. In the second walk init returns 1, which
    // stops it: inits reaches 2 while finis stays at 1, as fini is not called after an init that
    // refused.
    EXPECT_EQ(9, VELMShareDBEnumInternal(db.p, &list, &all, &ok, 1));
    EXPECT_EQ(-1, VELMShareDBEnumInternal(db.p, &list, &all, &refuse, 1));
    EXPECT_EQ(2, inits);
    EXPECT_EQ(1, finis);
    VELMSHAREDB_FILTER half = all;
    half.fini = nullptr;
    EXPECT_EQ(-1, VELMShareDBEnumInternal(db.p, &list, &half, &ok, 1));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    VELMSHAREDB_FILTER noMatch = all;
    noMatch.match = nullptr;
    EXPECT_EQ(-1, VELMShareDBEnumInternal(db.p, &list, &noMatch, &ok, 1));
    EXPECT_EQ(9, list->nItem);
    VLIBCSzListFree(list);
}

// docs wins over data for /volume1/data/docs/a.txt as the deeper of two matching shares, while
// docsx is another component than docs and so falls back to data. /volume1/dat is just a text
// prefix of a share path and finds nothing.
TEST_F(ShareLookup, ThePathLookUpFindsTheInnermostShareByWholeComponents)
{
    struct {
        const char *path;
        const char *share;
    } cases[] = {{"/volume1/data", "data"},
                 {"/volume1/data/x/y", "data"},
                 {"/volume1/data/docs", "docs"},
                 {"/volume1/data/docs/a.txt", "docs"},
                 {"/volume1/data/docsx", "data"},
                 {"/volume1/data2/z", "data2"},
                 {"/volumeUSB1/usbshare/folder/f", "usbfolder"},
                 {"/volume1/dat", nullptr},
                 {"/volume2", nullptr}};
    for (const auto &c : cases) {
        ShareHolder s;
        VLIBCErrSet(0);
        int ret = VELMShareGetByAttrStr(c.path, VELM_SHARE_ATTR_PATH, &s.p);
        if (c.share) {
            ASSERT_EQ(0, ret) << c.path;
            EXPECT_STREQ(c.share, s.p->szName) << c.path;
        } else {
            EXPECT_EQ(-1, ret) << c.path;
            EXPECT_EQ(VELM_ERR_SHARE_NOT_FOUND, VLIBCErrGet()) << c.path;
        }
    }
    ShareHolder s;
    EXPECT_EQ(-1, VELMShareGetByAttrStr("/volume1/data", 2, &s.p));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ(-1, VELMShareGetByAttrStr(nullptr, 1, &s.p));
    EXPECT_TRUE(Logged("Invaild Argument (nullptr != szAttr)=[0]")) << log.All();
}

TEST_F(ShareLookup, SharePathsAreCopiedWholeOrRefused)
{
    char buf[64];
    ASSERT_EQ(0, VELMSharePathGet("DOCS", buf, sizeof(buf)));
    EXPECT_STREQ("/volume1/data/docs", buf);
    // shortBuf holds exactly the 9 letters and the NUL, while the path needs 18 + 1 bytes. The
    // call must refuse without writing a cut path.
    char shortBuf[10] = "untouched";
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMSharePathGet("docs", shortBuf, sizeof(shortBuf)));
    EXPECT_EQ(VLIB_ERR_BUFFER_SMALL, VLIBCErrGet());
    EXPECT_STREQ("untouched", shortBuf);
    EXPECT_EQ(-1, VELMSharePathGet("nothing", buf, sizeof(buf)));
    EXPECT_EQ(VELM_ERR_SHARE_NOT_FOUND, VLIBCErrGet());
    EXPECT_EQ(-1, VELMSharePathGet("docs", buf, 0));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());

    ASSERT_EQ(0, VELMShareVolPathGet("/volume1/data/docs", buf, sizeof(buf)));
    EXPECT_STREQ("/volume1", buf);
    // On a USB disk the volume is two components deep, so the answer needs 20 + 1 bytes and a
    // buffer of 8 is refused.
    ASSERT_EQ(0, VELMShareVolPathGet("/volumeUSB1/usbshare/folder", buf, sizeof(buf)));
    EXPECT_STREQ("/volumeUSB1/usbshare", buf);
    EXPECT_EQ(-1, VELMShareVolPathGet("/volumeUSB1/usbshare/folder", buf, 8));
    EXPECT_EQ(VLIB_ERR_BUFFER_SMALL, VLIBCErrGet());
    EXPECT_EQ(-1, VELMShareVolPathGet("/home/x", buf, sizeof(buf)));
    EXPECT_EQ(VELM_ERR_NOT_ON_VOLUME, VLIBCErrGet());
    EXPECT_EQ(-1, VELMShareVolPathGet(nullptr, buf, sizeof(buf)));
    EXPECT_TRUE(Logged("Invaild Argument (((void *)0) != szSharePath)=[0]")) << log.All();
    EXPECT_EQ(-1, VELMShareVolPathGet("/volume1", buf, 0));
    EXPECT_TRUE(Logged("Invaild Argument (0 < cbBuf)=[0]")) << log.All();
}

TEST_F(ShareLookup, ExternalShareKindsByName)
{
    EXPECT_EQ(1, ShareIsOnESATA("SATASHARE1"));
    EXPECT_EQ(0, ShareIsOnESATA("data"));
    EXPECT_EQ(0, ShareIsOnESATA("nothing"));
    EXPECT_EQ(0, ShareIsOnESATA(nullptr));
    EXPECT_EQ(1, ShareIsWholeUSBVolume("usbshare1"));
    EXPECT_EQ(0, ShareIsWholeUSBVolume("usbfolder"));
    EXPECT_EQ(0, ShareIsWholeUSBVolume(nullptr));
}

TEST_F(ShareLookup, RecycleBins)
{
    /* Only the homes share keeps its bins one level lower, not one whose name begins so. */
    Conf("[data]\n\tpath=/volume1/data\n[docs]\n\tpath=/volume1/data/docs\n"
         "[homes]\n\tpath=/volume1/homes\n[homesick]\n\tpath=/volume1/homesick\n");
    // The bin must be the component right below the share's folder; docs is a share itself, so its
    // bin counts although it lies deeper in data. Below homes the bin sits under a user's folder,
    // or three components down when the first begins with '@'.
    struct {
        const char *path;
        int inBin;
    } cases[] = {{"/volume1/data/#recycle", 1},
                 {"/volume1/data/#recycle/x", 1},
                 {"/volume1/data/#recyclebin", 0},
                 {"/volume1/data/a/#recycle", 0},
                 {"/volume1/homes/alice/#recycle/x", 1},
                 {"/volume1/homes/#recycle", 0},
                 {"/volume1/homes/@DH-CORP/12/bob-1100/#recycle", 1},
                 {"/volume1/homes/@DH-CORP/12/#recycle", 0},
                 {"/volume1/data/docs/#recycle/f", 1},
                 {"/volume1/homesick/#recycle/x", 1},
                 {"/volume1/homesick/alice/#recycle", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(c.inBin, VELMShareIsShareRecycle(c.path)) << c.path;
    // The cast gives the braced list one element type; nullptr beside string literals would not
    // deduce. These paths answer 0 as an ordinary path does, so the error code is what tells them
    // apart.
    for (const char *bad : {static_cast<const char *>(nullptr), "/", "volume1/data/#recycle",
                            "/elsewhere/#recycle"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(0, VELMShareIsShareRecycle(bad));
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    }
}

TEST_F(ShareLookup, FolderStateAndSectionNames)
{
    box.Mkdir("/dir");
    box.Write("/file", "x");
    EXPECT_EQ(1, VELMShareCheckFolderState(box.Path("/dir").c_str()));
    EXPECT_EQ(0, VELMShareCheckFolderState(box.Path("/file").c_str()));
    EXPECT_EQ(0, VELMShareCheckFolderState(box.Path("/missing").c_str()));
    EXPECT_EQ(-1, VELMShareCheckFolderState("/"));
    EXPECT_EQ(-1, VELMShareCheckFolderState("rel/dir"));

    char name[8];
    ASSERT_EQ(0, VELMShareParseSectionName("[data]", name, sizeof(name)));
    EXPECT_STREQ("data", name);
    // The outer blanks and the outermost brackets go, but the first ] does not end the name. The
    // buffer has room for 7 characters and the NUL.
    ASSERT_EQ(0, VELMShareParseSectionName(" [a]b] ", name, sizeof(name)));
    EXPECT_STREQ("a]b", name);
    ASSERT_EQ(0, VELMShareParseSectionName("plain", name, sizeof(name)));
    EXPECT_STREQ("plain", name);
    EXPECT_EQ(-1, VELMShareParseSectionName("[toolongname]", name, sizeof(name)));
    EXPECT_EQ(VLIB_ERR_BUFFER_SMALL, VLIBCErrGet());
    EXPECT_EQ(-1, VELMShareParseSectionName(nullptr, name, sizeof(name)));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ(VELM_SECTION_RESERVED, VELMShareSectionTypeGet("GLOBAL"));
    EXPECT_EQ(VELM_SECTION_RESERVED, VELMShareSectionTypeGet("Printers"));
    EXPECT_EQ(VELM_SECTION_SHARE, VELMShareSectionTypeGet("homes"));
    EXPECT_EQ(-1, VELMShareSectionTypeGet(nullptr));
}

TEST_F(ShareLookup, AWriterHoldingTheLockMakesReadersGiveUp)
{
    velmtest::LockHolder writer(0x46);
    ASSERT_TRUE(writer.Held());
    ShareHolder s;
    VLIBCErrSet(0);
    /* The lock's retries pause on the fixture's virtual clock. */
    EXPECT_EQ(-1, VELMShareGet("data", &s.p));
    EXPECT_EQ(VLIB_ERR_LOCK_BUSY, VLIBCErrGet());
    // The fixture's Enum returns this one marker for a failed listing, so a busy lock cannot pass
    // for an empty database.
    EXPECT_EQ((std::vector<std::string>{"<failed>"}), Enum(1));
    writer.Release();
    ASSERT_EQ(0, VELMShareGet("data", &s.p));
}

TEST_F(ShareLookup, NullArgumentsAreBadParameters)
{
    ShareHolder s;
    EXPECT_EQ(-1, VELMShareGet(nullptr, &s.p));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ(-1, VELMShareGet("data", nullptr));
    EXPECT_EQ(-1, VELMShareEnum(nullptr, 1));
    EXPECT_EQ(-1, VELMShareDBUnPack(nullptr, 0, &s.p));
    EXPECT_EQ(-1, VELMShareDBGet(nullptr, "data", &s.p));
    EXPECT_EQ(-1, VELMShareDBClose(nullptr));
    EXPECT_EQ(-1, VELMShareDBOpen(nullptr, "/x"));
    // Here the existence check answers 0, not -1, for a bad call, so a caller must read the error
    // code to know that nothing was looked up.
    EXPECT_EQ(0, VELMShareDBCheckExists(nullptr, "DATA", 4, nullptr, 0));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
}

}  // namespace
