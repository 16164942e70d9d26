// The share record: names, the one-block layout, access types, duplicate removal, name
// classes and the record built from a share section's keys.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "share/share_int.hpp"
#include "share_fixture.hpp"
#include "case_name.hpp"
#include "sandbox.hpp"
#include "velm/share.h"
#include "vlib/error.h"
#include "vlib/szhash.h"

using velmtest::Accounts;
using velmtest::Sandbox;
using velmtest::ShareHolder;
using velmtest::ShareTemplate;

namespace {

struct NameCase {
    const char *what;
    std::string name;
    int valid;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.what;
}

class ShareName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ShareName, IsValidOrNot)
{
    EXPECT_EQ(GetParam().valid, BlVLIBIsShareName(GetParam().name.c_str())) << GetParam().name;
}

std::string Repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// The limit of 32 counts characters, not bytes: 32 two-byte letters, 64 bytes, are valid and 33
// are not. A blank is allowed inside a name but not at either end, and a hyphen not at the start.
const NameCase kNames[] = {
    {"32 letters", Repeat("a", 32), 1},
    {"33 letters", Repeat("a", 33), 0},
    {"32 multibyte letters", Repeat("\xC3\xA9", 32), 1},
    {"33 multibyte letters", Repeat("\xC3\xA9", 33), 0},
    {"dot hyphen underscore inner blank", "my.share-one_2 x", 1},
    {"leading hyphen", "-share", 0},
    {"leading blank", " share", 0},
    {"trailing blank", "share ", 0},
    {"empty", "", 0},
    {"slash", "a/b", 0},
    {"bracket", "a]b", 0},
    {"at sign", "a@b", 0},
    {"line feed", "a\nb", 0},
    {"kanji", "\xE5\x85\xB1\xE6\x9C\x89", 1},
};

INSTANTIATE_TEST_SUITE_P(Rules, ShareName, ::testing::ValuesIn(kNames),
                         [](const auto &info) { return velmtest::CaseName(info.param.what); });

/* The one path check of the share path line and of every NFS check: a path names one
 * folder, in one spelling, inside a volume; compared by component, never by prefix. */
