// The share writer on sandbox volumes: creating, renaming, moving and encrypting shares,
// the checks before anything changes, the plugins, and the undo of a failed change.
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <vector>
#include <filesystem>

#include "shareset_fixture.hpp"
#include "sized_mount.hpp"

namespace {

using velmtest::ShareHolder;
using velmtest::ShareTemplate;

// Exercises VELMShareSet end to end through the Create and Change helpers, then compares what it
// left behind: the folders on both volumes, smb.conf, the stored record and the settings file.
// Each test gets a fresh sandbox whose two volumes are added by the constructor. Refusal tests
// take a copy of smb.conf first and compare it afterwards, while failure tests disturb one input,
// run a change and look for the data at the old place. Tests that remove the database file make
// Get answer from smb.conf, so what was written there is also read back.
class ShareSet : public velmtest::ShareSetBase {
protected:
    // The base constructor has already built the sandbox when this runs. Volumes also sets md3's
    // writebio to "1", so a later "0" proves that the writer changed it.
    ShareSet() { Volumes(); }
    // Sets up one fault chosen by its text; a text that matches none changes nothing. The
    // read-only case rewrites only the mounts table, so the folder behind /volume2 still accepts
    // writes and the writer has to learn the state from the table.
    void Inject(const std::string &what)
    {
        if (what == "read-only destination")
            box.Write("/proc/mounts", "/dev/md2 /volume1 ext4 rw 0 0\n/dev/md3 /volume2 ext4 ro 0 0\n");
        else if (what == "settings unreadable")
            std::filesystem::remove(box.Path("/etc/velminfo.conf")), box.Mkdir("/etc/velminfo.conf");
        else if (what == "copy tool of the lists failing") {
            // The failing tool still records the folders it was given; only its exit status
            // differs from the working fake.
            velmtest::FakeRule failing = velmtest::SeenTargetsRule();
            failing.status = 1;
            fakes.Install("/usr/velm/bin/velmacltool", {failing});
        }
    }
    // Undoes all the faults whichever was injected. The settings path may be a folder by now,
    // hence remove_all before the file is written again. The file comes back empty, without the
    // defshare line of the base constructor.
    void Repair()
    {
        box.Write("/proc/mounts", "/dev/md2 /volume1 ext4 rw 0 0\n/dev/md3 /volume2 ext4 rw 0 0\n");
        std::filesystem::remove_all(box.Path("/etc/velminfo.conf"));
        box.Write("/etc/velminfo.conf", "");
        fakes.Install("/usr/velm/bin/velmacltool", {velmtest::SeenTargetsRule()});
    }
};

TEST_F(ShareSet, CreateMakesTheFolderAndFallsBackToOpenRightsWithoutTheKernelCall)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    struct stat st = {};
    ASSERT_EQ(0, stat(box.Path("/volume1/docs").c_str(), &st));
    EXPECT_EQ(0777u, st.st_mode & 07777);
    // Error 38 is ENOSYS on Linux: the call was tried once and refused as unknown, and the 0777
    // checked above comes from the fallback.
    EXPECT_NE(std::string::npos, box.Read("/simkernel/journal").find("413 -1 2\t/volume1/docs\t-1 errno=38\n"));
    EXPECT_TRUE(ConfHas("[docs]"));

    // The second share differs in two ways: an answer for call 413 is in place, and the folder
    // exists beforehand with 0750, a mode that must survive the creation.
    box.Write("/simkernel/413", "1\n");
    box.Mkdir("/volume1/kept");
    chmod(box.Path("/volume1/kept").c_str(), 0750);
    ASSERT_EQ(0, Create("kept", "/volume1/kept"));
    ASSERT_EQ(0, stat(box.Path("/volume1/kept").c_str(), &st));
    EXPECT_EQ(0750u, st.st_mode & 07777);

    // The path is free, so the refusal can only come from the name: "DOCS" and "docs" count as the
    // same share.
    EXPECT_EQ(-1, Create("DOCS", "/volume1/other"));
    EXPECT_EQ(VELM_ERR_SHARE_EXISTS, VLIBCErrGet());
}

