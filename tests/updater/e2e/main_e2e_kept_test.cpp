// A backup kept by a run cut off in its flash write, altered before the retry: the retry
// writes back no byte it cannot vouch for, and erases and moves nothing.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../updater/flash_int.hpp"
#include "resize_fixture.hpp"

namespace velmtest {
namespace {

class UpdaterKeptState : public ResizeFixture {
protected:
    // Kills a run at its first write of the flash, so that its record and backup stay, and
    // gives the patch another zImage, so that the write cannot be completed forward either.
    void CutAtFirstWrite()
    {
        app->Box().Write(Patch("zImage"), zImage);
        UpdaterRun clean = Run();
        ASSERT_EQ(clean.status, 0) << clean.output;
        size_t first = 0;
        std::vector<std::string> journal = SimFlashJournal(Root());
        for (size_t i = 0; i < journal.size() && !first; ++i) {
            if (journal[i].find("\tWRITE\t") != std::string::npos)
                first = i + 1;
        }
        ASSERT_GT(first, 0u);
        ResetFlash();
        SimFlashAddFault(Root(), "kill " + std::to_string(first));
        ASSERT_TRUE(Killed(Run()));
        unlink(app->Path("/simflash/faults").c_str());
        ASSERT_TRUE(BackupKept());
        ASSERT_TRUE(RecordLeft());
        app->Box().Write(Patch("zImage"), SimFlashPattern("another zImage", 0x3000));
        cut_ = ReadSimChip(Root());
        SimFlashClearJournal(Root());
    }

    std::string Kept(const std::string &name) { return Patch("v@sgoi/" + name); }

    // The marker with the line of one copy given a new digest and size.
    void Relist(const std::string &copy, const std::string &bytes)
    {
        std::string marker = app->Box().Read(Kept("complete")), out;
        size_t at = 0;
        for (size_t end; (end = marker.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = marker.substr(at, end - at);
            if (line.size() > copy.size() + 1 &&
                line.compare(line.size() - copy.size() - 1, std::string::npos, " " + copy) == 0)
                line = updtflash::Sha256Hex(bytes) + " " + std::to_string(bytes.size()) + " " + copy;
            out += line + "\n";
        }
        app->Box().Write(Kept("complete"), out);
    }

    // The record of the write made to name the marker as it is now.
    void RecordTheMarker()
    {
        std::string record = app->Box().Read(RecordPath());
        size_t at = record.find("manifest=");
        ASSERT_NE(at, std::string::npos);
        record.replace(at + 9, 64, updtflash::Sha256Hex(app->Box().Read(Kept("complete"))));
        app->Box().Write(RecordPath(), record);
    }

    // Only reads, and windows moved to read (laid again from the FIS records at the end):
    // the chip as the cut left it.
    void ExpectFlashUntouched()
    {
        for (const std::string &line : SimFlashJournal(Root())) {
            EXPECT_TRUE(line.find("\tREAD\t") != std::string::npos ||
                        line.find("\tMEMGETINFO\t") != std::string::npos ||
                        line.find("\tSETPARTSIZE\t") != std::string::npos)
                << line;
        }
        EXPECT_TRUE(ReadSimChip(Root()) == cut_);
    }

    std::string cut_;
};

TEST_F(UpdaterKeptState, AnAlteredBackupIsNeverWrittenBack)
{
    const struct {
        const char *what;
        bool relist, record;  // the marker made to match the copy; the record to match the marker
        bool cutShort;        // the copy a block shorter than its partition
    } cases[] = {
        {"a copy altered", false, false, false},
        {"a copy altered and the marker made to match it", true, false, false},
        {"a copy cut short, the marker and the record made to match it", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResetFlash();
        CutAtFirstWrite();
        if (HasFatalFailure())
            return;
        std::string copy = app->Box().Read(Kept("mtd_zImage"));
        ASSERT_FALSE(copy.empty());
        if (c.cutShort)
            copy.resize(copy.size() - 0x1000);
        else
            copy[0] ^= 0x55;
        app->Box().Write(Kept("mtd_zImage"), copy);
        if (c.relist)
            Relist("zImage", copy);
        if (c.record)
            RecordTheMarker();
        UpdaterRun retry = Run();
        EXPECT_NE(retry.status, 0) << retry.output << retry.syslog;
        ExpectFlashUntouched();
        EXPECT_TRUE(RecordLeft());
    }
}

}  // namespace
}  // namespace velmtest
