// Backup settings steps: the share lists of the backup tasks become folder lists, and the
// folders that folder-based backups archived are flagged for a metadata update, on a
// sandbox appliance with shares and archive databases made by the tests.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "case_name.hpp"
#include "planted.hpp"
#include "sandbox.hpp"
#include "../../shares/share/share_fixture.hpp"
#include "sized_mount.hpp"
#include "steps_fixture.hpp"
#include "updt/steps.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"
#include "vlib/szlist.h"

namespace {

// The tests that convert a single file pass only this path; the other two matter where
// UpdateBkpSharesToFolders works through all three files in the order local, net, S3.
const char kLocal[] = "/etc/velmlocalbkp.conf";
const char kNet[] = "/etc/velmnetbkp.conf";
const char kS3[] = "/etc/velmnetbkps3.conf";

using Section = std::map<std::string, std::string>;
using Sections = std::vector<std::pair<std::string, Section>>;

// The sections of a file in file order with their keys.
Sections ReadSections(const std::string &host)
{
    // The result is built from standard containers so that a test can compare it with == and a
    // literal. Section order counts, because the outer type is a vector, while key order within a
    // section does not, because a map sorts its keys.
    Sections out;
    PVLIB_SZLIST names = VLIBCSzListAlloc(1024);
    VLIBCFileEnumSection(host.c_str(), &names);
    for (int i = 0; i < names->nItem; i++) {
        PVLIB_SZHASH hash = VLIBCSzHashAlloc(1024);
        PVLIB_SZLIST keys = VLIBCSzListAlloc(1024);
        VLIBCFileGetSection(host.c_str(), VLIBCSzListGet(names, i), &hash);
        VLIBCSzHashEnumKey(hash, &keys);
        Section s;
        for (int k = 0; k < keys->nItem; k++)
            s[VLIBCSzListGet(keys, k)] = VLIBCSzHashGetValue(hash, VLIBCSzListGet(keys, k));
        // The names and values are copied into strings here, before the hash and the key list that
        // hold them are freed.
        out.emplace_back(VLIBCSzListGet(names, i), s);
        VLIBCSzHashFree(hash);
        VLIBCSzListFree(keys);
    }
    VLIBCSzListFree(names);
    return out;
}

// One row of the conversion table: the file text, the expected return value and the expected
// sections.
struct ConfCase {
    const char *name;
    std::string before;
    int result;
    Sections after;  // empty: the file byte for byte as before
};

// The limit applies to the converted list, not to the input. A single name without commas gains
// just one slash, so these two strings sit on either side of the boundary: 4093 characters are
// accepted and 4094 are refused.
const std::string kLongShares = std::string(4092, 's');        // "/" + 4092 = 4093
const std::string kTooLongShares = std::string(4093, 's');     // 4094

// Each comma-separated name gains a leading slash and the results are joined with colons, so
// "photo,music" becomes "/photo:/music". In the failing rows a convertible section [A] comes
// before the bad one, so a conversion that saved section by section would leave a changed file and
// be caught.
const ConfCase kConfCases[] = {
    {"share list becomes folder list",
     "[Daily]\n\tbkp_shares=\"photo,music\"\n\tdest=\"usb1\"\n", 0,
     {{"Daily", {{"bkp_folders", "/photo:/music"}, {"dest", "usb1"}}}}},
    {"folders already there only lose the shares",
     "[Daily]\n\tbkp_shares=\"photo\"\n\tbkp_folders=\"/photo/2012\"\n", 0,
     {{"Daily", {{"bkp_folders", "/photo/2012"}}}}},
    {"empty share list gives empty folders", "[Daily]\n\tbkp_shares=\"\"\n", 0,
     {{"Daily", {{"bkp_folders", ""}}}}},
    {"every section converted",
     "# tasks\n[A]\n\tbkp_shares=\"a\"\n[B]\n\tbkp_shares=\"b,c,d\"\n", 0,
     {{"A", {{"bkp_folders", "/a"}}}, {"B", {{"bkp_folders", "/b:/c:/d"}}}}},
    {"longest folder list fits", "[A]\n\tbkp_shares=\"" + kLongShares + "\"\n", 0,
     {{"A", {{"bkp_folders", "/" + kLongShares}}}}},
    {"too long folder list fails", "[A]\n\tbkp_shares=\"a\"\n[B]\n\tbkp_shares=\"" +
                                       kTooLongShares + "\"\n", -1, {}},
    {"section without either key fails and changes nothing",
     "[A]\n\tbkp_shares=\"a\"\n[B]\n\tdest=\"x\"\n[C]\n\tbkp_shares=\"c\"\n", -1, {}},
    {"file without sections", "bkp_shares=\"a\"\n", 0, {}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ConfCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ConfCase &c, std::ostream *os) { *os << c.name; }

class BkpConf : public ::testing::TestWithParam<ConfCase> {};

TEST_P(BkpConf, ConvertsEverySectionOrNone)
{
    const ConfCase &c = GetParam();
    velmtest::Sandbox sb;
    velmtest::LogCapture log;
    sb.Write(kLocal, c.before, 0600);
    EXPECT_EQ(UpdateBkpConf(sb.Path(kLocal).c_str()), c.result) << log.All();
    // An empty section list selects the stricter comparison of raw bytes, which suits both the
    // failing rows and the file without sections, where success also means no change.
    if (c.after.empty()) {
        EXPECT_EQ(sb.Read(kLocal), c.before);
    } else {
        EXPECT_EQ(ReadSections(sb.Path(kLocal)), c.after) << sb.Read(kLocal);
        // ReadSections returns parsed values and hides the layout, so the leading tab and the
        // opening quote are looked for in the raw text.
        EXPECT_NE(sb.Read(kLocal).find("\tbkp_folders=\""), std::string::npos) << sb.Read(kLocal);
    }
    struct stat st;
    ASSERT_EQ(stat(sb.Path(kLocal).c_str(), &st), 0);
    // The narrow mode has to survive the conversion; a rewritten file that took default
    // permissions would show up here.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // This holds for failed conversions too: a working copy left in the directory would appear as
    // a second name.
    EXPECT_EQ(sb.List("/etc"), std::vector<std::string>{"velmlocalbkp.conf"}) << "no copy left";
    if (c.result < 0) {
        EXPECT_TRUE(log.Contains("Fail to convert bkp_share to bkp_folder in ")) << log.All();
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, BkpConf, ::testing::ValuesIn(kConfCases),
                         [](const auto &info) { return velmtest::CaseName(info.param.name); });

// A plain TEST can share the name with the parameterised fixture because that suite is registered
// with its prefix, as Steps/BkpConf, so GoogleTest sees two different suites.
TEST(BkpConf, MissingFileIsSuccess)
{
    velmtest::Sandbox sb;
    EXPECT_EQ(UpdateBkpConf(sb.Path(kLocal).c_str()), 0);
    EXPECT_FALSE(sb.Exists(kLocal));
}

TEST(BkpConf, FullFileSystemLeavesTheFileAsItWas)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    velmtest::Sandbox sb;
    velmtest::LogCapture log;
    sb.Mkdir("/etc");
    bool mounted = false;
    ASSERT_TRUE(velmtest::MountSizedTmpfs(sb.Path("/etc"), 64, &mounted));
    // The converted list would be 3001 characters, well under the 4093 limit, so the expected
    // failure comes from the lack of space and not from the length check.
    const std::string before = "[A]\n\tbkp_shares=\"" + std::string(3000, 'a') + "\"\n";
    sb.Write(kLocal, before);
    // The filler has to come after the configuration file, which would otherwise find no room
    // itself.
    velmtest::FillFileSystem(sb.Path("/etc/filler"));
    EXPECT_EQ(UpdateBkpConf(sb.Path(kLocal).c_str()), -1);
    EXPECT_EQ(sb.Read(kLocal), before);
    EXPECT_EQ(sb.List("/etc"), (std::vector<std::string>{"filler", "velmlocalbkp.conf"}));
    // The checks since the mount are EXPECTs, which do not leave the test, so the unmount is
    // reached even when one of them fails. MNT_DETACH takes the mount out of the tree at once,
    // even if something still holds it open.
    umount2(sb.Path("/etc").c_str(), MNT_DETACH);
}

TEST(BkpSharesToFolders, StopsAtTheFirstFileThatFails)
{
    velmtest::Sandbox sb;
    velmtest::LogCapture log;
    sb.Write(kLocal, "[L]\n\tbkp_shares=\"a,b\"\n");
    // This section has neither bkp_shares nor bkp_folders, which is what makes the second of the
    // three files fail.
    sb.Write(kNet, "[N]\n\tdest=\"x\"\n");
    sb.Write(kS3, "[S]\n\tbkp_shares=\"c\"\n");
    EXPECT_EQ(UpdateBkpSharesToFolders(), -1);
    EXPECT_TRUE(log.Contains("Failed to UpdateNetBkpConf")) << log.All();
    EXPECT_EQ(ReadSections(sb.Path(kLocal)), (Sections{{"L", {{"bkp_folders", "/a:/b"}}}}));
    EXPECT_EQ(sb.Read(kNet), "[N]\n\tdest=\"x\"\n");
    EXPECT_EQ(sb.Read(kS3), "[S]\n\tbkp_shares=\"c\"\n") << "later files are not converted";

    // With the net file repaired, the run is repeated over a local file that is already converted.
    // Its section has bkp_folders and no bkp_shares, which counts as success, so a run that
    // stopped halfway can simply be started again.
    sb.Write(kNet, "[N]\n\tbkp_shares=\"n\"\n");
    log.Clear();
    EXPECT_EQ(UpdateBkpSharesToFolders(), 0) << log.All();
    EXPECT_EQ(ReadSections(sb.Path(kNet)), (Sections{{"N", {{"bkp_folders", "/n"}}}}));
    EXPECT_EQ(ReadSections(sb.Path(kS3)), (Sections{{"S", {{"bkp_folders", "/c"}}}}));
    EXPECT_EQ(ReadSections(sb.Path(kLocal)), (Sections{{"L", {{"bkp_folders", "/a:/b"}}}}))
        << "a second run keeps the folders";
}

// Shares "backup" (holding the destination folder Bkp) and "photo" on /volume1.
class FolderBkpMeta : public velmtest::Shares {
protected:
    FolderBkpMeta()
    {
        Conf("[global]\n\tworkgroup=WG\n"
             "[backup]\n\tpath=/volume1/backup\n"
             "[photo]\n\tpath=/volume1/photo\n");
        sb.Mkdir("/volume1/photo/2012");
    }

    // Makes Bkp a destination of share backup whose archive lists the rows (null: NULL).
    void Destination(const std::vector<const char *> &rows, const char *dest = "Bkp")
    {
        // Two things make up a destination here: the velmbkpinfo.db file in the folder and the
        // archive database under @app. The ASSERTs return from this helper only, so a test carries
        // on after a failed setup, though it is still reported as failed.
        const std::string dir = std::string("/volume1/backup/") + dest;
        sb.Write(dir + "/velmbkpinfo.db", "");
        // sqlite3_open creates a missing database file but not its directory.
        sb.Mkdir(dir + "/@app");
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(sb.Path(dir + "/@app/_Velm_NetShareArchive.db").c_str(), &db),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "create table share_archive_tb (path text, version int);",
                               nullptr, nullptr, nullptr), SQLITE_OK);
        for (const char *row : rows) {
            sqlite3_stmt *st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, "insert into share_archive_tb values (?, 1);", -1,
                                         &st, nullptr), SQLITE_OK);
            // Binding the path as a parameter avoids any quoting. SQLITE_STATIC tells SQLite not
            // to copy the text, which is fine because the row outlives the statement finalized
            // below.
            if (row)
                sqlite3_bind_text(st, 1, row, -1, SQLITE_STATIC);
            else
                sqlite3_bind_null(st, 1);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    // Uses lstat so that a symbolic link is not followed. A missing file gives -1, which no real
    // mode can equal.
    int Mode(const std::string &abs)
    {
        struct stat st;
        return lstat(sb.Path(abs).c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
    }

    // Another name for the base fixture's sandbox. It is bound before the constructor body runs,
    // so the body can already use it.
    velmtest::Sandbox &sb = box;
};

TEST_F(FolderBkpMeta, FlagsTheArchivedFoldersButNotWholeShares)
{
    sb.Mkdir("/volume1/backup/Bkp/photo/2012");
    sb.Mkdir("/volume1/backup/Bkp/photo/2013/x");
    // The row /volume1/photo/2012 stands for the folder photo/2012 inside the destination. The
    // middle row names the share itself, with no folder below it, and so must produce no flag.
    Destination({"/volume1/photo/2012", "/volume1/photo", "/volume1/photo/2013/x"});
    // Taken once Destination has closed the database, so any later difference would come from the
    // step.
    const std::string db = sb.Read("/volume1/backup/Bkp/@app/_Velm_NetShareArchive.db");
    EXPECT_EQ(UpdateFolderBkpMeta(), 0) << log.All();
    EXPECT_TRUE(sb.Exists("/volume1/backup/Bkp/photo/2012/.MetaUpdate"));
    EXPECT_EQ(Mode("/volume1/backup/Bkp/photo/2012/.MetaUpdate"), 0777);
    EXPECT_EQ(sb.Read("/volume1/backup/Bkp/photo/2012/.MetaUpdate"), "");
    EXPECT_TRUE(sb.Exists("/volume1/backup/Bkp/photo/2013/x/.MetaUpdate"));
    EXPECT_FALSE(sb.Exists("/volume1/backup/Bkp/photo/.MetaUpdate")) << "a whole share";
    EXPECT_EQ(sb.Read("/volume1/backup/Bkp/@app/_Velm_NetShareArchive.db"), db)
        << "the archive is only read";
    // A second run finds the flags there and changes nothing.
    EXPECT_EQ(MarkFolderBkpMeta(), 0);
    EXPECT_EQ(Mode("/volume1/backup/Bkp/photo/2012/.MetaUpdate"), 0777);
}

TEST_F(FolderBkpMeta, SharesWithoutDestinationsStayAsTheyWere)
{
    // Plain has neither of the two files that mark a destination, and Half has only the first.
    // Neither is an error: the run returns 0 and adds nothing.
    sb.Mkdir("/volume1/backup/Plain/photo/2012");
    sb.Write("/volume1/backup/Half/velmbkpinfo.db", "");  // no archive database
    sb.Mkdir("/volume1/backup/Half/photo/2012");
    EXPECT_EQ(MarkFolderBkpMeta(), 0) << log.All();
    EXPECT_EQ(sb.List("/volume1/backup/Plain/photo/2012"), std::vector<std::string>{});
    EXPECT_EQ(sb.List("/volume1/backup/Half/photo/2012"), std::vector<std::string>{});
}

TEST_F(FolderBkpMeta, RelativeComponentsAndLinksLeadNowhereElse)
{
    sb.Mkdir("/outside");
    sb.Mkdir("/volume1/backup/Bkp/photo");
    ASSERT_EQ(symlink(sb.Path("/outside").c_str(), sb.Path("/volume1/backup/Bkp/photo/linked").c_str()), 0);
    sb.Write("/volume1/backup/Bkp/photo/victim", "secret", 0600);
    sb.Mkdir("/volume1/backup/Bkp/photo/hard");
    // A hard link shares its inode with the victim, so changing the mode through the flag's name
    // would show up as a changed mode on the victim.
    ASSERT_EQ(link(sb.Path("/volume1/backup/Bkp/photo/victim").c_str(),
                   sb.Path("/volume1/backup/Bkp/photo/hard/.MetaUpdate").c_str()), 0);
    Destination({"/volume1/photo/../../../outside", "/volume1/photo/./x", "/volume1/photo/linked",
                 "/volume1/photo/hard"});
    EXPECT_EQ(MarkFolderBkpMeta(), 0) << log.All();
    EXPECT_EQ(sb.List("/outside"), std::vector<std::string>{});
    EXPECT_EQ(Mode("/volume1/backup/Bkp/photo/victim"), 0600) << "no other file's mode changes";
    EXPECT_TRUE(log.Contains("Fail to invoke VLIBCFileTouch() (/volume1/backup/Bkp/photo/linked/.MetaUpdate)"))
        << log.All();
}

/* The destinations are the users' folders: a link at "@app" to another destination's
 * private archive (planted, or swapped in and out while the step runs) is never followed,
 * so no row of that archive is acted on. */
TEST_F(FolderBkpMeta, AnotherArchiveIsNeverReadThroughALinkInTheDestination)
{
    sb.Mkdir("/volume1/backup/Bkp/photo/2012");
    // The private archive's row would flag photo/2012 under Bkp if it were read as Bkp's own, so a
    // flag there can only mean that the link was followed.
    Destination({"/volume1/photo/2012"}, "Private");
    const std::string privateApp = sb.Path("/volume1/backup/Private/@app");
    ASSERT_EQ(chmod((privateApp + "/_Velm_NetShareArchive.db").c_str(), 0600), 0);
    sb.Write("/volume1/backup/Bkp/velmbkpinfo.db", "");
    ASSERT_EQ(chmod(sb.Path("/volume1/backup/Bkp").c_str(), 0777), 0);
    const std::string app = sb.Path("/volume1/backup/Bkp/@app");
    velmtest::PlantAsOther([&] { return symlink(privateApp.c_str(), app.c_str()) == 0; });
    EXPECT_EQ(MarkFolderBkpMeta(), 0);
    EXPECT_FALSE(sb.Exists("/volume1/backup/Bkp/photo/2012/.MetaUpdate"));
    EXPECT_TRUE(log.Contains("Fail to open backup database") && log.Contains("refused")) << log.All();

    // The second half replaces the link with a real @app directory whose database is an empty
    // file, then exchanges that directory with the private one's link while the step runs
    // repeatedly.
    ASSERT_EQ(unlink(app.c_str()), 0);
    velmtest::PlantAsOther([&] {
        return mkdir(app.c_str(), 0777) == 0 && velmtest::WriteNew(app + "/_Velm_NetShareArchive.db", "");
    });
    velmtest::SwapLoop swap(app, privateApp);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(MarkFolderBkpMeta(), 0);
    // Without at least one swap the twenty runs would prove nothing about the race.
    EXPECT_GT(swap.Swaps(), 0);
    EXPECT_FALSE(sb.Exists("/volume1/backup/Bkp/photo/2012/.MetaUpdate"));
}

TEST_F(FolderBkpMeta, AMissingFolderOrAnEmptyRowEndsThatDatabaseOnly)
{
    sb.Mkdir("/volume1/backup/A/photo/ok");
    sb.Mkdir("/volume1/backup/B/photo/ok");
    // The bad row is put first in both A and B, so the missing flag on "ok" shows that the rest of
    // that database was given up. C has only a good row and shows that the other destinations are
    // still handled.
    Destination({"/volume1/photo/missing", "/volume1/photo/ok"}, "A");
    Destination({nullptr, "/volume1/photo/ok"}, "B");
    sb.Mkdir("/volume1/backup/C/photo/ok");
    Destination({"/volume1/photo/ok"}, "C");
    EXPECT_EQ(MarkFolderBkpMeta(), 0);
    EXPECT_FALSE(sb.Exists("/volume1/backup/A/photo/ok/.MetaUpdate"));
    EXPECT_FALSE(sb.Exists("/volume1/backup/B/photo/ok/.MetaUpdate"));
    EXPECT_TRUE(sb.Exists("/volume1/backup/C/photo/ok/.MetaUpdate"));
    EXPECT_TRUE(log.Contains("Fail to invoke VLIBCFileTouch() (/volume1/backup/A/photo/missing/.MetaUpdate) (2)"))
        << log.All();
    EXPECT_TRUE(log.Contains("Invalid parameter")) << log.All();
    EXPECT_TRUE(log.Contains("Fail to mark folder base backup")) << log.All();
}

TEST_F(FolderBkpMeta, DamagedDatabasesAreReportedAndPassedOver)
{
    sb.Write("/volume1/backup/Junk/velmbkpinfo.db", "");
    // SQLite reads the file header lazily, so opening this junk can succeed and the error appear
    // only at the first query.
    sb.Write("/volume1/backup/Junk/@app/_Velm_NetShareArchive.db", std::string(4096, 'j'));
    sb.Write("/volume1/backup/NoTable/velmbkpinfo.db", "");
    sb.Mkdir("/volume1/backup/NoTable/@app");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(sb.Path("/volume1/backup/NoTable/@app/_Velm_NetShareArchive.db").c_str(), &db),
              SQLITE_OK);
    // This is a valid database that lacks share_archive_tb, so it is the query that fails, not the
    // file format.
    sqlite3_exec(db, "create table other (a text);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(MarkFolderBkpMeta(), 0);
    EXPECT_TRUE(log.Contains("Fail to query archive database")) << log.All();
    EXPECT_TRUE(log.Contains("Fail to check folder base backup")) << log.All();
}

TEST_F(FolderBkpMeta, NoShareListFails)
{
    // Without the share list there is nothing to walk, so the whole step fails with -1, whereas a
    // damaged archive is only logged and the run still returns 0.
    unlink(sb.Path("/usr/velm/etc/smb.conf").c_str());
    EXPECT_EQ(UpdateFolderBkpMeta(), -1) << log.All();
    EXPECT_TRUE(log.Contains("Fail to enum share folder")) << log.All();
    EXPECT_TRUE(log.Contains("Fail to update folder base metadata")) << log.All();
}

}  // namespace
