// The flash is one chip: a partition the run grows or moves covers blocks of its neighbour.
// Whatever fails while it is written, the roll-back puts back every partition whose bytes an
// erase reached, through any window; a plan that would reach a partition it does not move,
// or the bootloader, is refused before anything is erased. Each case is checked on the chip
// itself, partition by partition of the final FIS directory.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.hpp"
#include "cut_sweep.hpp"
#include "powercut.hpp"
#include "resize_fixture.hpp"

namespace velmtest {
namespace {

// The board's own layout, with partitions placed elsewhere where a case asks it.
SimFlashLayout BoardLayout(const std::map<std::string, uint32_t> &offsets = {},
                           const std::map<std::string, uint32_t> &sizes = {})
{
    SimFlashLayout l = DefaultSimFlashLayout();
    for (SimFlashPart &p : l.parts) {
        if (offsets.count(p.name))
            p.offset = offsets.at(p.name);
        if (sizes.count(p.name))
            p.size = sizes.at(p.name);
    }
    return l;
}

class UpdaterChip : public ResizeFixture {
public:
    // The patch holds exactly these images (by file name).
    void Images(const std::map<std::string, std::string> &files)
    {
        for (const char *f : {"zImage", "rd.bin"})
            unlink(app->Path(Patch(f)).c_str());
        for (const auto &[file, bytes] : files)
            app->Box().Write(Patch(file), bytes);
    }

    // The journal line of the first write onto a device in a run without faults; the flash
    // is then built again.
    size_t FirstWriteLine(const std::string &dev)
    {
        UpdaterRun clean = Run();
        EXPECT_EQ(clean.status, 0) << clean.output << clean.syslog;
        std::vector<std::string> journal = SimFlashJournal(Root());
        ResetFlash();
        for (size_t i = 0; i < journal.size(); ++i) {
            if (journal[i].rfind(dev + "\tWRITE\t", 0) == 0)
                return i + 1;
        }
        ADD_FAILURE() << "no write onto " << dev;
        return 0;
    }

    // zImage one block larger than its partition and a new ramdisk, in the patch.
    std::map<std::string, std::string> GrownImages()
    {
        std::map<std::string, std::string> images = {
            {"zImage", SimFlashPattern("new zImage", 0x21000)},
            {"rd.gz", SimFlashPattern("new rd.bin", 0x8000)}};
        Images({{"zImage", images["zImage"]}, {"rd.bin", images["rd.gz"]}});
        return images;
    }

    // After a run cut off and the next one: "" when that one ended 0 with the new images and
    // left neither backup nor record, else what it left.
    std::string EndedNew(const UpdaterRun &cut, const UpdaterRun &next, const SimChipState &old,
                         const std::map<std::string, std::string> &images)
    {
        std::string why = !Killed(cut) ? "not cut off" : Whole(next, old, images);
        return why.empty() ? "" : std::to_string(cut.status) + "/" + std::to_string(next.status) +
                                      " " + why;
    }
    // "" when the run ended 0 with the new images and left neither backup nor record.
    std::string Whole(const UpdaterRun &run, const SimChipState &old,
                      const std::map<std::string, std::string> &images)
    {
        std::string why = run.status != 0 ? "status" : CheckSimChip(Root(), old, images);
        if (why.empty() && (BackupKept() || RecordLeft()))
            why = "backup or record left";
        return why;
    }

    // Runs one cut per point (what it left, "" when whole), counts and reports them.
    void Sweep(const char *what, const std::vector<size_t> &points, size_t of,
               const std::function<std::string(size_t)> &cutAt)
    {
        size_t whole = 0;
        std::string broken;
        for (size_t n : points) {
            std::string why = cutAt(n);
            if (why.empty())
                ++whole;
            else
                broken += " " + std::to_string(n) + ":" + why + "\n";
        }
        fprintf(stderr, "%s: %zu of %zu cut points end whole (of %zu)\n", what, whole,
                points.size(), of);
        EXPECT_EQ(whole, points.size()) << broken;
    }

    // A run refused by the plan (19, the reason logged) before any request that changes the
    // flash, the chip as it was.
    void ExpectRefused(const SimChipState &old, const char *logged)
    {
        SimFlashClearJournal(Root());
        UpdaterRun run = Run();
        EXPECT_EQ(run.status, 19) << run.output << run.syslog;
        EXPECT_NE(run.syslog.find(logged), std::string::npos) << run.syslog;
        EXPECT_EQ(Changes(), std::vector<std::string>());
        EXPECT_TRUE(ReadSimChip(Root()) == old.chip);
        EXPECT_FALSE(BackupKept());
        EXPECT_FALSE(RecordLeft());
    }

    // Journal lines that start with a device and a request ("/dev/mtd2\tWRITE\t").
    size_t Count(const std::string &prefix)
    {
        size_t n = 0;
        for (const std::string &line : SimFlashJournal(Root()))
            n += line.rfind(prefix, 0) == 0;
        return n;
    }

