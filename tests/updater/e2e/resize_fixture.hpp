// A sandbox appliance whose flash a run resizes (zImage grows by a block that rd.gz gives),
// run with -r so that only the flash phase works, and the checks that the flash ends whole:
// byte-exact new with the new records, or byte-exact old with the old ones.
#ifndef VELM_TEST_RESIZE_FIXTURE_HPP
#define VELM_TEST_RESIZE_FIXTURE_HPP

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.hpp"
#include "flashsim.hpp"
#include "main_e2e_run.hpp"

namespace velmtest {

inline constexpr int kResizeDevices = 6;

// A small flash whose kernel image is one block larger than its partition: the run moves a
// block from rd.gz, so it moves, writes and re-records two partitions.
inline SimFlashLayout ResizingLayout()
{
    SimFlashLayout l;
    l.eraseSize = 0x1000;
    l.parts = {
        {"RedBoot", 0x0000, 0x2000, 0x1800},
        {"zImage", 0x2000, 0x2000, 0x1800},
        {"rd.gz", 0x4000, 0x3000, 0x2000},
        {"vendor", 0x7000, 0x1000, 0x0100},
        {"RedBoot Config", 0x8000, 0x1000, 0x1000},
        {"FIS Directory", 0x9000, 0x1000, 0x1000},
    };
    l.flashSize = 0xA000;
    return l;
}

inline std::string Padded(std::string bytes, size_t size)
{
    bytes.resize(size, '\xFF');
    return bytes;
}

inline bool SameFisRecords(const std::vector<SimFisRecord> &a, const std::vector<SimFisRecord> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].flashBase != b[i].flashBase ||
            a[i].size != b[i].size || a[i].dataLength != b[i].dataLength)
            return false;
    }
    return true;
}

// Between two requests that change the flash only reads run: a stretch of reads is cut off
// once, at its first read, besides every request that changes something.
inline std::vector<size_t> KillPoints(const std::vector<std::string> &journal)
{
    std::vector<size_t> points;
    for (size_t i = 0; i < journal.size(); ++i) {
        auto isRead = [&](size_t k) { return journal[k].find("\tREAD\t") != std::string::npos; };
        if (!isRead(i) || i == 0 || !isRead(i - 1))
            points.push_back(i + 1);
    }
    return points;
}

// A start finds nothing mounted: the fake mount's state of a run cut off while it held the
// system partition on /tmpRoot goes.
inline void ForgetTmpRootMount(Appliance &app)
{
    std::string mounts = app.Box().Read("/proc/mounts"), kept;
    for (size_t at = 0; at < mounts.size();) {
        size_t nl = mounts.find('\n', at);
        std::string line = mounts.substr(at, nl == std::string::npos ? std::string::npos : nl - at + 1);
        if (line.find(" /tmpRoot ") == std::string::npos)
            kept += line;
        at = nl == std::string::npos ? mounts.size() : nl + 1;
    }
    app.Box().Write("/proc/mounts", kept);
    std::string mount = app.Path("/tmpRoot");
    if (std::filesystem::is_symlink(mount)) {
        unlink(mount.c_str());
        app.Box().Mkdir("/tmpRoot");
    }
}

class ResizeFixture : public ::testing::Test {
protected:
    void SetUp() override { Build(ResizingLayout()); }

    void Build(const SimFlashLayout &layout)
    {
        layout_ = layout;
        before.clear();
        ApplianceSetup setup;
        setup.networkInstall = true;  // with -r: only the flash phase runs
        setup.flashLayout = layout;
        app = std::make_unique<Appliance>(setup);
        zImage = SimFlashPattern("new zImage", 0x3000);
        rd = SimFlashPattern("new rd.bin", 0x1000);
        app->Box().Write(Patch("zImage"), zImage);
        app->Box().Write(Patch("rd.bin"), rd);
        std::string program = app->PatchDir() + "/updater";
        unlink(program.c_str());
        ASSERT_EQ(symlink(UpdaterBinary().c_str(), program.c_str()), 0);
        ResetFlash();
        for (int i = 0; i < kResizeDevices; ++i)
            before.push_back(ReadSimDevice(Root(), i));
        fisBefore = ReadSimFis(Root());
        fisNew = fisBefore;
        fisNew[1] = {fisBefore[1].name, 0x2000, 0x3000, 0x3000};
        fisNew[2] = {fisBefore[2].name, 0x5000, 0x2000, 0x1000};
    }

