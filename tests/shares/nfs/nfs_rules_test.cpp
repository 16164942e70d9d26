// NFS rules in the export tables, read through the export library's stand-in.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nfs_fixture.hpp"

using velmtest::Rule;

namespace {

// Checks what the rule calls write to the export tables, what they read back and what they refuse.
// Most tests seed a table, pass a list built by the fixture to a setter or remover, and compare
// the whole file byte for byte, so a stray newline or a reordered line fails. Refusals are checked
// by a result of -1, often with the error code, and by a table that has not changed. Getters
// return 1 with a new list that the test frees, 0 when the folder has no rules, and -1 for a bad
// argument.
class NfsRules : public velmtest::NfsTest {};

// The text for settings 1, 2, 1. An async value of 1 is written as sync, and 0 as async.
const char kSyncRoot1025[] = "(rw,sync,no_wdelay,root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)";

TEST_F(NfsRules, RulesAreWrittenInTheTableFormAndReadBack)
{
    // The rows cover the three squash values. 1 and 2 both write root_squash and differ only in
    // anonuid, 1024 against 1025; 0 writes no_root_squash with 1025. Reading back needs that
    // number to tell 1 from 2.
    VELMNFSRULELIST *l = Basic("/volume1/my share#1", {{"10.0.0.0/8", 1, 2, 1}, {"*", 0, 0, 0}, {"h1", 1, 1, 1}});
    ASSERT_EQ(VELMNFSRuleSet(Exports().c_str(), "/volume1/my share#1", l), 0);
    // An entry starts with a newline and ends without one. The blank and the # in the path become
    // the octal escapes 040 and 043, as they would otherwise end the path or start a comment.
    EXPECT_EQ(Read("/etc/exports"),
              std::string("\n/volume1/my\\040share\\0431\t10.0.0.0/8") + kSyncRoot1025 +
                  "\t*(ro,async,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)"
                  "\th1(rw,sync,no_wdelay,root_squash,insecure_locks,sec=sys,anonuid=1024,anongid=100)");
    VELMNFSRULELIST *got = nullptr;
    ASSERT_EQ(VELMNFSRuleGet(Exports().c_str(), "/volume1/my share#1", &got), 1);
    EXPECT_STREQ(got->szPath, "/volume1/my share#1");
    EXPECT_EQ(Describe(got), Describe(l));
    VELMNFSRuleListFree(got);
    VELMNFSRuleListFree(l);
    // The calls must let go of the library themselves; TearDown has not run yet.
    EXPECT_FALSE(LibraryLoaded());
}

TEST_F(NfsRules, ExtendedRulesCarryPortsAndFlavours)
{
    // The last four values are krb5, krb5i, krb5p and sys. The first row has 1, 0, 1, 0 and gives
    // sec=krb5:krb5p; the second has no flavour at all, so its sec option is left out rather than
    // written empty.
    VELMNFSRULELIST *l = Ext("/volume1/k", {{"host.lan", 1, 0, 1, 1, 1, 0, 1, 0}, {"10.1.1.1", 0, 1, 0, 0, 0, 0, 0, 0}});
    ASSERT_EQ(VELMNFSExtRuleSet(Exports().c_str(), "/volume1/k", l), 0);
    EXPECT_EQ(Read("/etc/exports"),
              "\n/volume1/k\thost.lan(rw,sync,no_wdelay,insecure,no_root_squash,insecure_locks,sec=krb5:krb5p,"
              "anonuid=1025,anongid=100)\t10.1.1.1(ro,async,no_wdelay,root_squash,insecure_locks,anonuid=1024,"
              "anongid=100)");
    VELMNFSRULELIST *got = nullptr;
    ASSERT_EQ(VELMNFSExtRuleGet(Exports().c_str(), "/volume1/k", &got), 1);
    EXPECT_EQ(DescribeExt(got), DescribeExt(l));
    VELMNFSExtRuleListFree(got);
    VELMNFSExtRuleListFree(l);
}

/* Another writer's lines stay as they stand (comments, options this writer does not know,
 * a continued line, a quoted path), and only the folder's own lines go: a folder whose path
 * differs in letter case is another folder to the server. */
TEST_F(NfsRules, OtherWritersLinesStayAsTheyStandAndOnlyTheFoldersOwnGo)
{
    const std::string others =
        "\n# hand written\n/volume2/b host1(rw,nohide,crossmnt,insecure,no_root_squash,all_squash,subtree_check,"
        "noacl,fsid=7,mountpoint=/mnt,refer=/a@srv,sec=sys:krb5i,squash_uids=3,4,anonuid=5,anongid=6,wdelay)"
        "\n/VOLUME1/Share\tx(rw)\n/volume3/c\ty(ro,fsid=1a2b-3c,mountpoint,replicas=/r@s,async) \\\n\tz(rw)"
        "\n\"/volume1/sh are\" q(rw)";
    // Three spellings of one folder: plain, quoted, and with the octal escape 141 for the letter
    // a. All three must go, together with the empty line between them, which is why paths have to
    // be decoded before they are compared.
    sb.Write("/etc/exports", others + "\n/volume1/share z(rw)\n\n\"/volume1/share\" w(rw)\n/volume1/sh\\141re v(ro)\n", 0640);
    VELMNFSRULELIST *l = Basic("/volume1/share", {{"client", 1, 2, 1}});
    ASSERT_EQ(VELMNFSRuleSet(Exports().c_str(), "/volume1/share", l), 0);
    const std::string expected = others + "\n/volume1/share\tclient" + std::string(kSyncRoot1025);
    EXPECT_EQ(Read("/etc/exports"), expected);
    struct stat st;
    ASSERT_EQ(stat(Exports().c_str(), &st), 0);
    // The table's own mode survives the rewrite, even if the file is replaced by a new one.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing but the table may be left in the folder, neither a temporary copy nor a lock file.
    EXPECT_EQ(sb.List("/etc").size(), 1u);
    /* Removing the rules of a folder that has none leaves the table as it is. */
    ASSERT_EQ(VELMNFSRuleRemove(Exports().c_str(), "/volume9/none"), 0);
    EXPECT_EQ(Read("/etc/exports"), expected);
    // Removal takes the newline before the entry too, so the table is again exactly the other
    // writers' text.
    ASSERT_EQ(VELMNFSRuleRemove(Exports().c_str(), "/volume1/share"), 0);
    EXPECT_EQ(Read("/etc/exports"), others);
    VELMNFSRuleListFree(l);
}

TEST_F(NfsRules, FolderListedTwiceGivesBothLinesInTableOrder)
{
    // These lines leave options out to show the defaults. No sync or async reads as 1, so one is
    // 101. With no squash option and no anonuid, two reads as squash 2, giving 020. The anonuid of
    // 1024 turns three's root_squash into squash 1, giving 111.
    sb.Write("/etc/exports", "/volume1/a\tone(rw,no_root_squash)\n/volume1/b\tmid(ro)\n"
                             "/volume1/a\ttwo(ro,async)\tthree(rw,root_squash,anonuid=1024)\n");
    VELMNFSRULELIST *got = nullptr;
    ASSERT_EQ(VELMNFSRuleGet(Exports().c_str(), "/volume1/a", &got), 1);
    EXPECT_EQ(Describe(got), (std::vector<std::string>{"one 101", "two 020", "three 111"}));
    VELMNFSRuleListFree(got);
    // A marker that is no real list: a getter that finds nothing must leave the caller's pointer
    // as it was.
    got = reinterpret_cast<VELMNFSRULELIST *>(0x1);
    EXPECT_EQ(VELMNFSRuleGet(Exports().c_str(), "/volume1/A", &got), 0);
    EXPECT_EQ(VELMNFSRuleGet(Exports().c_str(), "/volume1/none", &got), 0);
    // A table that does not exist counts as a folder without rules, not as an error.
    unlink(Exports().c_str());
    EXPECT_EQ(VELMNFSRuleGet(Exports().c_str(), "/volume1/a", &got), 0);
    EXPECT_EQ(got, reinterpret_cast<VELMNFSRULELIST *>(0x1));
}

TEST_F(NfsRules, ClientTextsThatWouldAddEntriesAreRefused)
{
    sb.Write("/etc/exports", "\n/volume1/a\tone(rw,sync,no_wdelay,no_root_squash,insecure_locks,anonuid=1025,anongid=100)");
    const std::string before = Read("/etc/exports");
    // In the table's syntax blanks and tabs separate clients, parentheses enclose options, a
    // newline starts another entry, # starts a comment and a leading dash introduces default
    // options. An empty client or a control character is refused as well.
    for (const char *bad : {"a b", "evil(rw,no_root_squash)", "x,y", "#c", "\"q\"", "a\tb", "a\nb", ")", "\x7f", "", "-", "-rw"}) {
        // The bad client comes second, so a writer that checked each rule only as it wrote it
        // would already have stored the first.
        VELMNFSRULELIST *l = Basic("/volume1/a", {{"ok", 1, 0, 1}, {bad, 1, 0, 1}});
        // Cleared on each pass, so that the code checked below comes from this call and not from
        // the previous one.
        VLIBCErrSet(0);
        EXPECT_EQ(VELMNFSRuleSet(Exports().c_str(), "/volume1/a", l), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << bad;
        EXPECT_EQ(Read("/etc/exports"), before) << bad;
        VELMNFSRuleListFree(l);
    }
}

/* An export is never wider than asked: a third privilege or insecure value, and a path
 * outside the volumes written on the folder's line, are refused with the table untouched. */
TEST_F(NfsRules, RulesAndPathsThatWouldExportMoreAreRefused)
{
    sb.Write("/etc/exports", "\n/volume1/a\tone(rw,sync,no_wdelay,no_root_squash,insecure_locks,anonuid=1025,anongid=100)");
    // Both tables are filled, so every case can also show that the table it was not aimed at
    // stayed the same.
    sb.Write("/etc/exports_map", "\nGUID-1|\th(rw,sync,no_wdelay,no_root_squash,insecure_locks,anonuid=1025,anongid=100)");
    const std::string exportsBefore = Read("/etc/exports"), mapBefore = Read("/etc/exports_map");
    struct Bad {
        const char *what;
        bool map;
        // key picks the line in the table, while path is the one held in the list. They are
        // checked separately, so a good key does not excuse a bad path, nor the reverse.
        const char *key, *path;
        Rule rule;
    };
    // Only the insecure cases give a fifth value; the others take 0 from Rule. Each row spoils one
    // thing and keeps the rest valid, so the refusal can have no other cause.
    const Bad cases[] = {
        {"privilege 2", false, "/volume1/a", "/volume1/a", {"h", 2, 0, 1}},
        {"privilege -1", false, "/volume1/a", "/volume1/a", {"h", -1, 0, 1}},
        {"insecure -1", false, "/volume1/a", "/volume1/a", {"h", 1, 0, 1, -1}},
        {"insecure 2", false, "/volume1/a", "/volume1/a", {"h", 0, 0, 1, 2}},
        {"root path", false, "/volume1/a", "/", {"h", 1, 0, 1}},
        {"system folder", false, "/volume1/a", "/etc", {"h", 1, 0, 1}},
        {"relative path", false, "/volume1/a", "volume1/a", {"h", 1, 0, 1}},
        {"empty path", false, "/volume1/a", "", {"h", 1, 0, 1}},
        {"root path in the map", true, "/volume1/a", "/", {"h", 1, 0, 1}},
        {"empty key in the map", true, "", "/volume1/a", {"h", 1, 0, 1}},
        {"a parent folder of a volume", false, "/volume1/a", "/volume1/../etc", {"h", 1, 0, 1}},
        {"a trailing blank", false, "/volume1/a", "/volume1/secret ", {"h", 1, 0, 1}},
        {"a name that only begins like a volume", false, "/volume1/a", "/volumesX", {"h", 1, 0, 1}},
        {"a parent folder in the key", false, "/volume1/../etc", "/volume1/a", {"h", 1, 0, 1}},
        {"a parent folder in a path key of the map", true, "/volume1/../etc", "/volume1/a", {"h", 1, 0, 1}},
    };
    for (const Bad &c : cases) {
        // A valid rule stands before the case's own, so a refusal has to cover the whole list.
        VELMNFSRULELIST *l = Ext(c.path, {{"ok", 1, 0, 1}, c.rule});
        VLIBCErrSet(0);
        EXPECT_EQ(VELMNFSExtRuleSet((c.map ? Map() : Exports()).c_str(), c.key, l), -1) << c.what;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << c.what;
        EXPECT_EQ(Read("/etc/exports"), exportsBefore) << c.what;
        EXPECT_EQ(Read("/etc/exports_map"), mapBefore) << c.what;
        VELMNFSExtRuleListFree(l);
    }
}

/* Every road of the tables asks the one path check: what it refuses is never written for
 * any client, nor moved to, nor looked up. */
TEST_F(NfsRules, EveryRoadRefusesAPathOutsideItsVolume)
{
    sb.Write("/etc/exports", "\n/volume1/a\tone(rw,sync,no_wdelay,no_root_squash,insecure_locks,anonuid=1025,anongid=100)");
    const std::string before = Read("/etc/exports");
    // The list carries the same bad path as the key, so neither of the two can make the calls
    // below succeed.
    VELMNFSRULELIST *l = Basic("/volume1/../etc", {{"*", 1, 0, 1}});
    EXPECT_EQ(VELMNFSRuleSet(Exports().c_str(), "/volume1/../etc", l), -1);
    EXPECT_EQ(VELMNFSRuleSetAll("/volume1/../etc", l), -1);
    // Here the source is good and the target climbs out of the volume; the next call turns this
    // round with a bad source and a good target.
    EXPECT_EQ(VELMNFSRuleChangePath(Exports().c_str(), "/volume1/a", "/volume1/../../"), -1);
    EXPECT_EQ(VELMNFSRuleChangePath(Exports().c_str(), "/volumesX", "/volume1/b"), -1);
    VELMNFSRULELIST *got = nullptr;
    // A refused path gives -1 on reading too, which keeps it apart from the 0 of a folder that
    // merely has no rules.
    EXPECT_EQ(VELMNFSRuleGet(Exports().c_str(), "/volumesX/a", &got), -1);
    EXPECT_EQ(VELMNFSExtRuleGet(Exports().c_str(), "/volume1/a ", &got), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(Read("/etc/exports"), before);
    VELMNFSRuleListFree(l);
    /* A folder with a blank inside its name is one folder: written escaped and read back. */
    l = Basic("/volume1/a b", {{"h", 1, 0, 1}});
    // A blank is refused only at the end of a path, as in the lookup above; inside a name it is
    // kept.
    ASSERT_EQ(VELMNFSRuleSet(Exports().c_str(), "/volume1/a b", l), 0);
    EXPECT_NE(Read("/etc/exports").find("\n/volume1/a\\040b\th("), std::string::npos) << Read("/etc/exports");
    ASSERT_EQ(VELMNFSRuleGet(Exports().c_str(), "/volume1/a b", &got), 1);
    EXPECT_STREQ(got->pRule->szClient, "h");
    VELMNFSRuleListFree(got);
    VELMNFSRuleListFree(l);
}

TEST_F(NfsRules, AListWithoutRulesNeverLeavesABarePath)
{
    sb.Write("/etc/exports", "/volume1/a\tone(rw)\n");
    // A path with no client after it can be taken by the server as an export to any host, so
    // setting an empty list has to act as a removal.
    VELMNFSRULELIST *l = Basic("/volume1/a", {});
    ASSERT_EQ(VELMNFSRuleSet(Exports().c_str(), "/volume1/a", l), 0);
    EXPECT_EQ(Read("/etc/exports"), "");
    VELMNFSRuleListFree(l);
}

TEST_F(NfsRules, KeysAndTablesTheWritersAccept)
{
    VELMNFSRULELIST *l = Basic("/volumeUSB1/usbshare", {{"h", 1, 0, 1}});
    // A disk key is good only in the map. The same list is refused for the export table and
    // accepted for the map just below, so the key alone decides.
    EXPECT_EQ(VELMNFSRuleSet(Exports().c_str(), "GUID-1|", l), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    ASSERT_EQ(VELMNFSRuleSet(Map().c_str(), "GUID-1|", l), 0);
    // The map line starts with the key; the list's own path is not written there.
    EXPECT_EQ(Read("/etc/exports_map"),
              "\nGUID-1|\th(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)");
    VELMNFSRULELIST *got = nullptr;
    ASSERT_EQ(VELMNFSExtRuleGet(Map().c_str(), "GUID-1|", &got), 1);
    VELMNFSExtRuleListFree(got);
    EXPECT_EQ(VELMNFSExtRuleGet(Exports().c_str(), "GUID-1|", &got), -1);
    // The map is read through the extended getter only; the basic one refuses it even with a key
    // that is present.
    EXPECT_EQ(VELMNFSRuleGet(Map().c_str(), "GUID-1|", &got), -1);
    EXPECT_EQ(VELMNFSExtRuleGet("", "/volume1/a", &got), -1);
    EXPECT_EQ(VELMNFSExtRuleGet(Exports().c_str(), "/volume1/a", nullptr), -1);
    EXPECT_EQ(VELMNFSRuleSet(nullptr, "/volume1/a", l), -1);
    // 9 + 510 = 519 bytes, more than szPath can hold. It must be refused, not cut short to the
    // path of another folder.
    std::string tooLong = "/volume1/" + std::string(510, 'd');
    EXPECT_EQ(VELMNFSExtRuleGet(Exports().c_str(), tooLong.c_str(), &got), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    VELMNFSRuleListFree(l);
}

TEST_F(NfsRules, ConversionsBetweenTheRuleKinds)
{
    VELMNFSRULELIST *l = Basic("/volume1/a", {{"h1", 1, 2, 0}, {"h2", 0, 1, 1}});
    VELMNFSRULELIST *ext = nullptr;
    ASSERT_EQ(VELMNFSMapRuleToExtRule(l, &ext), 0);
    // A converted rule gets insecure 0 and sys as its only flavour, hence "i0 1000" after the
    // three shared settings.
    EXPECT_EQ(DescribeExt(ext), (std::vector<std::string>{"h1 120 i0 1000", "h2 011 i0 1000"}));
    // These two settings have no place in a basic rule. They are dropped on the way back, so the
    // result still equals the first list.
    ext->pExtRule->krb5 = 1;
    ext->pExtRule->insecure = 1;
    VELMNFSRULELIST *back = nullptr;
    ASSERT_EQ(VELMNFSMapExtRuleToRule(ext, &back), 0);
    EXPECT_STREQ(back->szPath, "/volume1/a");
    EXPECT_EQ(Describe(back), Describe(l));
    velmtest::LogCapture log;
    // ext still holds the converted list, which is used and freed below, so a failed conversion
    // must not overwrite it.
    EXPECT_EQ(VELMNFSMapRuleToExtRule(nullptr, &ext), -1);
    EXPECT_EQ(VELMNFSMapExtRuleToRule(ext, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // Matched letter by letter as logged, spelling included.
    EXPECT_TRUE(log.Contains("Bad paramters"));
    VELMNFSRuleListFree(back);
    VELMNFSExtRuleListFree(ext);
    VELMNFSRuleListFree(l);
    // Both free functions must accept null, so callers can free without a check.
    VELMNFSRuleListFree(nullptr);
    VELMNFSExtRuleListFree(nullptr);
}

TEST_F(NfsRules, WithoutTheExportLibraryNothingChanges)
{
    sb.Write("/etc/exports", "/volume1/a\tone(rw)\n");
    VELMNFSRULELIST *l = Basic("/volume1/a", {{"h", 1, 0, 1}});
    velmtest::LogCapture log;
    // Nothing has loaded the library yet, so the setter meets the gap when it opens it. The name
    // must also be free for the copy below, as copy_file fails on an existing target.
    unlink(sb.Path(PLAT_EXPORTENT_LIB).c_str());
    EXPECT_EQ(VELMNFSRuleSet(Exports().c_str(), "/volume1/a", l), -1);
    EXPECT_TRUE(log.Contains("dlopen failed"));
    EXPECT_EQ(Read("/etc/exports"), "/volume1/a\tone(rw)\n");
    EXPECT_EQ(sb.List("/etc").size(), 1u);

    // This library opens but lacks a function the loader looks up, which reaches the second way to
    // fail.
    std::filesystem::copy_file(VELM_HELPER_EXPORTENT_PARTIAL, sb.Path(PLAT_EXPORTENT_LIB));
    PLAT_SETEXPORTENT_FN set;
    PLAT_GETEXPORTENT_FN get;
    PLAT_ENDEXPORTENT_FN end;
    EXPECT_EQ(VELMNFSDlOpenFunc(&set, &get, &end), -1);
    EXPECT_TRUE(log.Contains("dlsym failed"));
    // A failed lookup must close what it opened, or the incomplete library would stay loaded for
    // later calls.
    EXPECT_FALSE(LibraryLoaded());
    EXPECT_EQ(VELMNFSDlOpenFunc(nullptr, &get, &end), -1);
    VELMNFSRuleListFree(l);
}

}  // namespace