TEST_F(ShareSet, AnEncryptedShareIsCreatedWithItsStoreOnAVolumeWhoseWritesAreNotBuffered)
{
    ASSERT_EQ(0, Create("secret", "/volume2/secret", VELM_SHARE_ENC_MOUNTED));
    struct stat st = {};
    // The store of an encrypted share stands beside its folder, under the share's name between two
    // "@" signs.
    ASSERT_EQ(0, stat(box.Path("/volume2/@secret@").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0777u, st.st_mode & 07777);
    EXPECT_EQ("0", box.Read("/sys/block/md3/md/writebio"));
    EXPECT_TRUE(ConfHas("[secret]"));
}

TEST_F(ShareSet, BadInputChangesNothing)
{
    const std::string before = ConfText();
    EXPECT_EQ(-1, VELMShareSet(nullptr, nullptr, nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    // In turn: a relative path, a volume without a folder, a parent step, an empty component, a
    // "." component, a place outside the volumes, and a path that leaves its volume through a
    // link.
    for (const char *path : {"volume1/x", "/volume1", "/volume1/a/../b", "/volume1//b", "/volume1/./b", "/home/x",
                             "/volume1/link/x"}) {
        // The link is made only for its own case. That path is well formed as text, so refusing it
        // takes a look at the file system.
        if (std::string(path) == "/volume1/link/x")
            symlink("/", box.Path("/volume1/link").c_str());
        // Clearing the error first keeps the code left by the previous path from satisfying the
        // check below.
        VLIBCErrSet(0);
        EXPECT_EQ(-1, Create("bad", path)) << path;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << path;
    }
    // The path is 9 + 4100 = 4109 characters, past Linux's PATH_MAX of 4096, and it gets an error
    // of its own instead of the general bad parameter.
    std::string longPath = "/volume1/" + std::string(4100, 'a');
    EXPECT_EQ(-1, Create("long", longPath.c_str()));
    EXPECT_EQ(VELM_ERR_NAME_TOO_LONG, VLIBCErrGet());
    EXPECT_EQ(-1, Create("bad/name", "/volume1/x"));
    EXPECT_EQ(VELM_ERR_SHARE_NAME, VLIBCErrGet());
    EXPECT_EQ(before, ConfText());
    EXPECT_FALSE(box.Exists("/volume1/x"));
}

/* A list as testparm prints it: names apart at blanks, those it keeps whole with a blank
 * inside between double quotes. */
std::vector<std::string> PrintedList(const std::string &text)
{
    std::vector<std::string> names;
    std::string name;
    // "any" remembers that a quote was seen, so "" yields an empty name where bare blanks yield
    // nothing. For example, nobody "domain guests" nobody gives three names, as the blank between
    // the quotes is kept as a character.
    bool quoted = false, any = false;
    for (char ch : text) {
        if (ch == '"') {
            quoted = !quoted;
            any = true;
        } else if (ch == ' ' && !quoted) {
            // Several blanks in a row add no empty names.
            if (any || !name.empty())
                names.push_back(name);
            name.clear();
            any = false;
        } else {
            name += ch;
        }
    }
    // The last name has no blank after it, so it is added here.
    if (any || !name.empty())
        names.push_back(name);
    return names;
}

/* Names and comments at their edges, stored through the writer and regenerated: the real
 * file server reads every list entry as one name and every comment as written (between
 * the quotes it keeps), and the system's own reader reads them back the same. */
TEST_F(ShareSet, ListEntriesAndCommentsReachSmbConfWhole)
{
    SKIP_WITHOUT_TESTPARM();
    // The second case denies this group by its local name, which holds a blank; the group has to
    // be known to the sandbox before the share is stored.
    box.Write("/etc/group", box.Read("/etc/group") + "domain guests:x:200:\n");
    // The long name is 1 + 200 + 1 + 50 = 252 characters with a blank inside, so both its length
    // and its quoting are tried.
    const std::string longComment(1000, 'c'), longName = "@" + std::string(200, 'g') + " " + std::string(50, 'h');
    const struct {
        const char *what, *comment, *deny, *rw, *ro;
    } cases[] = {
        {"the groups of a domain", "team files", "@CORP\\domain guests", "@CORP\\domain admins", ""},
        {"a local group with a blank", "one\ttwo", "@domain guests", "ann", "Bob"},
        {"percent, hash and semicolon", "100% a%Hb %U #x ;y", "", "a;b", "c d;e"},
        {"backslashes", "C:\\dir", "back\\slash", "", "\\lead"},
        {"quotes in a comment", "say \"hi\"", "", "", ""},
        {"UTF-8", "\xC3\x9C" "n\xC3\xAF c\xC3\xB8" "d\xC3\xA9", "\xE5\x90\x8D \xE5\x89\x8D", "", ""},
        {"long", longComment.c_str(), longName.c_str(), "", ""},
    };
    std::vector<std::string> names;
    for (const auto &c : cases) {
        names.push_back("s" + std::to_string(names.size()));
        const std::string path = "/volume1/" + names.back();
        VELMSHARE t = ShareTemplate(names.back().c_str(), path.c_str());
        t.szComment = const_cast<char *>(c.comment);
        t.szDenyList = const_cast<char *>(c.deny);
        t.szRWList = const_cast<char *>(c.rw);
        t.szROList = const_cast<char *>(c.ro);
        ASSERT_EQ(0, VELMShareSet(nullptr, &t, nullptr)) << c.what << std::hex << VLIBCErrGet();
    }
    // Builds the list expected in smb.conf from the stored one: split at commas only, with
    // "nobody" at both ends. "ann" becomes nobody, ann, nobody; an empty list becomes nobody,
    // nobody; "a;b" stays one name.
    auto entries = [](const char *list) {
        std::vector<std::string> v = {"nobody"};
        for (std::string_view rest = list; !rest.empty();) {
            size_t comma = rest.find(',');
            v.emplace_back(rest.substr(0, comma));
            // Without a comma the whole rest was taken above, and the empty view ends the loop.
            rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
        }
        v.push_back("nobody");
        return v;
    };
    // All the shares are stored before the single testparm run, so a value that spilled into a
    // neighbouring section would show as well.
    velmtest::Parsed p = Testparm();
    ASSERT_EQ(0, p.status) << p.err;
    for (size_t i = 0; i < names.size(); i++) {
        const auto &c = cases[i];
        auto &section = p.sections[names[i]];
        EXPECT_EQ(c.comment, section["comment"]) << c.what;
        EXPECT_EQ(entries(c.deny), PrintedList(section["invalid users"])) << c.what << ": " << section["invalid users"];
        EXPECT_EQ(entries(c.rw), PrintedList(section["write list"])) << c.what;
        EXPECT_EQ(entries(c.ro), PrintedList(section["read list"])) << c.what;
        EXPECT_EQ("/volume1/" + names[i], section["path"]) << c.what;
    }
    /* Read back from smb.conf by the system: the comment whole, a local name whole. */
    ASSERT_EQ(0, unlink(DbFile().c_str()));
    for (size_t i = 0; i < names.size(); i++) {
        ShareHolder s;
        s.p = Get(names[i].c_str());
        ASSERT_NE(nullptr, s.p) << cases[i].what;
        EXPECT_STREQ(cases[i].comment, s.p->szComment) << cases[i].what;
    }
    // "s1" is the second case, the one with the local group.
    ShareHolder local;
    local.p = Get("s1");
    ASSERT_NE(nullptr, local.p);
    EXPECT_STREQ("@domain guests", local.p->szDenyList);
    EXPECT_STREQ("ann", local.p->szRWList);
}

/* Values the file server would read otherwise, or that would name other folders or
 * people there, are refused before anything changes. */
TEST_F(ShareSet, ValuesTheFileServerReadsOtherwiseAreRefused)
{
    const std::string before = ConfText();
    // These cover blanks at the edge of a component, a percent sign, two blanks in a row, volume
    // names that are not a plain number, a tab and a quote. Single blanks inside a list name are
    // accepted in the test above.
    for (const char *path : {"/volume1/secret ", "/volume1/ secret", "/volume1/a%Hb", "/volume1/a  b",
                             "/volumesX/a", "/volume01/a", "/volume1/a\tb", "/volume1/secret\""}) {
        VLIBCErrSet(0);
        EXPECT_EQ(-1, Create("bad", path)) << path;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << path;
    }
    // Lists are split at commas without trimming: "ann, bob" would give " bob" and "bob ,ann"
    // would give "bob ", both with a blank at an edge. In "ann,%S" the first name is good, so
    // later entries have to be checked too.
    for (const char *entry : {"a\"b", "%U", "ann,%S", "ann, bob", "bob ,ann", "@domain  guests", "a \tb"}) {
        VELMSHARE t = ShareTemplate("bad", "/volume1/bad");
        t.szRWList = const_cast<char *>(entry);
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareSet(nullptr, &t, nullptr)) << entry;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << entry;
    }
    EXPECT_EQ(before, ConfText());
    EXPECT_FALSE(box.Exists("/volume1/bad"));
}

/* A comment reaches smb.conf as it stands, and testparm reads back what the system reads
 * back; one the file server would read otherwise is refused, unless it is the comment the
 * share already has (read from smb.conf as it stands), which is written back so that the
 * system reads it whole again. */
TEST_F(ShareSet, CommentsTheFileServerCannotHoldAreRefused)
{
    SKIP_WITHOUT_TESTPARM();
    // Position matters: a tab at the end is refused here, while one between two letters is held
    // below, and a backslash is refused only as the last character. Quotes are refused when they
    // enclose the whole comment.
    for (const char *comment : {" lead", "trail ", "a  b", "a\t b", "tab\t", "\fform", "feed\v", "end\\",
                                "\"quoted\"", "\"\"", "line\nend", "cr\r", "cr\rin"}) {
        VELMSHARE t = ShareTemplate("bad", "/volume1/bad");
        t.szComment = const_cast<char *>(comment);
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMShareSet(nullptr, &t, nullptr)) << comment;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << comment;
    }
    // The near misses of the refused list: quotes that do not enclose the whole text, a lone quote
    // at either end, control bytes, and the signs that could start a comment line or a macro.
    const char *held[] = {"a\"b\" c", "\"open", "shut\"", "ctl\x01\x1b\x7f bytes", "tab\tin", "a\\b", "#x", ";y",
                          "100% #a ;b", "caf\xc3\xa9 \xe2\x82\xac"};
    std::vector<std::string> names;
    for (const char *comment : held) {
        names.push_back("c" + std::to_string(names.size()));
        const std::string path = "/volume1/" + names.back();
        VELMSHARE t = ShareTemplate(names.back().c_str(), path.c_str());
        t.szComment = const_cast<char *>(comment);
        ASSERT_EQ(0, VELMShareSet(nullptr, &t, nullptr)) << comment;
    }
    /* A stored comment the file server cannot hold stays through a change of the share. */
    Conf(ConfText() + "[old]\n\tcomment=\" edges \"\n\tpath=/volume1/old\n");
    // The share was written into smb.conf by hand, so its folder has to be made by hand too.
    box.Mkdir("/volume1/old");
    ShareHolder old;
    old.p = Get("old");
    ASSERT_NE(nullptr, old.p);
    ASSERT_STREQ(" edges ", old.p->szComment);
    // Only another field changes. The comment goes back exactly as it was read, which is what lets
    // it through although the same text is refused for a new share.
    old.p->browseable = 0;
    ASSERT_EQ(0, VELMShareSet("old", old.p, nullptr)) << std::hex << VLIBCErrGet();
    EXPECT_TRUE(ConfHas("\tcomment=\" edges \"\n")) << ConfText();
    velmtest::Parsed p = Testparm();
    ASSERT_EQ(0, p.status) << p.err;
    // With the database file gone, the reads below have to come from smb.conf; the stored record
    // could otherwise hide a comment written wrongly there.
    ASSERT_EQ(0, unlink(DbFile().c_str()));
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(held[i], p.sections[names[i]]["comment"]) << held[i];
        ShareHolder s;
        s.p = Get(names[i].c_str());
        ASSERT_NE(nullptr, s.p);
        EXPECT_STREQ(held[i], s.p->szComment);
    }
    ShareHolder again;
    again.p = Get("old");
    ASSERT_NE(nullptr, again.p);
    EXPECT_STREQ(" edges ", again.p->szComment);
}

