// The copy of the boot files kept on the system partition for a later system migration.
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "appliance.hpp"
#include "migration_int.hpp"
#include "updt/relocate.h"

namespace velmtest {
namespace {

class Migration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inPatchDir.Ok());
        app.Box().Write(Kept("stale"), "from an earlier update");
    }
    std::string Kept(const std::string &name)
    {
        return app.DiskFolder() + "/.velm/patch/" + name;
    }
    bool Mounted() { return app.Box().Read("/proc/mounts").find("/tmpRoot") != std::string::npos; }

    Appliance app;
    ScopedChdir inPatchDir{app.PatchDir()};
    LogCapture log;
};

TEST_F(Migration, CopiesTheFourFilesIntoAnEmptiedFolder)
{
    UPDTMigrationBackup();
    for (const char *name : {"zImage", "rd.bin", "updater", "VERSION"})
        EXPECT_EQ(app.Box().Read(Kept(name)), app.Box().Read(app.PatchDirAbs() + "/" + name)) << name;
    EXPECT_FALSE(app.Box().Exists(Kept("stale")));
    EXPECT_FALSE(Mounted());
    EXPECT_TRUE(log.Contains("successfully backup image for System Migration")) << log.All();
}

// Any failure before the copy leaves the folder of the earlier update as it was.
TEST_F(Migration, FailuresLeaveTheEarlierCopy)
{
    const struct { const char *what; const char *logged; } cases[] = {
        {"missing file", "can't stat file rd.bin"},
        {"mount fails", "fail to mount root partition at"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        std::string what = c.what;
        if (what == "missing file")
            ASSERT_EQ(rename("rd.bin", "rd.bin.away"), 0);
        else
            app.FailTool("mount", 32);
        UPDTMigrationBackup();
        EXPECT_EQ(app.Box().Read(Kept("stale")), "from an earlier update");
        EXPECT_FALSE(app.Box().Exists(Kept("zImage")));
        EXPECT_FALSE(Mounted());
        EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        if (what == "missing file") {
            EXPECT_TRUE(log.Contains("not enough space for backup velm image.")) << log.All();
            ASSERT_EQ(rename("rd.bin.away", "rd.bin"), 0);
        }
    }
    EXPECT_FALSE(app.Calls("umount").empty());
}

// The swap's calls, counted from 1 each: those named fail (EIO), the others go through.
class SwapFaults {
public:
    SwapFaults(std::set<int> renames, std::set<int> syncs) : saved_(updtmig::gSwapCalls)
    {
        Renames() = std::move(renames);
        Syncs() = std::move(syncs);
        RenameCount() = SyncCount() = 0;
        updtmig::gSwapCalls = {Rename, Sync};
    }
    ~SwapFaults() { updtmig::gSwapCalls = saved_; }
    SwapFaults(const SwapFaults &) = delete;
    SwapFaults &operator=(const SwapFaults &) = delete;

private:
    static std::set<int> &Renames()
    {
        static std::set<int> s;
        return s;
    }
    static std::set<int> &Syncs()
    {
        static std::set<int> s;
        return s;
    }
    static int &RenameCount()
    {
        static int n = 0;
        return n;
    }
    static int &SyncCount()
    {
        static int n = 0;
        return n;
    }
    static int Rename(int fromDir, const char *szFrom, int toDir, const char *szTo)
    {
        if (Renames().count(++RenameCount())) {
            errno = EIO;
            return -1;
        }
        return renameat(fromDir, szFrom, toDir, szTo);
    }
    static int Sync(int fd)
    {
        if (Syncs().count(++SyncCount())) {
            errno = EIO;
            return -1;
        }
        return fsync(fd);
    }
    updtmig::SwapCalls saved_;
};

// A swap that fails at any of its renames or syncs (the old set aside, the sync between, the
// new set into its name, the sync after; also with the put-back's own rename failing) leaves
// a whole set at the name once the update is past going back: the old one, or none when
// there was none.
TEST_F(Migration, AFailedSwapKeepsTheOldSet)
{
    const struct {
        const char *what;
        std::set<int> renames, syncs;
        bool earlierSet;
    } cases[] = {
        {"the old set cannot go aside", {1}, {}, true},
        {"the sync between the renames", {}, {1}, true},
        {"the new set cannot take the name", {2}, {}, true},
        {"the sync after the renames", {}, {2}, true},
        {"the new set's rename and the put-back's", {2, 3}, {}, true},
        {"the sync after, no set before", {}, {2}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        if (!c.earlierSet)
            ASSERT_EQ(system(("rm -rf '" + app.Box().Path(app.DiskFolder() + "/.velm/patch") + "'").c_str()), 0);
        {
            SwapFaults faults(c.renames, c.syncs);
            UPDTMigrationBackup();
        }
        EXPECT_TRUE(log.Contains("fail to put the new velm boot folder in place")) << log.All();
        EXPECT_FALSE(log.Contains("successfully backup image")) << log.All();
        EXPECT_EQ(UPDTFinishMigrationBackup(), 0) << log.All();
        if (c.earlierSet) {
            EXPECT_EQ(app.Box().List(app.DiskFolder() + "/.velm/patch"), std::vector<std::string>{"stale"});
            EXPECT_EQ(app.Box().Read(Kept("stale")), "from an earlier update");
        } else {
            EXPECT_FALSE(app.Box().Exists(app.DiskFolder() + "/.velm/patch"));
        }
        EXPECT_EQ(app.Box().List(app.DiskFolder() + "/.velm"),
                  c.earlierSet ? std::vector<std::string>{"patch"} : std::vector<std::string>{});
        EXPECT_FALSE(Mounted());
        if (!c.earlierSet)
            app.Box().Write(Kept("stale"), "from an earlier update");
    }
}

// The put-back's own calls failing too: once the update is past going back, or once it is
// undone, a whole set stands at the name (the new one where the put-back could not move it,
// else the old one); an undo gives the old one back.
TEST_F(Migration, AFailedPutBackStillLeavesAWholeSet)
{
    const struct {
        const char *what;
        std::set<int> renames, syncs;
        const char *finished;  // the set at the name once past going back
    } cases[] = {
        {"the sync after, then the new set's way back", {3}, {2}, "new"},
        {"the sync after, then the old set's way back", {4}, {2}, "old"},
        {"the sync between, then the put-back's sync", {}, {1, 2}, "old"},
        {"the new set's rename, then the put-back's sync", {2}, {2}, "old"},
    };
    for (bool undo : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (undo ? ", undone" : ""));
            ASSERT_EQ(system(("rm -rf '" + app.Box().Path(app.DiskFolder() + "/.velm") + "'").c_str()), 0);
            app.Box().Write(Kept("stale"), "from an earlier update");
            {
                SwapFaults faults(c.renames, c.syncs);
                UPDTMigrationBackup();
            }
            EXPECT_EQ(undo ? UPDTUndoMigrationBackup() : UPDTFinishMigrationBackup(), 0) << log.All();
            EXPECT_EQ(app.Box().List(app.DiskFolder() + "/.velm"), std::vector<std::string>{"patch"});
            if (undo || std::string(c.finished) == "old") {
                EXPECT_EQ(app.Box().Read(Kept("stale")), "from an earlier update");
                continue;
            }
            for (const char *name : {"zImage", "rd.bin", "updater", "VERSION"})
                EXPECT_EQ(app.Box().Read(Kept(name)), app.Box().Read(app.PatchDirAbs() + "/" + name));
        }
    }
}

// An old set that an earlier run could not put back at the name (it waits beside it, the only
// set) is the one the next copy keeps, when that copy fails too.
TEST_F(Migration, AnOldSetLeftBesideTheNameIsKeptByTheNextCopy)
{
    const std::string velm = app.Box().Path(app.DiskFolder() + "/.velm");
    ASSERT_EQ(rename((velm + "/patch").c_str(), (velm + "/patch.old").c_str()), 0);
    {
        SwapFaults faults({}, {1});
        UPDTMigrationBackup();
    }
    EXPECT_EQ(UPDTFinishMigrationBackup(), 0) << log.All();
    EXPECT_EQ(app.Box().List(app.DiskFolder() + "/.velm"), std::vector<std::string>{"patch"});
    EXPECT_EQ(app.Box().Read(Kept("stale")), "from an earlier update");
}

}  // namespace
}  // namespace velmtest
