// The share database: built from smb.conf, stored records, the regeneration of smb.conf
// (read back with the real testparm), staleness, rebuilds and damaged values.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "planted.hpp"
#include "share_fixture.hpp"
#include "vlib/bdb.h"
#include "vlib/error.h"

using velmtest::DbHolder;
using velmtest::ReadHostFile;
using velmtest::Parsed;
using velmtest::ShareHolder;
using velmtest::ShareTemplate;

namespace {

const char kConf[] =
    "[Global]\n"
    "\tworkgroup = WG\n"
    "# a comment line\n"
    "\n"
    "\tsecurity = user\n"
    "[data]\n"
    "\tinvalid users=nobody,Bob,ghost,nobody\n"
    "\tvalid users=nobody,ann,nobody\n"
    "\tcomment=\"team files\"\n"
    "\tpath=/volume1/data\n"
    "\tguest ok=yes\n"
    "\tbrowseable=yes\n"
    "\tfileindex=yes\n"
    "\tread list=nobody,nobody\n"
    "\twrite list=nobody,ann,nobody\n"
    "\twriteable=yes\n"
    "[Music]\n"
    "\tpath=/volume1/music\n"
    "\tguest ok=no\n"
    "\twriteable=no\n"
    "\tencryption=no\n"
    "[empty]\n"
    "\n";

/* What the regeneration writes for the share "data" of kConf. */
const char kDataSection[] =
    "[data]\n"
    "\tinvalid users=nobody,Bob,nobody\n"
    "\tvalid users=nobody,ann,nobody\n"
    "\tcomment=team files\n"
    "\tpath=/volume1/data\n"
    "\tguest ok=yes\n"
    "\tbrowseable=yes\n"
    "\tfileindex=yes\n"
    "\tmediaindex=no\n"
    "\tedit velmacl=no\n"
    "\tenable recycle bin=no\n"
    "\trecycle bin admin only=no\n"
    "\thide unreadable=no\n"
    "\tftp disable list=no\n"
    "\tftp disable modify=no\n"
    "\tftp disable download=no\n"
    "\tread list=nobody,nobody\n"
    "\twrite list=nobody,ann,nobody\n"
    "\twriteable=yes\n";

class ShareDb : public velmtest::Shares {
protected:
    /* smb.conf of kConf and the database opened on it. */
    void OpenOnConf(DbHolder &db)
    {
        Conf(kConf);
        db.p = VELMShareDBOpenDefault();
        ASSERT_NE(nullptr, db.p);
    }
};

TEST_F(ShareDb, BuildsFromSmbConfAndFindsSharesInAnyCase)
{
    Conf(kConf);
    ShareHolder s;
    ASSERT_EQ(0, VELMShareGet("DATA", &s.p)) << std::hex << VLIBCErrGet();
    EXPECT_STREQ("data", s.p->szName);
    EXPECT_STREQ("/volume1/data", s.p->szPath);
    EXPECT_STREQ("Bob", s.p->szDenyList);
    EXPECT_EQ(VELM_SHARE_RW, s.p->fType);
    /* A record already in the pointer is reused. */
    ASSERT_EQ(0, VELMShareGet("music", &s.p));
    EXPECT_STREQ("Music", s.p->szName);
    EXPECT_EQ(VELM_SHARE_ENC_LOCKED, s.p->status & 0x3u);
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMShareGet("empty", &s.p));
    EXPECT_EQ(VELM_ERR_SHARE_NOT_FOUND, VLIBCErrGet());
    struct stat st;
    ASSERT_EQ(0, stat(DbFile().c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);
}

TEST_F(ShareDb, RegenerationWritesReservedSectionsFirstThenSharesInKeyOrder)
{
    DbHolder db;
    OpenOnConf(db);
    ASSERT_EQ(0, VELMShareDBDump(db.p));
    const std::string text = ConfText();
    EXPECT_EQ(0u, text.find("[Global]\n\tworkgroup = WG\n\t# a comment line\n\t\n\tsecurity = user\n"
                            "[data]\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find(kDataSection)) << text;
    EXPECT_NE(std::string::npos,
              text.find("[Music]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,nobody\n"
                        "\tcomment=\n\tpath=/volume1/music\n\tguest ok=no\n"
                        "\tbrowseable=no\n\tencryption=no\n\tlenEncKey=32\n"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("[empty]"));
}

TEST_F(ShareDb, TestparmReadsExactlyTheSectionsAndKeysWritten)
{
    SKIP_WITHOUT_TESTPARM();
    DbHolder db;
    OpenOnConf(db);
    VELMSHARE t = ShareTemplate("odd", "/volume1/odd [x] = y");
    t.szComment = const_cast<char *>("a ; b # c [d] e = f");
    t.status = VELM_SHARE_ENC_MOUNTED | VELM_SHARE_STATUS_AUTODECRYPT;
    t.lenEncKey = 16;
    ASSERT_EQ(0, VELMShareDBSet(db.p, nullptr, &t));
    ASSERT_EQ(0, VELMShareDBDump(db.p));
    Parsed p = Testparm();
    ASSERT_EQ(0, p.status) << p.err;
    EXPECT_EQ((std::vector<std::string>{"Music", "data", "global", "odd"}), p.Names()) << p.out;
    EXPECT_EQ("a ; b # c [d] e = f", p.sections["odd"]["comment"]);
    EXPECT_EQ("/volume1/odd [x] = y", p.sections["odd"]["path"]);
    EXPECT_EQ("/volume1/data", p.sections["data"]["path"]);
    EXPECT_EQ("nobody Bob nobody", p.sections["data"]["invalid users"]);
    EXPECT_EQ("nobody ann nobody", p.sections["data"]["write list"]);
    EXPECT_EQ("No", p.sections["data"]["read only"]);
    EXPECT_EQ("No", p.sections["Music"]["browseable"]);
    /* Every other line was a parameter: only the appliance's own keys are unknown here. */
    for (const std::string &key : p.unknown)
        EXPECT_EQ(1u, ApplianceKeys().count(key)) << key;
    EXPECT_FALSE(p.unknown.empty());
}

/* A list line the regeneration did not write (an older one, or one edited by hand) is
 * read as the file server reads it: a run of blanks is one, blanks outside quotes at an
 * entry's ends are no part of it (so no denial or grant is lost), quoted ones are. */
TEST_F(ShareDb, ListEntriesAreReadAsTheFileServerReadsThem)
{
    box.Write("/etc/group", box.Read("/etc/group") + "domain guests:x:200:\n");
    Conf("[data]\n\tpath=/volume1/data\n\tinvalid users=nobody,ann, Bob ,\"@domain \t guests\",nobody\n"
         "\twrite list=nobody,\" ann\", Bob,nobody\n");
    ShareHolder s;
    ASSERT_EQ(0, VELMShareGet("data", &s.p)) << std::hex << VLIBCErrGet();
    EXPECT_STREQ("ann,Bob,@domain guests", s.p->szDenyList);
    EXPECT_STREQ("Bob", s.p->szRWList);
}

TEST_F(ShareDb, ValuesThatCouldBreakSmbConfAreRefused)
{
    DbHolder db;
    OpenOnConf(db);
    const std::string before = ConfText();
    struct {
        const char *what;
        int field;
        const char *value;
    } cases[] = {{"comment line feed", 0, "x\n[evil]\npath=/"},
                 {"comment carriage return", 0, "x\rpath=/etc"},
                 {"path line feed", 1, "/volume1/a\n\tpath=/etc"},
                 {"path continuation", 1, "/volume1/a\\"},
                 {"deny list line feed", 2, "ann\nadmin users=ann"},
                 {"write list continuation", 3, "ann\\"},
                 {"read list carriage return", 4, "ann\r"}};
    for (const auto &c : cases) {
        VELMSHARE t = ShareTemplate("crafted", "/volume1/crafted");
        char **fields[5] = {&t.szComment, &t.szPath, &t.szDenyList, &t.szRWList, &t.szROList};
        *fields[c.field] = const_cast<char *>(c.value);
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareDBSet(db.p, nullptr, &t)) << c.what;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << c.what;
    }
    ASSERT_EQ(0, VELMShareDBDump(db.p));
    EXPECT_EQ(std::string::npos, ConfText().find("crafted"));
    EXPECT_NE(before, ConfText());
    if (!HaveTestparm())
        GTEST_SKIP() << "testparm (samba-common-bin) is not installed";
    Parsed p = Testparm();
    ASSERT_EQ(0, p.status) << p.err;
    EXPECT_EQ((std::vector<std::string>{"Music", "data", "global"}), p.Names()) << p.out;
    EXPECT_EQ("/volume1/data", p.sections["data"]["path"]);
    for (const auto &section : p.sections)
        EXPECT_EQ(0u, section.second.count("admin users")) << section.first;
}

TEST_F(ShareDb, ReservedSectionNamesAndTakenNamesAreRefused)
{
    DbHolder db;
    OpenOnConf(db);
    for (const char *name : {"global", "GLOBAL", "Home", "printers", "PRINTERS"}) {
        VELMSHARE t = ShareTemplate(name, "/volume1/x");
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareDBSet(db.p, nullptr, &t)) << name;
        EXPECT_EQ(VELM_ERR_SHARE_NAME, VLIBCErrGet()) << name;
    }
    VELMSHARE taken = ShareTemplate("DATA", "/volume1/other");
    EXPECT_EQ(-1, VELMShareDBSet(db.p, nullptr, &taken));
    EXPECT_EQ(VELM_ERR_SHARE_EXISTS, VLIBCErrGet());
    /* Under its old name it replaces the share, also renamed. */
    VELMSHARE renamed = ShareTemplate("stuff", "/volume1/stuff");
    ASSERT_EQ(0, VELMShareDBSet(db.p, "Data", &renamed));
    ShareHolder s;
    EXPECT_EQ(-1, VELMShareDBGet(db.p, "data", &s.p));
    ASSERT_EQ(0, VELMShareDBGet(db.p, "STUFF", &s.p));
    EXPECT_STREQ("/volume1/stuff", s.p->szPath);
    EXPECT_EQ(0, VELMShareDBDelete(db.p, "stuff"));
    EXPECT_EQ(-1, VELMShareDBGet(db.p, "stuff", &s.p));
    EXPECT_EQ(VELM_ERR_SHARE_NOT_FOUND, VLIBCErrGet());
    EXPECT_EQ(-1, VELMShareDBSet(nullptr, nullptr, &renamed));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
}

TEST_F(ShareDb, ANameTooLongForItsKeyIsNotFoundNorStored)
{
    Conf(kConf);
    const std::string longName(600, 'a');
    ShareHolder s;
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMShareGet(longName.c_str(), &s.p));
    EXPECT_EQ(VELM_ERR_NAME_TOO_LONG, VLIBCErrGet());
    /* A 491-byte name fits its key; its first 491 bytes with more behind do not match. */
    DbHolder db;
    db.p = VELMShareDBOpenDefault();
    ASSERT_NE(nullptr, db.p);
    EXPECT_EQ(-1, VELMShareDBGet(db.p, (std::string("data") + std::string(600, ' ')).c_str(), &s.p));
}

/* A share is read as the file server reads its section: continued lines, any letter case
 * and blanks in a name, synonyms, the last value of a setting and of every header of the
 * name, Samba's defaults for what is not given; testparm reads the same file alike. */
TEST_F(ShareDb, SharesAreReadAsTheFileServerReadsTheirSections)
{
    struct Case {
        const char *name, *text, *path, *comment;
        int fType;
    } cases[] = {
        {"spelling", "[docs]\n\tPath = /volume1/docs\n\tComment=team\n\tGuest OK = yes\n\tRead Only = no\n",
         "/volume1/docs", "team", VELM_SHARE_RW},
        {"continued lines", "[docs]\n\tpath = /volume1/\\\ndocs\n\tcomment = \"a \\\n  b\"\n", "/volume1/docs",
         "a b", VELM_SHARE_NOACC},
        {"synonyms", "[docs]\n\tdirectory = /volume1/docs\n\tpublic = yes\n\twritable = yes\n",
         "/volume1/docs", "", VELM_SHARE_RW},
        {"the last of writeable and read only", "[docs]\n\tpath=/volume1/docs\n\tguest ok=yes\n"
         "\twriteable=yes\n\tread only=yes\n", "/volume1/docs", "", VELM_SHARE_RO},
        {"every header of the name", "[docs]\n\tpath=/volume1/a\n\tcomment=first\n[b]\n\tpath=/volume1/b\n"
         "[Docs]\n\tpath=/volume1/docs\n", "/volume1/docs", "first", VELM_SHARE_NOACC},
        {"a header read to its first bracket", "[docs]x] ; note\n\tpath=/volume1/docs\n\tline without equals\n",
         "/volume1/docs", "", VELM_SHARE_NOACC},
        {"carriage returns", "[docs]\r\n\tpath=/volume1/docs\r\n\tcomment=c\r\n", "/volume1/docs", "c",
         VELM_SHARE_NOACC},
        {"the later value", "[docs]\n\tpath=/volume1/old\n\tpath=/volume1/docs\n", "/volume1/docs", "",
         VELM_SHARE_NOACC},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Conf(std::string("[global]\n\tworkgroup = WG\n") + c.text);
        SetMtime(VELM_SMB_CONF, time(nullptr) - 300 + 10 * n++);
        ShareHolder s;
        ASSERT_EQ(0, VELMShareGet("docs", &s.p)) << std::hex << VLIBCErrGet() << log.All();
        EXPECT_STREQ(c.path, s.p->szPath);
        EXPECT_STREQ(c.comment, s.p->szComment);
        EXPECT_EQ(c.fType, s.p->fType);
        if (!HaveTestparm())
            continue;
        Parsed p = Testparm();
        ASSERT_EQ(0, p.status) << p.err;
        EXPECT_EQ(c.path, p.sections["docs"]["path"]) << p.out;
        /* testparm shows a value as written; the server drops its quotes where it uses it. */
        std::string comment = p.sections["docs"].count("comment") ? p.sections["docs"]["comment"] : "<none>";
        if (comment.size() > 1 && comment.front() == '"' && comment.back() == '"')
            comment = comment.substr(1, comment.size() - 2);
        EXPECT_EQ(*c.comment ? c.comment : "<none>", comment);
        EXPECT_EQ(c.fType == VELM_SHARE_NOACC ? "<none>" : "Yes",
                  p.sections["docs"].count("guest ok") ? p.sections["docs"]["guest ok"] : "<none>");
    }
}

/* Settings before the first header and under a second header of [global] are global ones:
 * a regeneration keeps every one, and a share no header opened to guests stays closed. */
TEST_F(ShareDb, ARegenerationKeepsEveryGlobalSettingAndOpensNoShareToGuests)
{
    Conf("workgroup = EARLY\n[global]\n\tsecurity = user\n[docs]\n\tpath=/volume1/docs\n"
         "[GLOBAL]\n\tserver string = NAS\n");
    ASSERT_EQ(0, SetAndDump(ShareTemplate("added", "/volume1/added"))) << std::hex << VLIBCErrGet();
    const std::string text = ConfText();
    EXPECT_EQ(0u, text.find("[global]\n\tworkgroup = EARLY\n\tsecurity = user\n\tserver string = NAS\n"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("[GLOBAL]")) << text;
    if (!HaveTestparm())
        GTEST_SKIP() << "testparm (samba-common-bin) is not installed";
    Parsed p = Testparm();
    ASSERT_EQ(0, p.status) << p.err;
    EXPECT_EQ("EARLY", p.sections["global"]["workgroup"]) << p.out;
    EXPECT_EQ("NAS", p.sections["global"]["server string"]) << p.out;
    EXPECT_EQ(0u, p.sections["docs"].count("guest ok")) << p.out;
    EXPECT_EQ(0u, p.sections["docs"].count("read only") + p.sections["docs"].count("writeable")) << p.out;
}

/* A file the file server refuses whole (a header without its bracket, a setting without a
 * name) holds no share it offers: the build fails with 0x4000 and names the line. */
TEST_F(ShareDb, AFileTheFileServerRefusesFailsTheBuildAndNamesTheLine)
{
    const char *const texts[] = {"[docs]\n\tpath=/volume1/docs\n\t= no name\n",
                                 "[docs\n\tpath=/volume1/docs\n"};
    int n = 0;
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        Conf(std::string(kConf) + text);
        SetMtime(VELM_SMB_CONF, time(nullptr) - 300 + 10 * n++);
        const std::string before = ConfText();
        log.Clear();
        ShareHolder s;
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareGet("data", &s.p));
        EXPECT_EQ(VLIB_ERR_MALFORMED, VLIBCErrGet());
        EXPECT_TRUE(Logged("of smb.conf is one the file server refuses the file for")) << log.All();
        EXPECT_EQ(-1, SetAndDump(ShareTemplate("added", "/volume1/added")));
        EXPECT_EQ(before, ConfText());
        if (HaveTestparm())
            EXPECT_NE(0, Testparm().status) << "the file server refuses it too";
    }
}