TEST_F(ShareSet, RenameOnOneVolumeMovesTheFolderAndTheSettingsThatNameIt)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    ASSERT_EQ(0, Create("other", "/volume1/other"));
    box.Write("/volume1/docs/a.txt", "data");
    // The second setting names the share in capitals, so the rename has to find it without regard
    // to case.
    box.Write("/etc/velminfo.conf", "defshare=\"docs\"\nftpanonymousroot=\"DOCS\"\n");
    EXPECT_EQ(-1, Change("docs", "other", "/volume1/other"));
    EXPECT_EQ(VELM_ERR_SHARE_EXISTS, VLIBCErrGet());
    // A change of case alone must not be taken for a clash with the share itself.
    ASSERT_EQ(0, Change("docs", "Docs", "/volume1/docs"));
    ASSERT_EQ(0, Change("Docs", "papers", "/volume1/papers"));
    EXPECT_EQ("data", box.Read("/volume1/papers/a.txt"));
    EXPECT_FALSE(box.Exists("/volume1/docs"));
    EXPECT_EQ("/volume1/papers", PathOf("papers"));
    EXPECT_TRUE(ConfHas("[papers]"));
    EXPECT_FALSE(ConfHas("[Docs]"));
    std::string info = box.Read("/etc/velminfo.conf");
    EXPECT_NE(std::string::npos, info.find("defshare=\"papers\""));
    EXPECT_NE(std::string::npos, info.find("ftpanonymousroot=\"papers\""));
    /* A default share of a long name is read whole and follows too. */
    const std::string longName(32, 'l');
    ASSERT_EQ(0, Create(longName.c_str(), "/volume1/long"));
    box.Write("/etc/velminfo.conf", "defshare=\"" + longName + "\"\n");
    // The path stays the same, so only the name and the setting that holds it change.
    ASSERT_EQ(0, Change(longName.c_str(), "short", "/volume1/long"));
    EXPECT_EQ("defshare=\"short\"\n", box.Read("/etc/velminfo.conf"));
}