    // The flash as built, no faults, no backup and no record of a write under way.
    void ResetFlash()
    {
        BuildSimFlash(Root(), layout_);
        unlink(app->Path("/simflash/faults").c_str());
        unlink(app->Path(RecordPath()).c_str());
        std::error_code ec;
        std::filesystem::remove_all(app->PatchDir() + "/v@sgoi", ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    UpdaterRun Run(const std::vector<std::string> &env = {},
                   const std::vector<std::string> &args = {"-r", "/volume1"})
    {
        return RunUpdater(Root(), app->PatchDir() + "/updater", args, false, env);
    }

    const std::string &Root() { return app->Box().Root(); }
    std::string Patch(const std::string &name) { return app->PatchDirAbs() + "/" + name; }

    // The board started again after a power loss: nothing mounted, the windows laid from the
    // FIS records on the chip.
    void Restart()
    {
        ForgetTmpRootMount(*app);
        SimFlashRestart(Root());
    }

    static bool SameRecords(const std::vector<SimFisRecord> &a, const std::vector<SimFisRecord> &b)
    {
        return SameFisRecords(a, b);
    }

    bool RecordsApart()
    {
        auto recs = ReadSimFis(Root());
        for (size_t i = 0; i < recs.size(); ++i) {
            if ((uint64_t)recs[i].flashBase + recs[i].size > layout_.flashSize)
                return false;
            for (size_t j = i + 1; j < recs.size(); ++j) {
                if (recs[i].flashBase < recs[j].flashBase + recs[j].size &&
                    recs[j].flashBase < recs[i].flashBase + recs[i].size)
                    return false;
            }
        }
        return true;
    }

    bool FlashIsOld()
    {
        for (int i = 0; i < kResizeDevices; ++i) {
            if (ReadSimDevice(Root(), i) != before[i] ||
                SimDeviceOffset(Root(), i) != layout_.parts[i].offset)
                return false;
        }
        return SameRecords(ReadSimFis(Root()), fisBefore);
    }

    bool FlashIsNew()
    {
        for (int i : {0, 3, 4}) {
            if (ReadSimDevice(Root(), i) != before[i])
                return false;
        }
        return ReadSimDevice(Root(), 1) == Padded(zImage, 0x3000) &&
               ReadSimDevice(Root(), 2) == Padded(rd, 0x2000) && SimDeviceOffset(Root(), 1) == 0x2000 &&
               SimDeviceOffset(Root(), 2) == 0x5000 && SameRecords(ReadSimFis(Root()), fisNew);
    }

    // Exit 0 with the new flash, or a failure code with the old one.
    bool EndsWhole(const UpdaterRun &run)
    {
        bool killed = Killed(run);
        return !killed && RecordsApart() && (run.status == 0 ? FlashIsNew() : FlashIsOld());
    }

    // Ended by the simulated flash's kill: by the signal, or at once with its status.
    static bool Killed(const UpdaterRun &run) { return run.status == -1 || run.status == 137; }

    bool BackupKept() { return app->Box().Exists(Patch("v@sgoi")); }
    // The record on the system partition that a flash write is under way: in a network
    // installation on the disk's system (mounted on /tmpRoot while a run needs it).
    std::string RecordPath()
    {
        return app->Setup().networkInstall ? app->DiskFolder() + kFlashRecord : kFlashRecord;
    }
    bool RecordLeft() { return app->Box().Exists(RecordPath()); }
    // The progress file's record without its padding, and the message file.
    std::string LastProgress()
    {
        std::string p = app->Box().Read("/tmp/update.progress");
        while (!p.empty() && (p.back() == ' ' || p.back() == ':'))
            p.pop_back();
        return p;
    }
    std::string Message() { return app->Box().Read("/tmp/update.message"); }

    static constexpr const char *kFlashRecord = "/.velm/flash_update";

    SimFlashLayout layout_;
    std::unique_ptr<Appliance> app;
    std::string zImage, rd;
    std::vector<std::string> before;
    std::vector<SimFisRecord> fisBefore, fisNew;
};

}  // namespace velmtest

#endif