/* A cache that cannot be opened is no fault of smb.conf: the rebuild fails with the
 * cache's code, and the database, its sync time and smb.conf stay as they were. */
TEST_F(ShareDb, AUserCacheThatCannotOpenFailsTheRebuildAndKeepsTheShares)
{
    {
        DbHolder db;
        OpenOnConf(db);
    }
    const std::string conf = ConfText(), stored = ReadHostFile(DbFile());
    ASSERT_EQ(0, unlink(box.Path("/etc/velmuser.conf").c_str()));
    for (const std::string &name : box.List("/tmp")) {
        if (name.rfind(".db.user", 0) == 0) {
            ASSERT_EQ(0, unlink(box.Path("/tmp/" + name).c_str())) << name;
        }
    }
    SetMtime(VELM_SMB_CONF, time(nullptr) - 60);
    VLIBCErrSet(0);
    EXPECT_EQ(nullptr, VELMShareDBOpenDefault());
    EXPECT_NE(0, VLIBCErrGet());
    EXPECT_EQ(stored, ReadHostFile(DbFile()));
    ShareHolder s;
    EXPECT_EQ(-1, VELMShareGet("data", &s.p));
    EXPECT_EQ(conf, ConfText());
    WriteAccounts();
    ASSERT_EQ(0, VELMShareGet("data", &s.p)) << std::hex << VLIBCErrGet();
    EXPECT_EQ(0, VELMShareGet("music", &s.p));
}