TEST_F(ShareSet, MoveToAnotherVolumeCopiesThroughTmpAndRemovesTheSource)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    // The file lies one folder down, so the copy has to be recursive.
    box.Write("/volume1/docs/sub/a.txt", "data");
    ASSERT_EQ(0, Change("docs", "docs", "/volume2/docs"));
    EXPECT_EQ("data", box.Read("/volume2/docs/sub/a.txt"));
    EXPECT_FALSE(box.Exists("/volume1/docs"));
    EXPECT_FALSE(box.Exists("/volume2/@tmp/docs"));
    EXPECT_EQ("/volume2/docs", PathOf("docs"));
    EXPECT_EQ("0", box.Read("/sys/block/md3/md/writebio"));
    EXPECT_TRUE(ConfHas("\tpath=/volume2/docs\n"));
    // No "@users" entry may remain in smb.conf once the share is unlocked again.
    EXPECT_FALSE(ConfHas("@users"));
}

/* Each step of a move failing leaves the data whole at the old place, and the database
 * and smb.conf naming it there, unlocked. */
TEST_F(ShareSet, AFailedMoveLeavesEverythingAtTheOldPlace)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    box.Write("/volume1/docs/a.txt", "data");
    // The failing ACL tool is left out because it does not stop a move; it has a test of its own.
    const char *faults[] = {"read-only destination", "settings unreadable"};
    for (const std::string what : faults) {
        Inject(what);
        EXPECT_EQ(-1, Change("docs", "docs", "/volume2/docs")) << what;
        // The repair comes before the checks, so they read a working system and the next fault
        // starts from one. The same share serves every round, so leftovers of one would disturb
        // the next.
        Repair();
        EXPECT_EQ("data", box.Read("/volume1/docs/a.txt")) << what;
        EXPECT_FALSE(box.Exists("/volume2/docs")) << what;
        EXPECT_FALSE(box.Exists("/volume2/@tmp/docs")) << what;
        EXPECT_EQ("/volume1/docs", PathOf("docs")) << what;
        EXPECT_FALSE(ConfHas("@users")) << what;
    }
}