TEST(VolumePath, NamesOneFolderInOneSpellingInsideAVolume)
{
    // The volume component has its own grammar: its number has no leading zero, letters may not
    // follow it directly, and .snap_ needs a number of its own. /volumeSATA passes without a
    // number where /volumeUSB does not. Blanks may stand inside a component but not at its edges,
    // and a closing slash would be a second spelling of the same folder.
    const struct {
        const char *path;
        bool clean;
    } cases[] = {
        {"/volume1/secret", true},
        {"/volume1", true},
        {"/volume12/a b/c.d", true},
        {"/volume1.snap_2/x", true},
        {"/volumeX1/x", true},
        {"/volumeUSB1/usbshare1-1/x", true},
        {"/volumeSATA1/satashare", true},
        {"/volumeSATA/satashare1-2", true},
        {"/volume1/\xE5\x85\xB1 \xE6\x9C\x89", true},
        {"/volume1/a%Hb", true}, /* '%' is the smb.conf line's own rule */
        {"/volume1/secret ", false},
        {"/volume1/ secret", false},
        {"/volume1/a /b", false},
        {"/volume1/../etc", false},
        {"/volume1/../../", false},
        {"/volume1/a/..", false},
        {"/volume1/./a", false},
        {"/volume1//a", false},
        {"/volume1/a/", false},
        {"/volumesX", false},
        {"/volumesX/a", false},
        {"/volume", false},
        {"/volume01/a", false},
        {"/volume1abc/a", false},
        {"/volumeUSB/a", false},
        {"/volume1.snap_/a", false},
        {"/etc", false},
        {"/", false},
        {"volume1/a", false},
        {"", false},
        {"/volume1/a\tb", false},
        {"/volume1/a\nb", false},
        {"/volume1/a\x7F", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.clean, velm::VolumePathIsClean(c.path)) << c.path;
    EXPECT_FALSE(velm::VolumePathIsClean(nullptr));
    // The 9 characters of /volume1/ and 4086 more make 4095, which with the NUL fills a buffer of
    // 4096; one more is refused.
    EXPECT_TRUE(velm::VolumePathIsClean(("/volume1/" + std::string(4086, 'a')).c_str()));
    EXPECT_FALSE(velm::VolumePathIsClean(("/volume1/" + std::string(4087, 'a')).c_str()));
    /* smb.conf's path line: the file server expands '%', folds runs of blanks and drops
     * double quotes at the value's end. */
    for (const char *path : {"/volume1/a%Hb", "/volume1/a  b", "/volume1/../etc", "/volume1/a\""})
        EXPECT_FALSE(velm::SharePathLineOk(path)) << path;
    // The line check is stricter than VolumePathIsClean, which lets /volume1/a%Hb through; a
    // single inner blank passes both.
    EXPECT_TRUE(velm::SharePathLineOk("/volume1/a b"));
}

TEST(ShareNameNull, IsInvalid)
{
    EXPECT_EQ(0, BlVLIBIsShareName(nullptr));
}

// The block is the struct and then 5 + 9 + 14 + 11 = 39 bytes of strings, NULs included, laid down
// from the end backwards: name, comment, path, read list. The pointers lead into the record's own
// block, so a plain copy of the struct would still point into the old one.
TEST(ShareAlloc, PacksTheStringsFromTheEndOfOneBlock)
{
    VELMSHARE t = ShareTemplate("data", "/volume1/data");
    t.szComment = const_cast<char *>("my files");
    t.szROList = const_cast<char *>("ann,@users");
    t.status = 0x123;
    t.ftpFlags = 5;
    ShareHolder s;
    s.p = VELMShareAlloc(&t);
    ASSERT_NE(nullptr, s.p);
    const char *begin = (const char *)s.p, *end = begin + s.p->cbAlloc;
    EXPECT_EQ(s.p->cbAlloc, s.p->cbUsed);
    EXPECT_EQ((size_t)s.p->cbAlloc, sizeof(VELMSHARE) + 5 + 9 + 14 + 11);
    EXPECT_STREQ("data", s.p->szName);
    EXPECT_EQ(end - 5, s.p->szName);
    EXPECT_EQ(s.p->szName - 9, s.p->szComment);
    EXPECT_EQ(s.p->szComment - 14, s.p->szPath);
    EXPECT_EQ(s.p->szPath - 11, s.p->szROList);
    EXPECT_STREQ("ann,@users", s.p->szROList);
    // An empty list takes no byte: it points at the block's last byte, the NUL that ends the name.
    EXPECT_EQ(end - 1, s.p->szDenyList);
    EXPECT_EQ(end - 1, s.p->szRWList);
    for (const char *sz : {s.p->szName, s.p->szComment, s.p->szPath, s.p->szDenyList,
                           s.p->szRWList, s.p->szROList})
        EXPECT_TRUE(sz >= begin + (long)sizeof(VELMSHARE) && sz < end);
    EXPECT_EQ(0x123u, s.p->status);
    EXPECT_EQ(5, s.p->ftpFlags);
    EXPECT_EQ(32, s.p->lenEncKey);
}

// Null members and negative values are bad parameters, while a name or path that is present but
// ill-formed gets its own code, so a caller can tell the cases apart.
TEST(ShareAlloc, RefusesBadTemplates)
{
    struct Bad {
        VELMSHARE t;
        int code;
    };
    std::vector<Bad> cases;
    cases.push_back({ShareTemplate(nullptr, "/v"), VLIB_ERR_BAD_PARAM});
    cases.push_back({ShareTemplate("a", nullptr), VLIB_ERR_BAD_PARAM});
    VELMSHARE neg = ShareTemplate("a", "/v");
    neg.fType = -1;
    cases.push_back({neg, VLIB_ERR_BAD_PARAM});
    neg = ShareTemplate("a", "/v");
    neg.ftpFlags = -1;
    cases.push_back({neg, VLIB_ERR_BAD_PARAM});
    cases.push_back({ShareTemplate("-a", "/v"), VELM_ERR_SHARE_NAME});
    cases.push_back({ShareTemplate("a", "v"), VELM_ERR_NO_COMPONENT});
    for (const Bad &c : cases) {
        VLIBCErrSet(0);
        EXPECT_EQ(nullptr, VELMShareAlloc(&c.t));
        EXPECT_EQ(c.code, VLIBCErrGet());
    }
    EXPECT_EQ(nullptr, VELMShareAlloc(nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    // Freeing null must do no harm, since ShareHolder frees its pointer even when nothing was
    // allocated.
    VELMShareFree(nullptr);
}

// The first text is guest ok, the second writeable: guests who may write give 2, guests who may
// just read 1, no guests 4. Writeable without guests is no access type and fails. The texts are
// compared exactly, so Yes is refused here, although ShareAllocFromConf accepts it in a section.
TEST(ShareFType, ReadsAndWritesTheAccessTexts)
{
    EXPECT_EQ(2, ShareFTypeGetFromConf("yes", "yes"));
    EXPECT_EQ(1, ShareFTypeGetFromConf("yes", "no"));
    EXPECT_EQ(4, ShareFTypeGetFromConf("no", "no"));
    VLIBCErrSet(0);
    EXPECT_EQ(-1, ShareFTypeGetFromConf("no", "yes"));
    EXPECT_EQ(VLIB_ERR_UNICODE, VLIBCErrGet());
    EXPECT_EQ(-1, ShareFTypeGetFromConf("Yes", "yes"));
    EXPECT_EQ(-1, ShareFTypeGetFromConf(nullptr, "yes"));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());

    char g[32], w[32];
    // The bits take effect in the order 4, 2, 1: type 6 is 4 and 2 and still writes no and no, and
    // type 3 is 2 and 1 and writes yes and yes.
    struct {
        int type;
        const char *guest, *write;
    } sets[] = {{4, "no", "no"}, {6, "no", "no"}, {2, "yes", "yes"}, {3, "yes", "yes"},
                {1, "yes", "no"}};
    for (const auto &c : sets) {
        ASSERT_EQ(0, ShareFTypeSetToConf(c.type, g, w, sizeof(g), sizeof(w))) << c.type;
        EXPECT_STREQ(c.guest, g);
        EXPECT_STREQ(c.write, w);
    }
    EXPECT_EQ(-1, ShareFTypeSetToConf(8, g, w, sizeof(g), sizeof(w)));
    EXPECT_EQ(VELM_ERR_ACCESS_TYPE, VLIBCErrGet());
    EXPECT_EQ(-1, ShareFTypeSetToConf(0, g, w, sizeof(g), sizeof(w)));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    // The text yes needs 4 bytes with its NUL, so a guest buffer of 3 is refused.
    EXPECT_EQ(-1, ShareFTypeSetToConf(2, g, w, 3, sizeof(w)));
    EXPECT_EQ(-1, ShareFTypeSetToConf(2, nullptr, w, 4, sizeof(w)));
}

TEST(RemoveSameUsersTest, KeepsEachNameOnceWithoutEmptyItems)
{
    char list[] = "ann,bob,,ann,@users,bob,";
    ASSERT_EQ(1, RemoveSameUsers(list));
    std::vector<std::string> names;
    std::string s(list);
    // The condition is <= so that an empty item after a closing comma is seen: for "ann," start
    // becomes 4, equal to the size, and an empty name is added, which the comparison then rejects.
    for (size_t start = 0; start <= s.size();) {
        size_t comma = s.find(',', start);
        if (comma == std::string::npos)
            comma = s.size();
        names.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
    // The order of the remaining names is left open, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"@users", "ann", "bob"}), names) << list;

    char empty[] = "";
    EXPECT_EQ(0, RemoveSameUsers(empty));
    EXPECT_STREQ("", empty);
    EXPECT_EQ(-1, RemoveSameUsers(nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
}

class ShareNameModel : public ::testing::Test {
protected:
    // Writes the model's settings into the sandbox, replacing those before. It must run before a
    // class is asked for, since the answer depends on these keys as well as on the name.
    void Model(const std::string &keys) { sb.Write("/etc.defaults/velminfo.conf", keys); }
    Sandbox sb;
};

// The class is a set of bits: 0x12 is 0x10 for the SATA names with 0x02, 0x0A is 0x08 for the USB
// names with 0x02, 0x02 alone marks other names kept back, and 0x01 a service share the model
// supports. photo is 0 because supportphoto is no. Letter case counts: web has a class and Web has
// none.
TEST_F(ShareNameModel, ClassesFollowTheNameAndTheModel)
{
    Model("maxdisks=\"2\"\nsupportweb=\"yes\"\nsupportmediaservice=\"yes\"\nsupportphoto=\"no\"\n");
    struct {
        const char *name;
        int cls;
    } cases[] = {{"satashare1", 0x12}, {"satabackup", 0x12}, {"usbshare1-2", 0x0A},
                 {"usbbackup", 0x0A},  {"homes", 0x02},      {"global", 0x02},
                 {"lost+found", 0x02}, {"..", 0x02},         {"a@b", 0x02},
                 {"@a@", 0},           {"@a@b", 0x02},       {"web", 0x01},
                 {"music", 0x01},      {"video", 0x01},      {"photo", 0},
                 {"Web", 0},           {"data", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(c.cls, ShareNameClassGet(c.name)) << c.name;
    EXPECT_EQ(~0, ShareNameClassGet(nullptr));

    // -5 is no class, so the checks below prove that the call wrote through the pointer, even for
    // an unmapped name. The pointer may be null when just the answer is wanted.
    int cls = -5;
    EXPECT_EQ(1, ShareNameIsMapped("usbshare1", &cls));
    EXPECT_EQ(0x0A, cls);
    EXPECT_EQ(1, ShareNameIsMapped("satashare", nullptr));
    EXPECT_EQ(0, ShareNameIsMapped("data", &cls));
    EXPECT_EQ(0, cls);
    EXPECT_EQ(0, ShareNameIsMapped(nullptr, &cls));
}

// With maxdisks at 0 a name that otherwise has class 0 gets 0x08, and so counts as mapped.
TEST_F(ShareNameModel, AModelWithoutDisksMakesEveryOtherNameExternal)
{
    Model("maxdisks=\"0\"\n");
    EXPECT_EQ(0x08, ShareNameClassGet("data"));
    EXPECT_EQ(1, ShareNameIsMapped("data", nullptr));
}

// Unlike the class look-up, this one takes Photo for photo. 0x080 comes with the model's keys for
// the three names tried; 0x010 on photo needs the model too, while 0x020 stays with an empty file.
TEST_F(ShareNameModel, NameImpliedStatus)
{
    Model("supportmediaservice=\"yes\"\nsupport_usb_volume=\"yes\"\n");
    EXPECT_EQ(0x080u | 0x010u | 0x020u, VELMShareNameAttrGet("Photo"));
    EXPECT_EQ(0x080u | 0x020u, VELMShareNameAttrGet("homes"));
    EXPECT_EQ(0x080u, VELMShareNameAttrGet("data"));
    Model("");
    EXPECT_EQ(0x020u, VELMShareNameAttrGet("photo"));
    EXPECT_EQ(0u, VELMShareNameAttrGet("web"));
}

/* A section's keys as the database build collects them. */
class ShareFromConf : public Accounts {
protected:
    ShareFromConf() { box.Write("/etc.defaults/velminfo.conf", "maxdisks=\"2\"\n"); }
    ~ShareFromConf() override { VLIBCSzHashFree(keys); }
    // Builds a record from key and value pairs. The table of the previous call is freed first, so
    // keys owns one table at a time and the destructor frees the last; the caller owns the record.
    // EXPECT is used because ASSERT needs a function that returns void.
    PVELMSHARE From(const char *name, const std::vector<std::pair<std::string, std::string>> &kv)
    {
        VLIBCSzHashFree(keys);
        keys = VLIBCSzHashAlloc(1024);
        for (const auto &p : kv)
            EXPECT_GE(VLIBCSzHashSetValue(&keys, p.first.c_str(), p.second.c_str()), 0);
        return ShareAllocFromConf(name, keys);
    }
    PVLIB_SZHASH keys = nullptr;
};

// nobody and the unresolved ghost drop out of the lists, and ANN comes back as ann. A read list of
// nothing but nobody ends empty. Guests without write access make the share read-only, and a key
// set to no, like ftp disable download, leaves its bit clear.
TEST_F(ShareFromConf, BuildsTheRecordWithResolvedLists)
{
    ShareHolder s;
    s.p = From("data", {{"path", "/volume1/data"},
                        {"comment", "team files"},
                        {"invalid users", "nobody,ghost,Bob,nobody"},
                        {"write list", "nobody,ANN,@administrators,nobody"},
                        {"read list", "nobody,nobody"},
                        {"guest ok", "yes"},
                        {"writeable", "no"},
                        {"fileindex", "yes"},
                        {"enable recycle bin", "yes"},
                        {"ftp disable modify", "yes"},
                        {"ftp disable download", "no"}});
    ASSERT_NE(nullptr, s.p) << std::hex << VLIBCErrGet();
    EXPECT_STREQ("data", s.p->szName);
    EXPECT_STREQ("team files", s.p->szComment);
    EXPECT_STREQ("/volume1/data", s.p->szPath);
    EXPECT_STREQ("Bob", s.p->szDenyList);
    EXPECT_STREQ("ann,@administrators", s.p->szRWList);
    EXPECT_STREQ("", s.p->szROList);
    EXPECT_EQ(VELM_SHARE_RO, s.p->fType);
    EXPECT_EQ(1, s.p->browseable);
    EXPECT_EQ(VELM_SHARE_STATUS_FILEINDEX | VELM_SHARE_STATUS_RECYCLE, s.p->status);
    EXPECT_EQ(VELM_SHARE_FTP_NO_MODIFY, s.p->ftpFlags);
    EXPECT_EQ(32, s.p->lenEncKey);
}

// The users group in a list outweighs the guest ok and writeable texts: in the write list it gives
// RW although guests are shut out, and in the deny list it gives NOACC even with the same group in
// the write list.
TEST_F(ShareFromConf, UsersGroupInAListDecidesTheAccessType)
{
    ShareHolder rw, deny, forbidden;
    rw.p = From("a", {{"path", "/v/a"}, {"write list", "@users"}, {"guest ok", "no"}});
    ASSERT_NE(nullptr, rw.p);
    EXPECT_EQ(VELM_SHARE_RW, rw.p->fType);
    deny.p = From("b", {{"path", "/v/b"},
                        {"invalid users", "@users"},
                        {"write list", "@users"},
                        {"guest ok", "yes"},
                        {"writeable", "yes"}});
    ASSERT_NE(nullptr, deny.p);
    EXPECT_EQ(VELM_SHARE_NOACC, deny.p->fType);
    /* "forbidden" replaces "invalid users", and never sets the forbidden bit. */
    forbidden.p = From("c", {{"path", "/v/c"},
                             {"forbidden", "ann"},
                             {"invalid users", "nobody,@users,nobody"},
                             {"guest ok", "yes"},
                             {"writeable", "yes"}});
    ASSERT_NE(nullptr, forbidden.p);
    EXPECT_STREQ("ann", forbidden.p->szDenyList);
    EXPECT_EQ(VELM_SHARE_RW, forbidden.p->fType);
    EXPECT_EQ(0u, forbidden.p->status & VELM_SHARE_STATUS_FORBIDDEN);
    /* A group whose name only begins with "users" is another group. */
    box.Write("/etc/group", "users:x:100:ann\nusers2:x:102:ann\n");
    SetMtime("/etc/group", velmtest::kAccountsNow - 60);
    ShareHolder other;
    other.p = From("d", {{"path", "/v/d"}, {"invalid users", "@users2"}, {"guest ok", "yes"},
                         {"writeable", "yes"}});
    ASSERT_NE(nullptr, other.p);
    EXPECT_STREQ("@users2", other.p->szDenyList);
    EXPECT_EQ(VELM_SHARE_RW, other.p->fType);
}

// Bit 0x2 marks encryption, and show and no add 0x1; hide and no also override browseable = yes.
// So the text no does not mean an unencrypted share. An unknown text such as odd sets neither bit,
// but autodecrypt (0x4) and the key length are still taken.
TEST_F(ShareFromConf, EncryptionStates)
{
    struct {
        const char *value;
        unsigned status;
        int browseable;
    } cases[] = {{"yes", 0x2, 1}, {"hide", 0x2, 0}, {"show", 0x3, 1}, {"no", 0x3, 0}, {"odd", 0, 1}};
    for (const auto &c : cases) {
        ShareHolder s;
        s.p = From("enc", {{"path", "/v/e"}, {"browseable", "yes"}, {"encryption", c.value},
                           {"autodecrypt", "yes"}, {"lenEncKey", "16"}});
        ASSERT_NE(nullptr, s.p) << c.value;
        EXPECT_EQ(c.status | 0x4u, s.p->status) << c.value;
        EXPECT_EQ(c.browseable, s.p->browseable) << c.value;
        EXPECT_EQ(16, s.p->lenEncKey) << c.value;
    }
    // Without an encryption key in the section the other two keys are ignored, and the length
    // falls back to 32.
    ShareHolder plain;
    plain.p = From("plain", {{"path", "/v/p"}, {"lenEncKey", "16"}, {"autodecrypt", "yes"}});
    ASSERT_NE(nullptr, plain.p);
    EXPECT_EQ(0u, plain.p->status);
    EXPECT_EQ(32, plain.p->lenEncKey);
}

// On an ordinary share encryption = no would give status 0x3 and browseable 0, as above. photo on
// a media model is a service share, so the status holds just the two bits implied by its name, and
// the key length stays 32.
TEST_F(ShareFromConf, ServiceSharesIgnoreEncryptionAndMediaSharesIndex)
{
    box.Write("/etc.defaults/velminfo.conf", "maxdisks=\"2\"\nsupportmediaservice=\"yes\"\n");
    ShareHolder s;
    s.p = From("photo", {{"path", "/volume1/photo"}, {"encryption", "no"}, {"lenEncKey", "16"}});
    ASSERT_NE(nullptr, s.p);
    EXPECT_EQ(VELM_SHARE_STATUS_SERVICE | VELM_SHARE_STATUS_MEDIAINDEX, s.p->status);
    EXPECT_EQ(1, s.p->browseable);
    EXPECT_EQ(32, s.p->lenEncKey);
}

// writable and browsable are read like writeable and browseable, and read only is the same setting
// turned round: read only = no makes the share writable. 0x40 is the fileindex bit and 0x400 the
// one for hide unreadable.
TEST_F(ShareFromConf, BooleansReadAsTheFileServerReadsThem)
{
    struct {
        std::vector<std::pair<std::string, std::string>> kv;
        int fType;
        int browseable;
        unsigned status;
    } cases[] = {
        {{{"guest ok", "Yes"}, {"writable", "TRUE"}, {"browsable", "0"}}, VELM_SHARE_RW, 0, 0},
        {{{"guest ok", "1"}, {"read only", "no"}, {"fileindex", "True"}}, VELM_SHARE_RW, 1, 0x40},
        {{{"guest ok", "true"}, {"read only", "yes"}, {"browseable", "False"}}, VELM_SHARE_RO, 0, 0},
        {{{"guest ok", "no"}, {"writeable", "0"}, {"hide unreadable", "1"}}, VELM_SHARE_NOACC, 1,
         0x400},
    };
    for (auto &c : cases) {
        c.kv.push_back({"path", "/v/x"});
        ShareHolder s;
        s.p = From("x", c.kv);
        ASSERT_NE(nullptr, s.p);
        EXPECT_EQ(c.fType, s.p->fType);
        EXPECT_EQ(c.browseable, s.p->browseable);
        EXPECT_EQ(c.status, s.p->status);
    }
}

/* What a section does not say is the file server's default (no guests, read only), and a
 * pair of texts that is no access type never grants more than the section does: guests
 * read only where it lets guests in, else nobody but the lists. */
TEST_F(ShareFromConf, AccessTextsMissingOrUnknownGrantNoMoreThanTheSection)
{
    // logged is null where the defaults apply without a complaint. writeable = yes alone means no
    // guests but writeable, which is no type: the result is NOACC, and the log shows the missing
    // text as NULL. often beside guest ok = yes still gives RO.
    struct {
        std::vector<std::pair<std::string, std::string>> kv;
        int fType;
        const char *logged;
    } cases[] = {
        {{}, VELM_SHARE_NOACC, nullptr},
        {{{"guest ok", "yes"}}, VELM_SHARE_RO, nullptr},
        {{{"writeable", "yes"}}, VELM_SHARE_NOACC, "guest ok = NULL, writeable = yes"},
        {{{"guest ok", "no"}, {"writeable", "yes"}}, VELM_SHARE_NOACC, "guest ok = no, writeable = yes"},
        {{{"guest ok", "maybe"}}, VELM_SHARE_NOACC, "unknown error!! guest ok = maybe, writeable = NULL"},
        {{{"guest ok", "yes"}, {"writeable", "often"}}, VELM_SHARE_RO, "guest ok = yes, writeable = often"},
    };
    for (auto &c : cases) {
        c.kv.push_back({"path", "/v/x"});
        // Messages of the row before could otherwise satisfy or fail this row's check.
        log.Clear();
        ShareHolder s;
        s.p = From("x", c.kv);
        ASSERT_NE(nullptr, s.p);
        EXPECT_EQ(c.fType, s.p->fType) << c.kv.size();
        if (c.logged)
            EXPECT_TRUE(Logged(c.logged)) << log.All();
        else
            EXPECT_FALSE(Logged("unknown error")) << log.All();
    }
}

TEST_F(ShareFromConf, AFailedResolutionKeepsTheRawList)
{
    /* A name too long for the look-up fails the resolution of its list: the denial of
     * everybody must not be dropped with it. */
    const std::string raw = "@users," + std::string(600, 'x');
    ShareHolder s;
    s.p = From("x", {{"path", "/v/x"}, {"invalid users", raw}, {"write list", "ann,ghost"},
                     {"guest ok", "yes"}, {"writeable", "yes"}});
    ASSERT_NE(nullptr, s.p);
    EXPECT_EQ(raw, s.p->szDenyList);
    EXPECT_STREQ("ann", s.p->szRWList);
    EXPECT_EQ(VELM_SHARE_NOACC, s.p->fType);
    EXPECT_TRUE(Logged("VELMUserGetValidUserList2 error. sz[0]=[@users,xxx")) << log.All();
}

TEST_F(ShareFromConf, RefusesMissingArguments)
{
    VLIBCErrSet(0);
    EXPECT_EQ(nullptr, ShareAllocFromConf("x", nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    // The table stays the test's own: a refused call does not take it over, so it is passed twice
    // and then freed here.
    PVLIB_SZHASH empty = VLIBCSzHashAlloc(512);
    EXPECT_EQ(nullptr, ShareAllocFromConf("x", empty));
    EXPECT_EQ(nullptr, ShareAllocFromConf(nullptr, empty));
    VLIBCSzHashFree(empty);
    /* A share without a path is no record. */
    EXPECT_EQ(nullptr, From("x", {{"comment", "c"}}));
}

}  // namespace
