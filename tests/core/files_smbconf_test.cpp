// smb.conf read and changed as the file server reads it: each text is also given to the
// file server's own parser (testparm), and the two must agree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "real_readers.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/smbconf.hpp"

using velmtest::Sandbox;

namespace {

// Ours and Theirs answer in one form, so both can be held against a single expected string: the
// value, an empty string for a setting that is absent or empty, or "<refused>" for a file that is
// turned down as a whole.
class SmbConf : public ::testing::Test {
protected:
    std::string F() const { return sb.Path("/etc/smb.conf"); }
    void Put(const std::string &text) const { sb.Write("/etc/smb.conf", text); }
    /* What our reader and the file server read for one parameter of [global] ("" absent). */
    std::string Ours(const char *key) const
    {
        std::vector<vlib::SmbSetting> global;
        if (vlib::SmbSectionRead(F().c_str(), "global", global) < 0)
            return "<refused>";
        const vlib::SmbSetting *s = vlib::SmbSettingFind(global, key);
        return s ? s->value : "";
    }
    std::string Theirs(const char *key) const
    {
        velmtest::SambaConf conf = velmtest::Testparm(F());
        if (!conf.loaded)
            return "<refused>";
        const std::string *v = conf.Find("global", key);
        return v ? *v : "";
    }
    Sandbox sb;
};

TEST_F(SmbConf, ReaderTakesEverySettingAsTheFileServerDoes)
{
    VELM_NEED_READER(velmtest::kTestparmTool);
    // The rows fix the rules of the format. A backslash at a line's end, even with blanks after
    // it, joins the next line, whose "#b" or "[share2]" is then plain value; in a comment, or at
    // the very end of the file, it joins nothing. Keys ignore case and blanks but not underscores.
    // [globals], [ Global ] and settings before any header count as [global], and the last setting
    // of a key wins, across repeated sections too. A run of blanks shrinks to one: "a    b\t\tc  "
    // becomes "a b\tc".
    const struct {
        const char *text, *value;
    } cases[] = {
        {"[global]\n\tserver string = a \\\n\tb\n", "a b"},
        {"[global]\n\tserver string = a \\   \n#b\n", "a #b"},
        {"[global]\n\tserver string = s1 \\\n[share2]\n\tpath = /tmp\n", "s1 [share2]"},
        {"[global]\n\tserver string = x\\", "x\\"},
        {"[global]\n\tserver\\\n string = joined key\n", "joined key"},
        {"[global]\n\t# a comment \\\n\tserver string = comments never go on\n", "comments never go on"},
        {"[global]\n\tServer  String = spelt\n", "spelt"},
        {"[global]\n\tSERVERSTRING\t= spelt\n", "spelt"},
        {"[global]\n\tserver_string = an underscore is no blank\n", ""},
        {"[ Global ]\n\tserver string = x\n", "x"},
        {"[globals]\n\tserver string = x\n", "x"},
        {"server string = before any section\n[share]\n\tpath = /tmp\n", "before any section"},
        {"[global]\n\tserver string = one\n[s]\n\tpath = /tmp\n[GLOBAL]\n\tserver string = two\n", "two"},
        {"[global]\n\tserver string = a    b\t\tc  \r\n", "a b\tc"},
        {"[global]\r\n\tserver string = c\rr \\\r\n\t\r\n", "c\rr"},
        {"[global]\n\tserver string =\n", ""},
        {"[global]\n\tserver string = x\n[share\n", "<refused>"},
        {"[global]\n\t= x\n", "<refused>"},
    };
    // An unclosed header makes both readers refuse the whole file, even with a good setting before
    // it, and so does a line with an empty key.
    for (const auto &c : cases) {
        Put(c.text);
        EXPECT_EQ(Ours("server string"), c.value) << c.text;
        EXPECT_EQ(Theirs("server string"), c.value) << c.text;
    }
}

TEST_F(SmbConf, ReaderAnswersWhetherTheSectionStands)
{
    std::vector<vlib::SmbSetting> s;
    // The result tells three cases apart: 1 for a section that stands, 0 with a code for one that
    // does not, and -1 for a missing file.
    Put("[share]\n\tpath = /tmp\n");
    EXPECT_EQ(vlib::SmbSectionRead(F().c_str(), "global", s), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_EQ(vlib::SmbSectionRead(F().c_str(), "SHARE", s), 1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].key, "path");
    // A setting at the top of the file is enough for [global] to stand, without any header.
    Put("workgroup = W\n");
    EXPECT_EQ(vlib::SmbSectionRead(F().c_str(), "global", s), 1);
    EXPECT_EQ(vlib::SmbSectionRead(sb.Path("/etc/missing").c_str(), "global", s), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
}

TEST_F(SmbConf, ReaderTellsSharesApartAsTheFileServerDoes)
{
    VELM_NEED_READER(velmtest::kTestparmTool);
    Put("[global]\n"
        "[ share ]\n\tcomment = spaced\n[share]\n\tcomment = plain\n[share ]\n\tcomment = trailing\n"
        "[\xC3\xA9t\xC3\xA9]\n\tcomment = lower\n[\xC3\x89T\xC3\x89]\n\tpath = /tmp\n"
        "[\xC4\xB1]\n\tcomment = dotless\n[I]\n\tcomment = capital\n"
        "[\xE2\x84\xAA]\n\tcomment = kelvin\n[k]\n\tcomment = small\n");
    const velmtest::SambaConf theirs = velmtest::Testparm(F());
    ASSERT_TRUE(theirs.loaded) << theirs.output;
    /* Each share by the name testparm prints it, and another spelling of it. */
    const struct {
        const char *printed, *asked, *comment, *path;
    } cases[] = {
        {" share ", " share ", "spaced", nullptr},
        {"share", "SHARE", "plain", nullptr},
        {"share ", "share ", "trailing", nullptr},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "lower", "/tmp"},
        {"\xC4\xB1", "\xC4\xB1", "dotless", nullptr},
        {"I", "i", "capital", nullptr},
        {"\xE2\x84\xAA", "\xE2\x84\xAA", "kelvin", nullptr},
        {"k", "K", "small", nullptr},
    };
    for (const auto &c : cases) {
        // testparm's answer is looked up by the name as printed, ours by another spelling where
        // there is one, so it is our folding of names that is tried here.
        const std::string *comment = theirs.Find(c.printed, "comment");
        ASSERT_TRUE(comment) << c.printed << theirs.output;
        EXPECT_EQ(*comment, c.comment);
        std::vector<vlib::SmbSetting> ours;
        ASSERT_EQ(vlib::SmbSectionRead(F().c_str(), c.asked, ours), 1) << c.asked;
        const vlib::SmbSetting *s = vlib::SmbSettingFind(ours, "comment");
        ASSERT_TRUE(s) << c.asked;
        EXPECT_EQ(s->value, c.comment) << c.asked;
        s = vlib::SmbSettingFind(ours, "path");
        EXPECT_EQ(s ? s->value : "<none>", c.path ? c.path : "<none>") << c.asked;
    }
}

// The text in after is compared byte for byte, so it also fixes how a written line looks: a tab,
// the key as the change spells it, "=" and the value.
struct EditCase {
    const char *before;
    std::vector<vlib::SmbChange> changes;
    const char *after;
};

/* Each change made once and read back by the file server as made; every other setting it
 * reads as before. */
void ExpectReadBackAsChanged(const std::string &path, const velmtest::SambaConf &old,
                             const std::vector<vlib::SmbChange> &changes, const char *label)
{
    // ASSERT_TRUE returns from this helper alone, so after a failure the caller's loop still goes
    // on to its next case.
    velmtest::SambaConf now = velmtest::Testparm(path);
    ASSERT_TRUE(now.loaded) << label;
    std::map<std::string, std::string> expected = old.sections.at("global");
    for (const vlib::SmbChange &c : changes) {
        std::string key = c.key;
        // The old reading may spell the key differently from the change. Taking over its spelling
        // replaces that entry, where c.key would add a second one for the same setting. For a key
        // that was not there, c.key stays and erasing it does nothing.
        for (auto &[name, value] : expected)
            if (vlib::SmbNameFold(name) == vlib::SmbNameFold(c.key))
                key = name;
        if (c.remove)
            expected.erase(key);
        else
            expected[key] = c.value;
    }
    std::map<std::string, std::string> got = now.sections.at("global");
    EXPECT_EQ(got, expected) << label;
    auto others = old.sections;
    others.erase("global");
    auto nowOthers = now.sections;
    nowOthers.erase("global");
    EXPECT_EQ(nowOthers, others) << label;
}

TEST_F(SmbConf, EditReplacesTheWholeSettingOnceAndLeavesEveryOtherByte)
{
    VELM_NEED_READER(velmtest::kTestparmTool);
    // A replaced setting goes where the first line of its key stood. In the third case CORP takes
    // the place of PRE, ahead of the header, and OLD and OLD2 go, since a later line left behind
    // would win over the new one. In the rows whose last line ends in a backslash, the new key
    // goes before that line, as after it the value could swallow it.
    const EditCase cases[] = {
        /* A continued setting beside the one changed stays whole. */
        {"[global]\n\tworkgroup = OLD\n\thosts deny = 10.1.0.0/16 \\\n\t10.2.0.0/16\n\tserver string = nas\n",
         {{"workgroup", "CORP"}},
         "[global]\n\tworkgroup=CORP\n\thosts deny = 10.1.0.0/16 \\\n\t10.2.0.0/16\n\tserver string = nas\n"},
        /* The continued setting itself is replaced with all its lines. */
        {"[global]\n\thosts deny = 10.1.0.0/16 \\\n\t10.2.0.0/16\n\tserver string = nas\n",
         {{"hosts deny", "10.3.0.0/16"}}, "[global]\n\thosts deny=10.3.0.0/16\n\tserver string = nas\n"},
        /* Every spelling of the key, in every part of the section, is the one setting. */
        {"workgroup = PRE\n[global]\n\tWork Group = OLD\n\tserver string = nas\n[s]\n\tpath = /tmp\n"
         "[GLOBAL]\n\tWORKGROUP = OLD2\n",
         {{"workgroup", "CORP"}},
         "\tworkgroup=CORP\n[global]\n\tserver string = nas\n[s]\n\tpath = /tmp\n[GLOBAL]\n"},
        /* A new key follows the last setting of the first [global], before its comments. */
        {"; top\n[global]\n\tworkgroup = W\n\n# shares\n[s]\n\tpath = /tmp\n[global]\n\trealm = R\n",
         {{"server string", "NAS box"}, {"log file", "/var/log/samba/x.log"}},
         "; top\n[global]\n\tworkgroup = W\n\tserver string=NAS box\n\tlog file=/var/log/samba/x.log\n\n# shares\n"
         "[s]\n\tpath = /tmp\n[global]\n\trealm = R\n"},
        /* A last line without its line end keeps its value, even one ending in a backslash,
         * which a line end after it would make go on. */
        {"[global]\n\tserver string = a \\", {{"realm", "R"}},
         "[global]\n\trealm=R\n\tserver string = a \\"},
        {"[global]\n\tserver string = a \\\n", {{"realm", "R"}},
         "[global]\n\trealm=R\n\tserver string = a \\\n"},
        {"[global]", {{"realm", "R"}}, "[global]\n\trealm=R\n"},
        /* A removal takes every line of the key; a key that is not there changes nothing. */
        {"server string = no\n[global]\n\tServer String = no \\\n yes\n\tworkgroup = W\n",
         {{"server string", "", true}, {"client ldap sasl wrapping", "", true}},
         "[global]\n\tworkgroup = W\n"},
    };
    for (const EditCase &c : cases) {
        Put(c.before);
        // This reading must come before the edit, while the old text is still on disk.
        velmtest::SambaConf old = velmtest::Testparm(F());
        ASSERT_TRUE(old.loaded) << c.before;
        ASSERT_EQ(vlib::SmbSectionEdit(F().c_str(), "global", c.changes), 1) << c.before;
        EXPECT_EQ(sb.Read("/etc/smb.conf"), c.after) << c.before;
        ExpectReadBackAsChanged(F(), old, c.changes, c.before);
        for (const vlib::SmbChange &ch : c.changes)
            EXPECT_EQ(Ours(ch.key.c_str()), ch.remove ? "" : ch.value) << c.before << ch.key;
    }
}

TEST_F(SmbConf, EditRefusesWhatTheFileServerWouldReadOtherwise)
{
    const std::string before = "[global]\n\tworkgroup = W\n";
    // As values, "a  b" would lose a blank, blanks at either end would be trimmed, a last
    // backslash would join the next line and a line feed would start another setting. As keys,
    // "work=group" would be split at its "=", and a leading "[" or "#" would make a header or a
    // comment.
    const struct {
        const char *key, *value;
        int ret, code;
    } cases[] = {
        {"workgroup", "a  b", -1, 0x0D00},    {"workgroup", " a", -1, 0x0D00},
        {"workgroup", "a ", -1, 0x0D00},      {"workgroup", "a\\", -1, 0x0D00},
        {"workgroup", "a\nb = c", -1, 0x0D00}, {"workgroup", "a\rb", -1, 0x0D00},
        {"work=group", "a", -1, 0x0D00},      {"[global]", "a", -1, 0x0D00},
        {"#workgroup", "a", -1, 0x0D00},      {"", "a", -1, 0x0D00},
    };
    for (const auto &c : cases) {
        Put(before);
        VLIBCErrSet(0);
        EXPECT_EQ(vlib::SmbSectionEdit(F().c_str(), "global", {{c.key, c.value}}), c.ret) << c.value;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.value;
        EXPECT_EQ(sb.Read("/etc/smb.conf"), before);
    }
    /* No [global] at all, or a file the server refuses: nothing is written. */
    for (const char *text : {"[s]\n\tpath = /tmp\n", "[global]\n\tworkgroup = W\n[s\n"}) {
        // Here it only matters that both texts stay as they were. The calls below tell the results
        // apart: 0 when [global] is missing, -1 when the file itself is refused.
        Put(text);
        EXPECT_LE(vlib::SmbSectionEdit(F().c_str(), "global", {{"workgroup", "X"}}), 0) << text;
        EXPECT_EQ(sb.Read("/etc/smb.conf"), text);
    }
    Put("[s]\n\tpath = /tmp\n");
    EXPECT_EQ(vlib::SmbSectionEdit(F().c_str(), "global", {{"workgroup", "X"}}), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    Put("[global]\n\tworkgroup = W\n[s\n");
    EXPECT_EQ(vlib::SmbSectionEdit(F().c_str(), "global", {{"workgroup", "X"}}), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x4000);
}

TEST_F(SmbConf, EditKeepsOwnerAndModeAndWritesNothingUnchanged)
{
    // The text already has the form the editor writes, a tab and no blanks around "=", so setting
    // W again gives the same bytes.
    Put("[global]\n\tworkgroup=W\n");
    ASSERT_EQ(chmod(F().c_str(), 0640), 0);
    ASSERT_EQ(chown(F().c_str(), 1024, 100), 0);
    struct stat before;
    ASSERT_EQ(stat(F().c_str(), &before), 0);
    // An edit that changes nothing also returns 1, so it is the inode number that shows no new
    // file was put in place.
    EXPECT_EQ(vlib::SmbSectionEdit(F().c_str(), "global", {{"workgroup", "W"}}), 1);
    struct stat same;
    ASSERT_EQ(stat(F().c_str(), &same), 0);
    EXPECT_EQ(same.st_ino, before.st_ino) << "an edit that changes nothing leaves the file";
    EXPECT_EQ(vlib::SmbSectionEdit(F().c_str(), "global", {{"workgroup", "X"}}), 1);
    struct stat after;
    ASSERT_EQ(stat(F().c_str(), &after), 0);
    // A new inode number means the change arrived as a new file under the old name, so mode, owner
    // and group had to be carried over to it.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, 1024u);
    EXPECT_EQ(after.st_gid, 100u);
    EXPECT_EQ(sb.List("/etc").size(), 1u) << "no temporary file is left";
}

}  // namespace