TEST_F(ShareSet, AFullDestinationLeavesEverythingAtTheOldPlace)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    box.Write("/volume1/docs/big.bin", std::string(256 << 10, 'b'));
    bool mounted = false;
    // The helper can fail after the mount has been made; "mounted" tells whether there is one to
    // take away before skipping.
    if (!velmtest::MountSizedTmpfs(box.Path("/volume2"), 64, &mounted)) {
        if (mounted)
            umount2(box.Path("/volume2").c_str(), MNT_DETACH);
        GTEST_SKIP() << "a sized tmpfs cannot be mounted here";
    }
    EXPECT_EQ(-1, Change("docs", "docs", "/volume2/docs"));
    EXPECT_EQ(VELM_ERR_SHARE_COPY, VLIBCErrGet());
    // This is checked while the small file system is still mounted; after the unmount the path
    // would show the folder beneath it.
    EXPECT_FALSE(box.Exists("/volume2/@tmp/docs"));
    umount2(box.Path("/volume2").c_str(), MNT_DETACH);
    EXPECT_EQ(256u << 10, box.Read("/volume1/docs/big.bin").size());
    EXPECT_EQ("/volume1/docs", PathOf("docs"));
    EXPECT_FALSE(ConfHas("@users"));
}

TEST_F(ShareSet, AFailingAclToolIsLoggedAndTheMoveGoesOn)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs", VELM_SHARE_STATUS_ACL));
    box.Write("/volume1/docs/a.txt", "data");
    Inject("copy tool of the lists failing");
    ASSERT_EQ(0, Change("docs", "docs", "/volume2/docs"));
    EXPECT_EQ("data", box.Read("/volume2/docs/a.txt"));
    // The tool is given the folders through their descriptors.
    ASSERT_EQ(2u, fakes.CallLines("/usr/velm/bin/velmacltool").size());
    EXPECT_EQ(velmtest::SeenTargets(fakes, box, "/usr/velm/bin/velmacltool"),
              (std::vector<std::string>{"-set-share-default-perm", box.Path("/volume1/docs"), "-copy",
                                        box.Path("/volume1/docs"), box.Path("/volume2/docs")}));
}