/* The comment is written between double quotes, where a last backslash continues
 * nothing: such a share is read, kept and written like any other. */
TEST_F(ShareDb, AQuotedCommentEndingInABackslashSurvivesARegeneration)
{
    Conf(std::string(kConf) + "[a-win]\n\tcomment=\"C:\\\"\n\tpath=/volume1/win\n");
    ShareHolder s;
    ASSERT_EQ(0, VELMShareGet("a-win", &s.p)) << log.All();
    EXPECT_STREQ("C:\\", s.p->szComment);
    DbHolder db;
    db.p = VELMShareDBOpenDefault();
    ASSERT_NE(nullptr, db.p);
    ASSERT_EQ(0, VELMShareDBDump(db.p));
    EXPECT_NE(std::string::npos, ConfText().find("[a-win]\n")) << ConfText();
    EXPECT_NE(std::string::npos, ConfText().find("\tcomment=\"C:\\\"\n")) << ConfText();
    if (!HaveTestparm())
        GTEST_SKIP() << "testparm (samba-common-bin) is not installed";
    Parsed p = Testparm();
    ASSERT_EQ(0, p.status) << p.err;
    EXPECT_EQ("/volume1/win", p.sections["a-win"]["path"]) << p.out;
    EXPECT_EQ("nobody Bob nobody", p.sections["data"]["invalid users"]) << p.out;
}