    // Requests that change the flash in the journal.
    std::vector<std::string> Changes()
    {
        std::vector<std::string> out;
        for (const std::string &line : SimFlashJournal(Root())) {
            for (const char *req : {"\tMEMERASE\t", "\tWRITE\t", "\tSETPARTSIZE\t", "\tSETFISENTRY\t"}) {
                if (line.find(req) != std::string::npos)
                    out.push_back(line);
            }
        }
        return out;
    }
};

struct RollBackCase {
    const char *what;
    bool rdImage;     // the patch carries a ramdisk too (else rd.gz is only moved)
    bool rdGrows;     // rd.gz takes a block from zImage (else zImage takes one from rd.gz)
    std::function<std::string(UpdaterChip &)> fault;
};

void PrintTo(const RollBackCase &c, std::ostream *os) { *os << c.what; }

// A SIGTERM at the first write onto a device (the run then stops before the next partition).
// A fault rule that does not depend on the run.
std::function<std::string(UpdaterChip &)> Rule(const std::string &rule)
{
    return [rule](UpdaterChip &) { return rule; };
}

std::function<std::string(UpdaterChip &)> TermAtFirstWrite(const std::string &dev)
{
    return [dev](UpdaterChip &t) {
        return "signal " + std::to_string(t.FirstWriteLine(dev)) + " " + std::to_string(SIGTERM);
    };
}

class UpdaterChipRollBack : public UpdaterChip, public ::testing::WithParamInterface<RollBackCase> {};

// zImage one block larger than its partition: mtd1 becomes 0x8000+0x21000 and its erase
// takes rd.gz's first block, before rd.gz is moved. Or the other way: rd.gz one block larger,
// moved down over zImage's last block. A failure after that erase, whatever it is, ends 20
// with every old byte back, and only then without the backup.
TEST_P(UpdaterChipRollBack, EveryPartitionAGrownWindowCoveredIsPutBack)
{
    const RollBackCase &c = GetParam();
    Build(BoardLayout());
    std::map<std::string, std::string> images, files;
    images["zImage"] = SimFlashPattern("new zImage", c.rdGrows ? 0x8000 : 0x21000);
    if (c.rdImage || c.rdGrows)
        images["rd.gz"] = SimFlashPattern("new rd.bin", c.rdGrows ? 0x21000 : 0x8000);
    files["zImage"] = images["zImage"];
    if (images.count("rd.gz"))
        files["rd.bin"] = images["rd.gz"];
    if (c.rdGrows) {
        // zImage gives a block and keeps its bytes: it is planned without an image.
        images.erase("zImage");
        files.erase("zImage");
    }
    Images(files);
    SimChipState old = SnapshotSimChip(Root());
    // The run without a fault ends with the new images.
    UpdaterRun clean = Run();
    ASSERT_EQ(clean.status, 0) << clean.output << clean.syslog;
    EXPECT_EQ(CheckSimChip(Root(), old, images), "");
    EXPECT_FALSE(SameRecords(ReadSimFis(Root()), old.fis));
    ResetFlash();

    std::string fault = c.fault(*this);
    SimFlashClearJournal(Root());
    SimFlashAddFault(Root(), fault);
    UpdaterRun run = Run();
    EXPECT_EQ(run.status, 20) << run.output << run.syslog;
    EXPECT_EQ(CheckSimChip(Root(), old), "") << run.syslog;
    EXPECT_TRUE(ReadSimChip(Root()) == old.chip);
    EXPECT_TRUE(SameRecords(ReadSimFis(Root()), old.fis));
    EXPECT_FALSE(BackupKept());
    EXPECT_FALSE(RecordLeft());
    EXPECT_EQ(LastProgress(), "P:-20");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdaterChipRollBack,
    ::testing::Values(
        RollBackCase{"zImage grown, its write fails three times, rd.gz moved only", false, false,
                     Rule("fail WRITE /dev/mtd1 * 5")},
        RollBackCase{"zImage grown, its write fails three times, rd.gz written", true, false,
                     Rule("fail WRITE /dev/mtd1 * 5")},
        RollBackCase{"zImage grown, SIGTERM while it is written", true, false,
                     TermAtFirstWrite("/dev/mtd1")},
        RollBackCase{"zImage grown, every erase of it fails: nothing to put back", false, false,
                     Rule("fail MEMERASE /dev/mtd1 * 5")},
        RollBackCase{"zImage grown, its own move fails", false, false,
                     Rule("fail SETPARTSIZE /dev/mtd1 2 5")},
        RollBackCase{"zImage grown, the move of rd.gz fails", false, false,
                     Rule("fail SETPARTSIZE /dev/mtd2 2 5")},
        RollBackCase{"rd.gz grown down over zImage's tail, its move fails", true, true,
                     Rule("fail SETPARTSIZE /dev/mtd2 2 5")},
        RollBackCase{"rd.gz grown down over zImage's tail, the move of zImage fails", true, true,
                     Rule("fail SETPARTSIZE /dev/mtd1 2 5")},
        RollBackCase{"zImage grown, the verify of rd.gz fails", true, false,
                     Rule("corrupt /dev/mtd2 *")},
        RollBackCase{"zImage grown, the second record rewrite fails", true, false,
                     Rule("fail SETFISENTRY /dev/mtd5 2 5")},
        RollBackCase{"rd.gz grown down over zImage's tail, its write fails", true, true,
                     Rule("fail WRITE /dev/mtd2 * 5")},
        RollBackCase{"rd.gz grown down over zImage's tail, SIGTERM at its first write", true, true,
                     TermAtFirstWrite("/dev/mtd2")}),
    [](const auto &info) { return velmtest::CaseName(info.param.what); });

// Plans the resizing would lay over a partition it does not move, or the bootloader: refused
// (19) before the backup, with no request that changes the flash.
TEST_F(UpdaterChip, APlanThatReachesAPartitionItDoesNotMoveIsRefused)
{
    const struct {
        const char *what;
        std::map<std::string, uint32_t> offsets, sizes;
        uint32_t zImage;
        const char *logged;
    } cases[] = {
        {"vendor between zImage and rd.gz", {{"vendor", 0x28000}, {"rd.gz", 0x2A000}}, {}, 0x21000,
         "): [zImage] planned at 0x00008000+0x21000 meets [vendor] 0x00028000+0x2000, which the "
         "plan does not move"},
        {"rd.gz before zImage", {{"rd.gz", 0x8000}, {"zImage", 0x28000}}, {}, 0x21000,
         "): [zImage] planned at 0x00028000+0x21000 meets [vendor] 0x00048000+0x2000, which the "
         "plan does not move"},
        {"zImage too large for the blocks rd.gz can give", {}, {}, 0x31000,
         "): the images do not fit the partitions that may give blocks"},
        {"rd.gz off the erase blocks", {{"rd.gz", 0x28800}}, {{"rd.gz", 0x1F800}}, 0x21000,
         "): [rd.gz] planned at 0x00029800+0x1E800 is not on erase blocks of 0x1000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Build(BoardLayout(c.offsets, c.sizes));
        Images({{"zImage", SimFlashPattern("new zImage", c.zImage)}});
        ExpectRefused(SnapshotSimChip(Root()), c.logged);
    }
}

// Records that do not each describe one partition are refused: one that claims more data than
// its partition holds (the bootloader's row would take a block of zImage and the bootloader be
// erased and rewritten), and a second record of a name (it would share the first one's device
// and backup copy, and the plan would not see it).
TEST_F(UpdaterChip, RecordsThatDoNotDescribeOnePartitionEachAreRefused)
{
    const struct {
        const char *what;
        size_t at;  // the record replaced
        SimFisRecord rec;
        const char *logged;
    } cases[] = {
        {"the bootloader's data longer than its partition", 0, {"RedBoot", 0, 0x8000, 0x9000},
         "): [RedBoot] holds 0x9000 bytes of data in a partition of 0x8000"},
        {"vendor's record named as rd.gz", 3, {"RD.GZ", 0x48000, 0x2000, 0x100},
         "): two records of [rd.gz]: the FIS directory is unsound"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Build(BoardLayout());
        Images({{"zImage", SimFlashPattern("new zImage", 0x21000)}});
        std::string fis = ReadSimDevice(Root(), 5);
        fis.replace(c.at * 256, 256, EncodeFisRecord(c.rec));
        app->Box().Write("/dev/mtd5", fis);
        SimChipState old = SnapshotSimChip(Root());
        old.chip.replace(0x4B000, fis.size(), fis);  // taken onto the chip at the first request
        ExpectRefused(old, c.logged);
    }
}

// A partition the resizing only moves and that holds no data is moved and erased, never
// written with nothing: the run ends with the new kernel and an empty rd.gz in its new place.
TEST_F(UpdaterChip, AMovedPartitionWithoutDataIsMovedWithoutAWrite)
{
    SimFlashLayout layout = BoardLayout();
    layout.parts[2].datalen = 0;
    Build(layout);
    std::string zImage = SimFlashPattern("new zImage", 0x21000);
    Images({{"zImage", zImage}});
    SimChipState old = SnapshotSimChip(Root());
    SimFlashClearJournal(Root());
    UpdaterRun run = Run();
    EXPECT_EQ(run.status, 0) << run.output << run.syslog;
    EXPECT_EQ(CheckSimChip(Root(), old, {{"zImage", zImage}}), "");
    auto fis = ReadSimFis(Root());
    EXPECT_EQ(fis[2].flashBase, 0x29000u);
    EXPECT_EQ(fis[2].size, 0x1F000u);
    EXPECT_EQ(fis[2].dataLength, 0u);
    EXPECT_EQ(Count("/dev/mtd2\tWRITE\t"), 0u);
    EXPECT_EQ(Count("/dev/mtd2\tMEMERASE\t"), 1u);
    EXPECT_EQ(Count("/dev/mtd0\tMEMERASE\t") + Count("/dev/mtd0\tWRITE\t"), 0u);
}

// A power loss at any request of the roll-back itself (zImage grown over rd.gz's first block,
// its write failed three times): the next run puts the flash back from the kept backup and
// completes the update.
TEST_F(UpdaterChip, ACutDuringTheRollBackIsPutBackByTheNextRun)
{
    Build(BoardLayout());
    std::string zImage = SimFlashPattern("new zImage", 0x21000);
    Images({{"zImage", zImage}});
    SimChipState old = SnapshotSimChip(Root());
    const std::string fault = "fail WRITE /dev/mtd1 * 5";
    SimFlashAddFault(Root(), fault);
    UpdaterRun failed = Run();
    ASSERT_EQ(failed.status, 20) << failed.output << failed.syslog;
    std::vector<std::string> journal = SimFlashJournal(Root());
    size_t from = 0;
    for (size_t i = 0; i < journal.size(); ++i) {
        if (journal[i].rfind("/dev/mtd1\tWRITE\t", 0) == 0)
            from = i + 1;  // after the last failed write, the roll-back
    }
    std::vector<size_t> all;
    for (size_t n : KillPoints(journal)) {
        if (n > from)
            all.push_back(n);
    }
    ASSERT_GT(all.size(), 5u);
    Sweep("kill sweep of a roll-back, after a second run", SweepSample(all, 6), all.size(),
          [&](size_t n) {
              ResetFlash();
              SimFlashAddFault(Root(), fault);
              SimFlashAddFault(Root(), "kill " + std::to_string(n));
              UpdaterRun first = Run();
              unlink(app->Path("/simflash/faults").c_str());
              UpdaterRun second = Run();
              return EndedNew(first, second, old, {{"zImage", zImage}});
          });
}

// A run cut off while it writes rd.gz (zImage grown over rd.gz's first block and written),
// then the next run cut off at each request of its put-back: a third run still puts the flash
// back and completes the update.
TEST_F(UpdaterChip, ACutDuringThePutBackOfACutOffWriteIsPutBackByTheNextRun)
{
    Build(BoardLayout());
    std::map<std::string, std::string> images = GrownImages();
    SimChipState old = SnapshotSimChip(Root());
    const std::string firstCut = "kill " + std::to_string(FirstWriteLine("/dev/mtd2") + 1);
    SimFlashAddFault(Root(), firstCut);
    ASSERT_TRUE(Killed(Run()));
    unlink(app->Path("/simflash/faults").c_str());
    SimFlashClearJournal(Root());
    UpdaterRun second = Run();
    ASSERT_EQ(second.status, 0) << second.output << second.syslog;
    std::vector<std::string> journal = SimFlashJournal(Root());
    size_t backup = 0;  // the put-back ends where the new backup's first move begins
    for (size_t i = 0; i < journal.size() && !backup; ++i) {
        if (journal[i].find("\tSETPARTSIZE\t") != std::string::npos &&
            journal[i].find("offset=0x0 ") != std::string::npos)
            backup = i + 1;
    }
    std::vector<size_t> all;
    for (size_t n : KillPoints(journal)) {
        if (!backup || n < backup)
            all.push_back(n);
    }
    ASSERT_GT(all.size(), 5u);
    Sweep("kill sweep of a put-back, after a third run", SweepSample(all, 6), all.size(),
          [&](size_t n) {
              ResetFlash();
              SimFlashAddFault(Root(), firstCut);
              if (!Killed(Run()))
                  return std::string("the first run was not cut off");
              SimFlashClearJournal(Root());
              unlink(app->Path("/simflash/faults").c_str());
              SimFlashAddFault(Root(), "kill " + std::to_string(n));
              UpdaterRun cut = Run();
              unlink(app->Path("/simflash/faults").c_str());
              UpdaterRun third = Run();
              return EndedNew(cut, third, old, images);
          });
}

// A plan that only moves rd.gz (zImage grown, no ramdisk in the patch) cut off at each of its
// requests, then its backup gone (the patch folder deleted and uploaded again): the next run
// ends 0 with the new flash, from what the chip and the patch hold (nothing erased yet, or
// rd.gz already in its new place), or, where the grown kernel's erase took rd.gz's first
// block before rd.gz was written anew, ends 15 with nothing written and a message that
// promises no completion. The chip tells which is true.
TEST_F(UpdaterChip, ACutOffMoveWhoseBackupIsGoneIsCompletedOrSaidLost)
{
    Build(BoardLayout());
    std::string zImage = SimFlashPattern("new zImage", 0x21000);
    Images({{"zImage", zImage}});
    SimChipState old = SnapshotSimChip(Root());
    UpdaterRun clean = Run();
    ASSERT_EQ(clean.status, 0) << clean.output << clean.syslog;
    const SimFisRecord rdNew = ReadSimFis(Root())[2], rdOld = old.fis[2];
    const std::string rdData = old.chip.substr(rdOld.flashBase, rdOld.dataLength);
    const std::vector<size_t> all = KillPoints(SimFlashJournal(Root()));
    size_t lost = 0;
    Sweep("kill sweep of a move whose backup is gone, after a second run", SweepSample(all, 8),
          all.size(), [&](size_t n) {
              ResetFlash();
              SimFlashAddFault(Root(), "kill " + std::to_string(n));
              UpdaterRun first = Run();
              unlink(app->Path("/simflash/faults").c_str());
              if (!Killed(first))
                  return std::string("not cut off");
              std::error_code ec;
              std::filesystem::remove_all(app->Path(Patch("v@sgoi")), ec);
              std::string cut = ReadSimChip(Root());
              UpdaterRun next = Run();
              if (next.status == 0) {
                  std::string why = CheckSimChip(Root(), old, {{"zImage", zImage}});
                  return why.empty() && (BackupKept() || RecordLeft()) ? "backup or record left"
                                                                      : why;
              }
              bool gone = cut.compare(rdOld.flashBase, rdData.size(), rdData) != 0 &&
                          cut.compare(rdNew.flashBase, rdData.size(), rdData) != 0;
              if (next.status == 15 && gone && ReadSimChip(Root()) == cut && RecordLeft() &&
                  Message().find("no update can complete the write") != std::string::npos) {
                  ++lost;
                  return std::string();
              }
              return std::to_string(next.status) + (gone ? " lost " : " not lost ") + Message();
          });
    fprintf(stderr, "of them %zu with rd.gz's old data lost\n", lost);
}

// A run cut off before its first erase, its backup gone and another image set uploaded: the
// flash is still as the backup found it (every partition read at its record gives the digests
// the record's manifest lists), so nothing needs putting back and the update of the new
// images goes on.
TEST_F(UpdaterChip, ACutOffWriteThatErasedNothingNeedsNoBackup)
{
    Build(BoardLayout());
    Images({{"zImage", SimFlashPattern("new zImage", 0x21000)}});
    SimChipState old = SnapshotSimChip(Root());
    size_t erase = 0;
    {
        UpdaterRun clean = Run();
        ASSERT_EQ(clean.status, 0) << clean.output << clean.syslog;
        std::vector<std::string> journal = SimFlashJournal(Root());
        for (size_t i = 0; i < journal.size() && !erase; ++i) {
            if (journal[i].find("\tMEMERASE\t") != std::string::npos)
                erase = i + 1;
        }
        ResetFlash();
    }
    ASSERT_GT(erase, 0u);
    SimFlashAddFault(Root(), "kill " + std::to_string(erase));
    ASSERT_TRUE(Killed(Run()));
    unlink(app->Path("/simflash/faults").c_str());
    ASSERT_TRUE(RecordLeft());
    std::error_code ec;
    std::filesystem::remove_all(app->Path(Patch("v@sgoi")), ec);
    std::string other = SimFlashPattern("another zImage", 0x21000);
    Images({{"zImage", other}});
    UpdaterRun run = Run();
    EXPECT_EQ(run.status, 0) << run.output << run.syslog;
    EXPECT_EQ(CheckSimChip(Root(), old, {{"zImage", other}}), "");
    EXPECT_FALSE(RecordLeft());
    EXPECT_EQ(Message(), "");
}

// A group update (no backup, no record) cut off once it moved and erased the grown zImage: the
// kernel's partition table still has the moved window. The next update copies each partition
// through a window at its record and completes.
TEST_F(UpdaterChip, AnUpdateAfterACutOffGroupUpdateBacksUpThePartitionsAsRecorded)
{
    Build(BoardLayout());
    std::map<std::string, std::string> images = GrownImages();
    SimChipState old = SnapshotSimChip(Root());
    UpdaterRun clean = Run({}, {"-g", "-r", "/volume1"});
    ASSERT_EQ(clean.status, 0) << clean.output << clean.syslog;
    std::vector<std::string> journal = SimFlashJournal(Root());
    size_t erase = 0;
    for (size_t i = 0; i < journal.size() && !erase; ++i) {
        if (journal[i].rfind("/dev/mtd1\tMEMERASE\t", 0) == 0)
            erase = i + 2;  // the request after it
    }
    ASSERT_GT(erase, 0u);
    ResetFlash();
    SimFlashAddFault(Root(), "kill " + std::to_string(erase));
    ASSERT_TRUE(Killed(Run({}, {"-g", "-r", "/volume1"})));
    unlink(app->Path("/simflash/faults").c_str());
    ASSERT_EQ(SimDeviceOffset(Root(), 1), 0x8000);
    UpdaterRun run = Run();
    EXPECT_EQ(run.status, 0) << run.output << run.syslog;
    EXPECT_EQ(CheckSimChip(Root(), old, images), "");
    EXPECT_FALSE(BackupKept());
}

// A small flash whose ramdisk grows by a block that zImage gives: zImage shrinks, rd.gz moves
// down over zImage's last block (the other direction than the resizing the interrupt sweeps
// run).
SimFlashLayout ShrinkingLayout()
{
    SimFlashLayout l = ResizingLayout();
    l.parts[1] = {"zImage", 0x2000, 0x3000, 0x1800};
    l.parts[2] = {"rd.gz", 0x5000, 0x2000, 0x2000};
    return l;
}

class UpdaterChipSweep : public UpdaterChip, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        Build(ShrinkingLayout());
        images = {{"zImage", SimFlashPattern("new zImage", 0x1000)},
                  {"rd.gz", SimFlashPattern("new rd.bin", 0x3000)}};
        Images({{"zImage", images["zImage"]}, {"rd.bin", images["rd.gz"]}});
        old = SnapshotSimChip(Root());
    }

    // Ended 0 with both new images in their new places, or failed with the old chip.
    std::string Whole(const UpdaterRun &run)
    {
        if (run.status != 0)
            return CheckSimChip(Root(), old) + (ReadSimChip(Root()) == old.chip ? "" : " (chip)");
        auto fis = ReadSimFis(Root());
        if (fis[1].flashBase != 0x2000 || fis[1].size != 0x2000 || fis[2].flashBase != 0x4000 ||
            fis[2].size != 0x3000)
            return "the records are not the new ones";
        return CheckSimChip(Root(), old, images);
    }

    std::map<std::string, std::string> images;
    SimChipState old;
};

// Killed, or with the power lost, at every request of a resize that moves a partition down:
// the next run ends whole, without a backup or a record of a write left.
TEST_P(UpdaterChipSweep, EveryCutOfAResizeDownEndsWholeAfterASecondRun)
{
    const bool powerLoss = GetParam();
    UpdaterRun clean = Run();
    ASSERT_EQ(clean.status, 0) << clean.output << clean.syslog;
    ASSERT_EQ(Whole(clean), "");
    const std::vector<size_t> all = KillPoints(SimFlashJournal(Root()));
    ASSERT_GT(all.size(), 10u);
    PowerCut power(Root() + "/.powercut", {Root() + "/dev/mtd", Root() + "/simflash/"});
    Sweep(powerLoss ? "power-cut sweep of a resize down, after a second run"
                    : "kill sweep of a resize down, after a second run",
          SweepSample(all, 8), all.size(), [&](size_t n) {
              ResetFlash();
              power.Forget();
              SimFlashAddFault(Root(), "kill " + std::to_string(n));
              UpdaterRun first = Run(powerLoss ? power.Env() : std::vector<std::string>{});
              if (powerLoss)
                  power.Cut();
              unlink(app->Path("/simflash/faults").c_str());
              UpdaterRun second = Run();
              std::string why = !Killed(first) ? "not cut off" : Whole(second);
              if (why.empty() && (BackupKept() || RecordLeft()))
                  why = "backup or record left";
              return why.empty() ? why : std::to_string(first.status) + "/" +
                                             std::to_string(second.status) + " " + why;
          });
}

INSTANTIATE_TEST_SUITE_P(Cuts, UpdaterChipSweep, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "PowerCut" : "Kill"; });

// One layout of the cut sweep: the flash, the patch's image files, what each partition then
// holds new (by FIS name), and a fault of the whole run whose roll-back is swept instead.
struct CutLayout {
    const char *what;
    SimFlashLayout layout;
    std::map<std::string, std::string> files, images;
    const char *fault = "";
};

void PrintTo(const CutLayout &c, std::ostream *os) { *os << c.what; }

// A cut of a run at one request: killed with the board running on; or a power loss there
// (the files the run had not synced lost, the board started again, its windows laid from the
// FIS records on the chip); or a power loss inside the request (an erase with some blocks
// erased, a write with some bytes, a dd put-back with part of its copy).
struct RequestCut {
    std::string rule;
    bool power;
    const char *kind;
};

// "length=0x1000" of a journal line, or 0.
uint64_t JournalLength(const std::string &line)
{
    size_t at = line.find("length=");
    return at == std::string::npos ? 0 : strtoull(line.c_str() + at + 7, nullptr, 0);
}

std::vector<RequestCut> RequestCuts(const std::vector<std::string> &journal, uint64_t ebs)
{
    std::vector<RequestCut> cuts;
    for (size_t n : KillPoints(journal)) {
        const std::string &line = journal[n - 1], at = std::to_string(n);
        cuts.push_back({"kill " + at, false, "kill"});
        cuts.push_back({"kill " + at, true, "power"});
        uint64_t length = JournalLength(line);
        if (line.find("\tMEMERASE\t") != std::string::npos && length / ebs > 1)
            cuts.push_back({"cut " + at + " " + std::to_string(length / ebs / 2), true, "erase"});
        else if (line.find("\tWRITE\t") != std::string::npos && length > 1)
            cuts.push_back({"cut " + at + " " + std::to_string(length / 2), true, "write"});
        else if (n > 1 && line.find("\tREAD\t") != std::string::npos &&
                 journal[n - 2].find("\tMEMERASE\t") != std::string::npos)
            cuts.push_back({"cutin " + at + " " + std::to_string(JournalLength(journal[n - 2]) / 2),
                            true, "dd"});
    }
    return cuts;
}

class UpdaterChipCuts : public UpdaterChip, public ::testing::WithParamInterface<CutLayout> {};

// Every cut of a run at each of its requests (killed, with the power lost, with the power
// lost inside the request), on each layout: the next run ends 0 with the new images and
// leaves neither backup nor record. Counts per layout and kind of cut.
TEST_P(UpdaterChipCuts, EveryCutEndsWholeAfterTheNextRun)
{
    const CutLayout &c = GetParam();
    Build(c.layout);
    Images(c.files);
    SimChipState old = SnapshotSimChip(Root());
    if (*c.fault)
        SimFlashAddFault(Root(), c.fault);
    UpdaterRun clean = Run();
    ASSERT_EQ(clean.status, *c.fault ? 20 : 0) << clean.output << clean.syslog;
    const std::vector<RequestCut> all = RequestCuts(SimFlashJournal(Root()), c.layout.eraseSize);
    PowerCut power(Root() + "/.powercut", {Root() + "/dev/mtd", Root() + "/simflash/"});
    std::map<std::string, std::pair<size_t, size_t>> kinds;  // kind: whole, of
    std::vector<RequestCut> chosen = SweepSample(all, 4);
    std::vector<size_t> points(chosen.size());
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = i;
    Sweep((std::string("cut sweep of ") + c.what).c_str(), points, all.size(), [&](size_t i) {
        const RequestCut &cut = chosen[i];
        ResetFlash();
        power.Forget();
        if (*c.fault)
            SimFlashAddFault(Root(), c.fault);
        SimFlashAddFault(Root(), cut.rule);
        UpdaterRun first = Run(cut.power ? power.Env() : std::vector<std::string>{});
        if (cut.power) {
            power.Cut();
            Restart();
        }
        unlink(app->Path("/simflash/faults").c_str());
        UpdaterRun next = Run();
        std::string why = EndedNew(first, next, old, c.images);
        ++kinds[cut.kind].second;
        kinds[cut.kind].first += why.empty();
        return why.empty() ? why : cut.rule + (cut.power ? " (power) " : " ") + why;
    });
    std::string line = std::string("cut kinds of ") + c.what + ":";
    for (const auto &[kind, counts] : kinds)
        line += " " + kind + " " + std::to_string(counts.first) + " of " + std::to_string(counts.second) + ",";
    fprintf(stderr, "%s\n", line.substr(0, line.size() - 1).c_str());
}

CutLayout BoardCut(const char *what, std::map<std::string, std::string> files,
                   std::map<std::string, std::string> images, const char *fault = "")
{
    return {what, BoardLayout(), std::move(files), std::move(images), fault};
}

const std::string kZImage = SimFlashPattern("new zImage", 0x21000),
                  kRd = SimFlashPattern("new rd.bin", 0x8000),
                  kRdGrown = SimFlashPattern("new rd.bin", 0x21000);

INSTANTIATE_TEST_SUITE_P(
    Layouts, UpdaterChipCuts,
    ::testing::Values(
        BoardCut("board, zImage grown, rd.gz only moved", {{"zImage", kZImage}},
                 {{"zImage", kZImage}}),
        BoardCut("board, zImage grown, a new ramdisk", {{"zImage", kZImage}, {"rd.bin", kRd}},
                 {{"zImage", kZImage}, {"rd.gz", kRd}}),
        BoardCut("board, rd.gz grown down over zImage's tail", {{"rd.bin", kRdGrown}},
                 {{"rd.gz", kRdGrown}}),
        BoardCut("board, zImage grown, its roll-back", {{"zImage", kZImage}, {"rd.bin", kRd}},
                 {{"zImage", kZImage}, {"rd.gz", kRd}}, "fail WRITE /dev/mtd2 * 5"),
        CutLayout{"small flash, zImage grown", ResizingLayout(),
                  {{"zImage", SimFlashPattern("new zImage", 0x3000)},
                   {"rd.bin", SimFlashPattern("new rd.bin", 0x1000)}},
                  {{"zImage", SimFlashPattern("new zImage", 0x3000)},
                   {"rd.gz", SimFlashPattern("new rd.bin", 0x1000)}}},
        CutLayout{"small flash, rd.gz grown down over zImage's tail", ShrinkingLayout(),
                  {{"zImage", SimFlashPattern("new zImage", 0x1000)},
                   {"rd.bin", SimFlashPattern("new rd.bin", 0x3000)}},
                  {{"zImage", SimFlashPattern("new zImage", 0x1000)},
                   {"rd.gz", SimFlashPattern("new rd.bin", 0x3000)}}}),
    [](const auto &info) { return velmtest::CaseName(info.param.what); });


// A settle of a cut-off write: how the first run is cut off (a kill at a journal line of a run
// without faults; the backup then gone or not), what the patch holds, and what a run stopped
// by SIGTERM during the settle tells the user (in its message: the settle completed the write,
// or nothing, the flash being old again).
struct SettleCase {
    const char *what;
    std::map<std::string, std::string> files, images;
    const char *firstCut;  // the request of the whole run the first one is killed at
    bool backupGone;
    const char *stoppedSays;
};

void PrintTo(const SettleCase &c, std::ostream *os) { *os << c.what; }

class UpdaterChipSettle : public UpdaterChip, public ::testing::WithParamInterface<SettleCase> {
public:
    // The board as the first run leaves it; false when that run was not cut off.
    bool CutOff(size_t line)
    {
        ResetFlash();
        SimFlashAddFault(Root(), "kill " + std::to_string(line));
        bool killed = Killed(Run());
        unlink(app->Path("/simflash/faults").c_str());
        std::error_code ec;
        if (GetParam().backupGone)
            std::filesystem::remove_all(app->Path(Patch("v@sgoi")), ec);
        SimFlashClearJournal(Root());
        return killed;
    }