TEST_F(ShareSet, EncryptingAFolderWithATooLongNameFailsBeforeAnythingMoves)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    // Both names are valid on the plain file system, so the files can be made; the one of 144
    // characters is what makes the encryption fail.
    box.Write("/volume1/docs/" + std::string(143, 'f'), "ok");
    box.Write("/volume1/docs/" + std::string(144, 'g'), "long");
    ShareHolder s;
    s.p = Get("docs");
    ASSERT_NE(nullptr, s.p);
    // The copy shares its strings with s.p, so the holder has to live until the change is done.
    // Name and path stay the same, and only encryption is asked for.
    VELMSHARE t = *s.p;
    t.status |= VELM_SHARE_ENC_MOUNTED;
    EXPECT_EQ(-1, VELMShareSet("docs", &t, nullptr));
    EXPECT_EQ(VELM_ERR_NAME_TOO_LONG, VLIBCErrGet());
    EXPECT_EQ("long", box.Read("/volume1/docs/" + std::string(144, 'g')));
    ShareHolder after;
    after.p = Get("docs");
    ASSERT_NE(nullptr, after.p);
    // The stored record must not claim an encryption that never took place.
    EXPECT_EQ(0u, after.p->status & VELM_SHARE_ENC_MASK);
}

TEST_F(ShareSet, OnAReadOnlyVolumeAShareIsOnlyRecordedWhenItsFolderExists)
{
    box.Mkdir("/volume1/old");
    box.Write("/proc/mounts", "/dev/md2 /volume1 ext4 ro 0 0\n/dev/md3 /volume2 ext4 rw 0 0\n");
    // A result of 0 stands both for a read-only volume and for one that does not exist. The path
    // need not exist for a result of 1, as the question is about the volume.
    EXPECT_EQ(0, ShareVolumeWritableCheck("/volume1/old"));
    EXPECT_EQ(VLIB_ERR_READONLY_FS, VLIBCErrGet());
    EXPECT_EQ(1, ShareVolumeWritableCheck("/volume2/x"));
    EXPECT_EQ(0, ShareVolumeWritableCheck("/volume7/x"));
    ASSERT_EQ(0, Create("old", "/volume1/old"));
    EXPECT_EQ("/volume1/old", PathOf("old"));
    // Here the folder would have to be made first, so the creation fails and leaves neither a
    // folder nor a record.
    EXPECT_EQ(-1, Create("new", "/volume1/new"));
    EXPECT_FALSE(box.Exists("/volume1/new"));
    EXPECT_EQ("<none>", PathOf("new"));
}