/* smb.conf files of other machines hold shares outside the volumes, with paths and lists
 * that no share set here may take: the rules of what may be set are not theirs. They are
 * read as they stand, every one listed, and written back as they were. */
TEST_F(ShareDb, StoredSharesAreReadAndWrittenBackAsTheyStand)
{
    box.Write("/etc/group", box.Read("/etc/group") + "staff:x:300:\n");
    Conf("[global]\n\tworkgroup = LAB\n"
         "[scratch]\n\tpath = /scratch\n\tread only = no\n"
         "[samba]\n\tpath = /mnt/disk1/samba\n\twrite list = @staff\n"
         "[odd]\n\tpath = /volume1/../srv/a%Hb\n");
    EXPECT_EQ((std::vector<std::string>{"odd", "samba", "scratch"}), Enum(1));
    ShareHolder s;
    ASSERT_EQ(0, VELMShareGet("scratch", &s.p)) << std::hex << VLIBCErrGet();
    EXPECT_STREQ("/scratch", s.p->szPath);
    ASSERT_EQ(0, VELMShareGet("samba", &s.p));
    EXPECT_STREQ("/mnt/disk1/samba", s.p->szPath);
    EXPECT_STREQ("@staff", s.p->szRWList);
    ASSERT_EQ(0, VELMShareGet("odd", &s.p));
    EXPECT_STREQ("/volume1/../srv/a%Hb", s.p->szPath);

    /* A share set beside them: the file keeps every share with its path. */
    ASSERT_EQ(0, SetAndDump(ShareTemplate("added", "/volume1/added"))) << std::hex << VLIBCErrGet();
    const std::string text = ConfText();
    for (const char *line : {"[scratch]\n", "\tpath=/scratch\n", "[samba]\n", "\tpath=/mnt/disk1/samba\n",
                             "\twrite list=nobody,@staff,nobody\n", "\tpath=/volume1/../srv/a%Hb\n",
                             "[added]\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line << text;
    EXPECT_EQ((std::vector<std::string>{"added", "odd", "samba", "scratch"}), Enum(1));
    if (!HaveTestparm())
        GTEST_SKIP() << "testparm (samba-common-bin) is not installed";
    Parsed p = Testparm();
    ASSERT_EQ(0, p.status) << p.err;
    EXPECT_EQ("/scratch", p.sections["scratch"]["path"]) << p.out;
    EXPECT_EQ("/mnt/disk1/samba", p.sections["samba"]["path"]) << p.out;
}

/* A share section that cannot be stored as it stands fails the build with its code: a
 * database without it would list fewer shares than the file holds, and a regeneration
 * would drop it. smb.conf stays until it is mended. */
TEST_F(ShareDb, ASectionThatCannotBeStoredFailsTheBuildAndKeepsSmbConf)
{
    struct {
        const char *section, *why;
    } cases[] = {{"[rel]\n\tpath=volume1/rel\n", "section [rel] of smb.conf cannot be stored: the path is not absolute"},
                 {"[rel]\n\tcomment=no path\n", "section [rel] of smb.conf cannot be stored: a value breaks its line, or no path"},
                 {"[rel]\n\tpath=/volume1/rel\\", "section [rel] of smb.conf cannot be stored: a value breaks its line"},
                 {"[-rel]\n\tpath=/volume1/rel\n", "section [-rel] of smb.conf cannot be stored: no share name"},
                 {"[print$]\n\tpath=/var/spool/samba\n", "section [print$] of smb.conf cannot be stored: no share name"},
                 {"[global]\n\tserver string = NAS \\", "section [Global] of smb.conf cannot be stored: its last line ends in a backslash"},
                 {"[global]\n\tserver string = NAS \\\n", "section [Global] of smb.conf cannot be stored: its last line ends in a backslash"}};
    int n = 0;
    for (const auto &c : cases) {
        Conf(std::string(kConf) + c.section);
        SetMtime(VELM_SMB_CONF, time(nullptr) - 300 + 10 * n++);
        log.Clear();
        const std::string before = ConfText();
        ShareHolder s;
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareGet("data", &s.p)) << c.section;
        EXPECT_EQ(VLIB_ERR_MALFORMED, VLIBCErrGet()) << "smb.conf holds what cannot be kept";
        EXPECT_TRUE(Logged(c.why)) << log.All();
        EXPECT_TRUE(Logged("no share is read or written until it is mended")) << log.All();
        EXPECT_EQ((std::vector<std::string>{"<failed>"}), Enum(1)) << "never fewer shares";
        VLIBCErrSet(0);
        EXPECT_EQ(-1, SetAndDump(ShareTemplate("added", "/volume1/added"))) << c.section;
        EXPECT_EQ(VLIB_ERR_MALFORMED, VLIBCErrGet());
        EXPECT_EQ(before, ConfText()) << c.section;
    }
    /* Mended, it is read again and written whole. */
    Conf(kConf);
    SetMtime(VELM_SMB_CONF, time(nullptr) - 30);
    ASSERT_EQ(0, SetAndDump(ShareTemplate("added", "/volume1/added"))) << std::hex << VLIBCErrGet();
    EXPECT_NE(std::string::npos, ConfText().find("[added]\n"));
    EXPECT_NE(std::string::npos, ConfText().find(kDataSection));
}

TEST_F(ShareDb, EncryptionAndEmptyListsRoundTrip)
{
    Conf(kConf);
    VELMSHARE t = ShareTemplate("locked", "/volume1/locked");
    t.status = VELM_SHARE_ENC_LOCKED;
    t.browseable = 1;
    ASSERT_EQ(0, SetAndDump(t));
    const std::string text = ConfText();
    EXPECT_NE(std::string::npos,
              text.find("[locked]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,nobody\n"
                        "\tcomment=\n\tpath=/volume1/locked\n\tguest ok=yes\n"
                        "\tbrowseable=no\n\tencryption=show\n\tlenEncKey=32\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("\tread list=nobody,nobody\n\twrite list=nobody,nobody\n"));
    /* Read back from the file, not from the stored record. */
    ASSERT_EQ(0, unlink(DbFile().c_str()));
    ShareHolder s;
    ASSERT_EQ(0, VELMShareGet("locked", &s.p));
    EXPECT_EQ(VELM_SHARE_ENC_LOCKED, s.p->status);
    EXPECT_EQ(1, s.p->browseable);
}

TEST_F(ShareDb, ForbiddenSharesDenyTheUsersGroupAndValidUsersJoinBothLists)
{
    Conf(kConf);
    VELMSHARE t = ShareTemplate("moving", "/volume1/moving");
    t.status = VELM_SHARE_STATUS_FORBIDDEN;
    t.szDenyList = const_cast<char *>("Bob");
    t.szROList = const_cast<char *>("ann,Bob");
    t.szRWList = const_cast<char *>("ann");
    ASSERT_EQ(0, SetAndDump(t));
    const std::string text = ConfText();
    EXPECT_NE(std::string::npos,
              text.find("[moving]\n\tforbidden=nobody,Bob,nobody\n"
                        "\tinvalid users=nobody,@users,nobody\n"))
        << text;
    const size_t at = text.find("\tvalid users=nobody,", text.find("[moving]"));
    ASSERT_NE(std::string::npos, at);
    const std::string valid = text.substr(at, text.find('\n', at) - at);
    EXPECT_TRUE(valid == "\tvalid users=nobody,ann,Bob,nobody" ||
                valid == "\tvalid users=nobody,Bob,ann,nobody")
        << valid;
}

/* A build of many shares gives each the lists a share read alone gets: domain names kept
 * where the appliance is a member of the domain and runs its file service, dropped
 * otherwise, as smb.conf and the settings stand at that build (not at an earlier one). */
TEST_F(ShareDb, ManySharesGetTheDomainStateOfTheirBuild)
{
    struct Case {
        const char *what, *security, *runsamba, *deny, *rw;
    } cases[] = {
        {"member", "ads", "yes", "CORP\\dave,ann", "ann,CORP\\dave"},
        {"not a member", "user", "yes", "ann", "ann"},
        {"file service off", "ads", "no", "ann", "ann"},
        {"member again", "ads", "yes", "CORP\\dave,ann", "ann,CORP\\dave"},
    };
    constexpr int kShares = 50;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        box.Write("/etc/velminfo.conf", std::string("ldapbinded=\"no\"\nrunsamba=\"") + c.runsamba + "\"\n");
        std::string conf = std::string("[global]\n\tsecurity=") + c.security +
                           "\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n";
        for (int i = 0; i < kShares; i++)
            conf += "[s" + std::to_string(i) + "]\n\tpath=/volume1/s" + std::to_string(i) +
                    "\n\tinvalid users=CORP\\dave,ann\n\twrite list=ann,CORP\\dave\n";
        Conf(conf);
        ASSERT_EQ(0, VELMShareDBRebuild()) << std::hex << VLIBCErrGet();
        for (int i = 0; i < kShares; i++) {
            const std::string name = "s" + std::to_string(i);
            ShareHolder s;
            ASSERT_EQ(0, VELMShareGet(name.c_str(), &s.p)) << name;
            EXPECT_STREQ(c.deny, s.p->szDenyList) << name;
            EXPECT_STREQ(c.rw, s.p->szRWList) << name;
        }
    }
}

TEST_F(ShareDb, ASmallDatabaseFileIsRebuiltEvenWhenItsSyncTimeMatches)
{
    Conf(kConf);
    /* A well-formed database of small pages that says it is current, without shares. */
    BTREEINFO info = {};
    info.psize = 512;
    DB *raw = dbopen(DbFile().c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, &info);
    ASSERT_NE(nullptr, raw);
    VLIB_BDB db = {raw, VLIB_BDB_CURSOR_NEXT, 0, 0, 0};
    ASSERT_EQ(0, VLIBCBdbConfSyncTimeSet(&db, (int32_t)Mtime(VELM_SMB_CONF)));
    ASSERT_EQ(0, VLIBCBdbDeprecatedSet(&db, 0));
    raw->close(raw);
    box.Record(VELM_SHAREDB_PATH);
    struct stat st;
    ASSERT_EQ(0, stat(DbFile().c_str(), &st));
    ASSERT_LT(st.st_size, 8192);
    ShareHolder s;
    ASSERT_EQ(0, VELMShareGet("data", &s.p));
    EXPECT_TRUE(Logged("so rebuild db.")) << log.All();
}

TEST_F(ShareDb, AChangedSmbConfIsReadAgainAndReplacedFilesAreReopened)
{
    Conf(kConf);
    DbHolder held;
    held.p = VELMShareDBOpenDefault();
    ASSERT_NE(nullptr, held.p);
    EXPECT_EQ(0, VELMShareDBCheckAndRebuild(&held.p));
    /* Other code edits smb.conf: the next open rebuilds, and marks the old file. */
    Conf(std::string(kConf) + "[late]\n\tpath=/volume1/late\n");
    SetMtime(VELM_SMB_CONF, time(nullptr) - 60);
    ShareHolder s;
    ASSERT_EQ(0, VELMShareGet("late", &s.p));
    /* The handle held all along sees the mark and reopens the new file. */
    EXPECT_EQ(1, VELMShareDBCheckAndRebuild(&held.p));
    ASSERT_EQ(0, VELMShareDBGet(held.p, "late", &s.p));
    EXPECT_EQ(0, VELMShareDBCheckAndRebuild(&held.p));
    PVELMSHAREDB none = nullptr;
    EXPECT_EQ(-1, VELMShareDBCheckAndRebuild(&none));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
}

/* Another writer's edit of [global] in the very second of a regeneration (smb.conf replaced
 * whole, or changed in place with its size kept) is read again, never written back over. */
TEST_F(ShareDb, AnEditWithinTheSecondOfARegenerationIsNeverWrittenBackOver)
{
    struct Edit {
        const char *how;
        bool inPlace;
    };
    for (const Edit &e : {Edit{"replaced whole", false}, Edit{"changed in place", true}}) {
        Conf("[global]\n\tworkgroup = ONE\n");
        ASSERT_EQ(0, SetAndDump(ShareTemplate("first", "/volume1/first"))) << e.how;
        const std::string conf = box.Path(VELM_SMB_CONF);
        struct stat before;
        ASSERT_EQ(0, stat(conf.c_str(), &before));
        std::string text = ConfText();
        text.replace(text.find("ONE"), 3, "TWO");
        if (e.inPlace) {
            FILE *fp = fopen(conf.c_str(), "r+");
            ASSERT_NE(nullptr, fp);
            fputs(text.c_str(), fp);
            fclose(fp);
        } else {
            box.Write(VELM_SMB_CONF + std::string(".other"), text);
            ASSERT_EQ(0, rename((conf + ".other").c_str(), conf.c_str()));
        }
        /* The same second, and for the file replaced whole even the same nanosecond. */
        struct timespec times[2] = {before.st_atim, before.st_mtim};
        if (e.inPlace)
            times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
        ASSERT_EQ(0, utimensat(AT_FDCWD, conf.c_str(), times, 0));
        ASSERT_EQ(0, SetAndDump(ShareTemplate("second", "/volume1/second"))) << e.how;
        EXPECT_NE(std::string::npos, ConfText().find("workgroup = TWO")) << e.how << "\n" << ConfText();
        EXPECT_NE(std::string::npos, ConfText().find("[second]")) << e.how;
        unlink(DbFile().c_str());
    }
}

/* Two sections whose names fold to one key are two shares to the file server: neither is
 * handed out as the other, and no regeneration drops one (smb.conf is kept whole). */
TEST_F(ShareDb, SectionsWhoseNamesFoldToOneKeyAreBothKept)
{
    const std::string conf = "[global]\n\tworkgroup = WG\n[stra\xc3\x9f" "e]\n\tpath=/volume1/a\n[STRASSE]\n\tpath=/volume1/b\n";
    Conf(conf);
    ShareHolder s;
    for (const char *name : {"stra\xc3\x9f" "e", "STRASSE", "strasse"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareGet(name, &s.p)) << name;
        EXPECT_EQ(VELM_ERR_SHARE_EXISTS, VLIBCErrGet()) << name;
    }
    EXPECT_EQ(-1, SetAndDump(ShareTemplate("added", "/volume1/added")));
    EXPECT_EQ(conf, ConfText());
    /* Sections that differ only in ASCII letter case are one share to the server too, and
     * are read as one. */
    Conf("[global]\n[docs]\n\tpath=/volume1/a\n[DOCS]\n\tpath=/volume1/b\n");
    EXPECT_EQ(0, VELMShareGet("docs", &s.p));
}

/* A database file without its meta keys (made by no build) is rebuilt, not failed on. */
TEST_F(ShareDb, ADatabaseWithoutItsMetaKeysIsRebuilt)
{
    Conf(kConf);
    {
        DbHolder db;
        db.p = VELMShareDBOpenDefault();
        ASSERT_NE(nullptr, db.p);
        ASSERT_EQ(0, VLIBCBdbDelete(db.p->pDb, VLIB_BDB_KEY_DEPRECATED, strlen(VLIB_BDB_KEY_DEPRECATED) + 1));
        ASSERT_EQ(0, VLIBCBdbDelete(db.p->pDb, VLIB_BDB_KEY_SYNC_TIME, strlen(VLIB_BDB_KEY_SYNC_TIME)));
    }
    ShareHolder s;
    EXPECT_EQ(0, VELMShareGet("data", &s.p)) << std::hex << VLIBCErrGet();
    DbHolder db;
    db.p = VELMShareDBOpenDefault();
    ASSERT_NE(nullptr, db.p);
    EXPECT_EQ(0, VLIBCBdbDeprecatedGet(db.p->pDb));
}

TEST_F(ShareDb, AFailedRegenerationKeepsSmbConfAndTheNextOpenRebuildsFromIt)
{
    DbHolder db;
    OpenOnConf(db);
    VELMSHARE t = ShareTemplate("added", "/volume1/added");
    ASSERT_EQ(0, VELMShareDBSet(db.p, nullptr, &t));
    /* A planted value that would add a section to the file. */
    VELMSHARE evil = ShareTemplate("evil", "/volume1/evil");
    void *packed = VELMShareDBPack(&evil);
    ASSERT_NE(nullptr, packed);
    uint32_t cb;
    memcpy(&cb, (char *)packed + 44, 4);
    std::string value((char *)packed, cb);
    free(packed);
    const size_t at = value.find("/volume1/evil");
    ASSERT_NE(std::string::npos, at);
    value[at + 8] = '\n';
    ASSERT_EQ(0, VLIBCBdbSet(db.p->pDb, "EVIL", 5, value.data(), value.size()));
    const std::string before = ConfText();
    EXPECT_EQ(-1, VELMShareDBDump(db.p));
    EXPECT_EQ(before, ConfText());
    for (const std::string &name : box.List("/usr/velm/etc"))
        EXPECT_TRUE(name == "smb.conf" || name == "private") << name;
    VELMShareDBClose(db.p);
    db.p = nullptr;
    /* The refused change does not linger in the cache. */
    ShareHolder s;
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMShareGet("added", &s.p));
    EXPECT_EQ(VELM_ERR_SHARE_NOT_FOUND, VLIBCErrGet());
    EXPECT_EQ(0, VELMShareGet("data", &s.p));
}

TEST_F(ShareDb, RegenerationKeepsTheFilesOwnerAndMode)
{
    Conf(kConf);
    ASSERT_EQ(0, chmod(box.Path(VELM_SMB_CONF).c_str(), 0640));
    ASSERT_EQ(0, chown(box.Path(VELM_SMB_CONF).c_str(), 1026, 100));
    VELMSHARE t = ShareTemplate("added", "/volume1/added");
    ASSERT_EQ(0, SetAndDump(t));
    struct stat st;
    ASSERT_EQ(0, stat(box.Path(VELM_SMB_CONF).c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    EXPECT_EQ(1026u, st.st_uid);
    EXPECT_EQ(100u, st.st_gid);
    EXPECT_NE(std::string::npos, ConfText().find("[added]\n"));
}

/* Another user's entries at the names a rebuild once built under (this process's number
 * and the next) and at the live name while it is missing: the database is built and read,
 * nothing planted is opened, written or changed, and the rebuild leaves nothing in /tmp. */
TEST_F(ShareDb, NoNamePlantedBeforehandStopsTheDatabase)
{
    Conf(kConf);
    ASSERT_EQ(chmod(box.Path("/tmp").c_str(), 01777), 0);
    box.Write("/victim", "precious\n");
    std::vector<std::string> at = {DbFile()};
    for (pid_t pid : {getpid(), getpid() + 1})
        at.push_back(box.Path(std::string(VELM_SHAREDB_TMP_PATH) + "." + std::to_string(pid)));
    velmtest::ExpectEveryPlantKept(at, box.Path("/victim"), [&] {
        ShareHolder s;
        EXPECT_EQ(0, VELMShareGet("data", &s.p));
        for (const std::string &name : box.List("/tmp"))
            EXPECT_FALSE(name.size() == 24 && name.rfind(".db.velmshare.tmp.", 0) == 0) << name;
    });
}

/* Another user's database, a link or hard link to root's database elsewhere, a FIFO or a
 * file others can write at the live name is never opened: the database is rebuilt in its
 * place, nothing blocks, and the file elsewhere keeps its bytes, mode and owner. */
TEST_F(ShareDb, OnlyALiveDatabaseOfThisSystemIsOpened)
{
    ASSERT_EQ(chmod(box.Path("/tmp").c_str(), 01777), 0);
    {
        DbHolder db;
        OpenOnConf(db);
    }
    const std::string built = ReadHostFile(DbFile());
    box.Write("/etc/copy.db", built, 0666);
    const velmtest::HostFileState outside = velmtest::StateOf(box.Path("/etc/copy.db"));
    for (const velmtest::HostilePlant &p : velmtest::kHostilePlants) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(0, unlink(DbFile().c_str()));
        p.plant(DbFile(), box.Path("/etc/copy.db"), built);
        double t0 = velmtest::MonotonicSeconds();
        {
            DbHolder db;
            db.p = VELMShareDBOpenDefault();
            EXPECT_NE(nullptr, db.p);
        }
        EXPECT_LT(velmtest::MonotonicSeconds() - t0, 2.0);
        EXPECT_EQ(velmtest::StateOf(box.Path("/etc/copy.db")), outside);
        struct stat st;
        ASSERT_EQ(0, lstat(DbFile().c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1 && !(st.st_mode & 022));
    }
}

TEST_F(ShareDb, NoSmbConfMeansNoDatabase)
{
    VLIBCErrSet(0);
    ShareHolder s;
    EXPECT_EQ(-1, VELMShareGet("data", &s.p));
    EXPECT_EQ(VLIB_ERR_OPEN, VLIBCErrGet());
    EXPECT_TRUE(Logged("share db is still not ready after rebuild")) << log.All();
}

}  // namespace

/* A rebuild that fails leaves no file behind and no message of the database library on
 * standard error: its file is closed before it is removed. */
TEST_F(ShareDb, AFailedRebuildLeavesNoFileAndSaysNothingOnStderr)
{
    const struct {
        const char *what;
        bool conf;  // smb.conf is there, but the user cache the build reads cannot open
    } cases[] = {{"no smb.conf", false}, {"no user cache", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.conf) {
            Conf(kConf);
            ASSERT_EQ(0, unlink(box.Path("/etc/velmuser.conf").c_str()));
            for (const std::string &name : box.List("/tmp"))
                if (name.rfind(".db.user", 0) == 0)
                    ASSERT_EQ(0, unlink(box.Path("/tmp/" + name).c_str())) << name;
        }
        testing::internal::CaptureStderr();
        PVELMSHAREDB pDb = VELMShareDBOpenDefault();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(nullptr, pDb);
        if (pDb)
            VELMShareDBClose(pDb);
        EXPECT_NE(0, VLIBCErrGet());
        EXPECT_EQ("", err);
        for (const std::string &name : box.List("/tmp"))
            EXPECT_EQ(std::string::npos, name.find(".db.velmshare")) << name;
    }
}