    // Every partition given an image holds it (its record's data length, the rest erased),
    // and the others their old bytes: a flash of old and new partitions is not new.
    std::string HoldsNew(const SimChipState &old)
    {
        std::string why = CheckSimChip(Root(), old, GetParam().images);
        std::string chip = ReadSimChip(Root());
        for (const SimFisRecord &rec : ReadSimFis(Root())) {
            auto image = GetParam().images.find(rec.name);
            if (why.empty() && image != GetParam().images.end() &&
                (rec.dataLength != image->second.size() ||
                 chip.compare(rec.flashBase, image->second.size(), image->second) != 0))
                why = "[" + rec.name + "] does not hold its new image";
        }
        return why;
    }

    // A run stopped by SIGTERM during the settle takes the stop once the settle is done and
    // before it writes anything of its own: 20 (its last progress record too), the flash
    // byte for byte old after a put-back, new after a completion (whose record stays for the
    // next run), and the message the exit table gives for that flash.
    std::string Stopped(const UpdaterRun &run, const SimChipState &old)
    {
        const SettleCase &c = GetParam();
        std::string progress = LastProgress(), message = Message();
        if (run.status != 20 || progress.substr(progress.find(':') + 1) != "-20")
            return "stopped: " + std::to_string(run.status) + " " + progress;
        if (std::string chip = c.backupGone ? HoldsNew(old)
                               : ReadSimChip(Root()) == old.chip ? "" : "the chip is not old";
            !chip.empty())
            return "stopped: " + chip;
        if (RecordLeft() != c.backupGone)
            return c.backupGone ? "stopped: the record of the completed write is gone"
                                : "stopped: the record of the put-back write stands";
        bool unsafe = message.find("Do not restart") != std::string::npos;
        if (*c.stoppedSays ? message.find(c.stoppedSays) == std::string::npos || !unsafe
                           : unsafe || message.find("reboot") != std::string::npos)
            return "stopped: the message " + message;
        return "";
    }
};

// The settle (the put-back from the kept backup, or the completion from the chip and the
// patch when the backup is gone) cut off at each of its own requests: killed, with the power
// lost, with the power lost inside the request; or asked to stop by SIGTERM there, which it
// takes once the flash is in order. A third run then completes the update: no settle leaves
// the only copy of a partition's data in its memory alone, nor a flash that the next run
// cannot put in order, nor a stopped run that misreports the flash.
TEST_P(UpdaterChipSettle, EveryCutOfTheSettleEndsWholeAfterTheNextRun)
{
    const SettleCase &c = GetParam();
    Build(BoardLayout());
    Images(c.files);
    SimChipState old = SnapshotSimChip(Root());
    UpdaterRun clean = Run();
    ASSERT_EQ(clean.status, 0) << clean.output << clean.syslog;
    std::vector<std::string> journal = SimFlashJournal(Root());
    size_t first = 0;
    for (size_t i = 0; i < journal.size() && !first; ++i) {
        if (journal[i].find(c.firstCut) != std::string::npos)
            first = i + 1;
    }
    ASSERT_GT(first, 0u);
    ASSERT_TRUE(CutOff(first));
    UpdaterRun second = Run();
    ASSERT_EQ(second.status, 0) << second.output << second.syslog;
    ASSERT_EQ(HoldsNew(old), "");
    journal = SimFlashJournal(Root());
    // The settle ends where this run's own backup begins: its first move of the bootloader's
    // window that comes after the settle wrote (a completion reads the bootloader once first,
    // to tell whether the flash is as the lost backup found it).
    size_t backup = 0, moves = 0;
    for (size_t i = 0; i < journal.size() && !backup; ++i) {
        if (journal[i].rfind("/dev/mtd0\tSETPARTSIZE\t", 0) == 0 &&
            ++moves == (c.backupGone ? 2u : 1u))
            backup = i;
    }
    ASSERT_GT(backup, 0u);
    std::vector<std::string> settle(journal.begin(), journal.begin() + (long)backup);
    std::vector<RequestCut> cuts = RequestCuts(settle, layout_.eraseSize), terms;
    for (size_t n : KillPoints(settle))
        terms.push_back({"signal " + std::to_string(n) + " " + std::to_string(SIGTERM), false, "term"});
    ASSERT_GT(cuts.size(), 5u);
    PowerCut power(Root() + "/.powercut", {Root() + "/dev/mtd", Root() + "/simflash/"});
    std::vector<RequestCut> chosen = SweepSample(cuts, 2), stops = SweepSample(terms, 1);
    chosen.insert(chosen.end(), stops.begin(), stops.end());
    std::vector<size_t> points(chosen.size());
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = i;
    std::map<std::string, std::pair<size_t, size_t>> kinds;  // kind: whole, of
    Sweep((std::string("cut sweep of the settle, ") + c.what).c_str(), points,
          cuts.size() + terms.size(), [&](size_t i) {
              const RequestCut &cut = chosen[i];
              if (!CutOff(first))
                  return std::string("the first run was not cut off");
              power.Forget();
              SimFlashAddFault(Root(), cut.rule);
              UpdaterRun cutRun = Run(cut.power ? power.Env() : std::vector<std::string>{});
              if (cut.power) {
                  power.Cut();
                  Restart();
              }
              unlink(app->Path("/simflash/faults").c_str());
              bool term = std::string(cut.kind) == "term";
              std::string why = term ? Stopped(cutRun, old) : "", said = Message();
              if (why.empty()) {
                  UpdaterRun third = Run();
                  why = term ? Whole(third, old, c.images) : EndedNew(cutRun, third, old, c.images);
                  if (why.empty())
                      why = HoldsNew(old);
              }
              ++kinds[cut.kind].second;
              kinds[cut.kind].first += why.empty();
              return why.empty() ? why
                                 : cut.rule + (cut.power ? " (power) " : " ") + why + " " + said;
          });
    std::string line = std::string("cut kinds of the settle, ") + c.what + ":";
    for (const auto &[kind, counts] : kinds)
        line += " " + kind + " " + std::to_string(counts.first) + " of " + std::to_string(counts.second) + ",";
    fprintf(stderr, "%s\n", line.substr(0, line.size() - 1).c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Settles, UpdaterChipSettle,
    ::testing::Values(
        // Killed at the ramdisk's first write (the kernel grown over its first block and
        // written): the put-back from the kept backup.
        SettleCase{"the put-back from the kept backup",
                   {{"zImage", kZImage}, {"rd.bin", kRd}},
                   {{"zImage", kZImage}, {"rd.gz", kRd}}, "/dev/mtd2\tWRITE\t", false, ""},
        // rd.gz only moved, killed once it was written in its new place, the backup gone:
        // the completion from the chip, the patch holding no copy of rd.gz's data.
        SettleCase{"the completion of a move whose backup is gone", {{"zImage", kZImage}},
                   {{"zImage", kZImage}}, "\tSETFISENTRY\t", true,
                   "its write was completed from this patch"},
        // A new ramdisk too, killed at the kernel's first write, the backup gone: the
        // completion writes both images again from the patch.
        SettleCase{"the completion of a write of two images whose backup is gone",
                   {{"zImage", kZImage}, {"rd.bin", kRd}},
                   {{"zImage", kZImage}, {"rd.gz", kRd}}, "/dev/mtd1\tWRITE\t", true,
                   "its write was completed from this patch"}),
    [](const auto &info) { return velmtest::CaseName(info.param.what); });

}  // namespace
}  // namespace velmtest