/* smb.conf cannot be rewritten: its folder is made read-only for this process alone. */
TEST_F(ShareSet, AFailedRegenerationLeavesTheDataAndTheRecordAtTheOldPlace)
{
    std::string why;
    // The share has to exist before the folder is locked, because creating it writes smb.conf.
    ASSERT_TRUE(DocsWithData());
    if (!ConfFolderReadOnly(why))
        GTEST_SKIP() << why;
    const std::string before = ConfText();
    // The first path is a rename on the same volume, the second a copy to the other one; both have
    // to be undone when smb.conf cannot be written.
    for (const char *path : {"/volume1/papers", "/volume2/docs"}) {
        EXPECT_EQ(-1, Change("docs", "docs", path)) << path;
        EXPECT_EQ("data", box.Read("/volume1/docs/a.txt")) << path;
        EXPECT_EQ("/volume1/docs", PathOf("docs")) << path;
        EXPECT_FALSE(box.Exists(path)) << path;
        EXPECT_FALSE(box.Exists("/volume2/@tmp/docs")) << path;
    }
    ConfFolderWritable();
    EXPECT_EQ(before, ConfText());
}

/* Plugin programs of the "share_set" event that record their variables. */
TEST_F(ShareSet, PluginsSeeTheOldAndTheNewShareAndTheResult)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "plugins run only when the superuser owns them";
    RecordingPlugin("share_set");
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    ASSERT_EQ(0, Change("docs", "papers", "/volume1/papers"));
    // The bad path is refused before the plugins start, so this call adds no run to the list
    // below.
    EXPECT_EQ(-1, Change("papers", "bad", "/volume1/../x"));
    std::vector<std::string> runs = box.List("/out");
    // The order of a folder listing is not fixed. Each number is the count of files in /out when
    // the plugin ran, so after sorting 0 and 1 belong to the creation, 2 and 3 to the change.
    std::sort(runs.begin(), runs.end());
    ASSERT_EQ((std::vector<std::string>{"0.--pre", "1.--post", "2.--pre", "3.--post"}), runs);
    std::string pre = box.Read("/out/0.--pre"), change = box.Read("/out/3.--post");
    EXPECT_NE(std::string::npos, pre.find("SHARE_NAME=docs\n"));
    // A creation has no old share. This also shows that the match above was the new name, since
    // "SHARE_NAME=docs" is part of "ORIGIN_SHARE_NAME=docs" as well.
    EXPECT_EQ(std::string::npos, pre.find("ORIGIN_SHARE_NAME"));
    for (const char *line : {"ORIGIN_SHARE_NAME=docs\n", "ORIGIN_SHARE_PATH=/volume1/docs\n", "SHARE_PATH=/volume1/papers\n", "SHARE_STATUS=normal\n", "RESULT=0\n"})
        EXPECT_NE(std::string::npos, change.find(line)) << line;
}

TEST(ShareStatus, TextsAndTests)
{
    // The text names the state of the encryption: the ACL flag alone still reads "normal", a
    // locked share "encrypt" and a mounted one "decrypt", with or without automatic decryption.
    EXPECT_STREQ("normal", ShareStatusTextGet(VELM_SHARE_STATUS_ACL));
    EXPECT_STREQ("encrypt", ShareStatusTextGet(VELM_SHARE_ENC_LOCKED));
    EXPECT_STREQ("decrypt", ShareStatusTextGet(VELM_SHARE_ENC_MOUNTED | VELM_SHARE_STATUS_AUTODECRYPT));
    EXPECT_STREQ("other", ShareStatusTextGet(VELM_SHARE_STATUS_FORBIDDEN));
    EXPECT_TRUE(ShareStatusIsLocked(VELM_SHARE_ENC_LOCKED));
    // A locked share that is to be decrypted automatically does not count as locked.
    EXPECT_FALSE(ShareStatusIsLocked(VELM_SHARE_ENC_LOCKED | VELM_SHARE_STATUS_AUTODECRYPT));
    EXPECT_TRUE(ShareStatusIsNormal(0x10));
}

}  // namespace
