// A sandbox for the snapshot-origin and high-availability layers: a fake dmsetup that
// records its arguments and the table it reads, and makes or removes the target's node
// under /dev/mapper; a volume space on /dev/md2 (a sparse file of 1 GiB); the model and the
// switch that offer the snapshot origin; and, when asked, the high-availability stand-in
// library with its state file and journal.
#ifndef VELM_TEST_SNAPORIGIN_FIXTURE_HPP
#define VELM_TEST_SNAPORIGIN_FIXTURE_HPP

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../vspace/vspace_recording.hpp"
#include "fakes.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"

namespace layertest {

constexpr const char *kDmsetup = "/sbin/dmsetup";
constexpr unsigned long long kMdSectors = 2097152;  // 1 GiB

/* Sets an environment variable for its lifetime and puts the old value back. */
class EnvSet {
public:
    EnvSet(const char *name, const std::string &value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        old_ = old ? old : "";
        setenv(name, value.c_str(), 1);
    }
    ~EnvSet()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvSet(const EnvSet &) = delete;
    EnvSet &operator=(const EnvSet &) = delete;

private:
    const char *name_;
    bool had_ = false;
    std::string old_;
};

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VLIBCErrSet(0);
        sb.Mkdir("/dev/mapper");
        sb.Mkdir("/tmp/lock");
        sb.Mkdir("/etc/space");
        sb.Mkdir("/.ha");
        symlink("/dev/null", sb.Path("/dev/null").c_str());
        sb.LinkTool("/bin/cp", "cp");
        Sized("/dev/md2", kMdSectors);
        sb.Write("/etc.defaults/velminfo.conf", "supportsnapshot=\"yes\"\n");
        sb.Write("/etc/velminfo.conf", "enable_snapshot_origin=\"yes\"\n");
        fakes.Install(kDmsetup,
                      {{"create *", "", 0, "mkdir -p \"${FAKE_STATE%/.fake/*}/dev/mapper\"; : > \"${FAKE_STATE%/.fake/*}/dev/mapper/$2\""},
                       {"remove *", "", 0, "rm -f \"${FAKE_STATE%/.fake/*}/dev/mapper/$2\""}},
                      true);
    }
    void TearDown() override { VLIBCErrSet(0); }

    /* A device of the given size in sectors (a sparse file). */
    void Sized(const std::string &abs, unsigned long long sectors) const
    {
        sb.Write(abs, "");
        std::filesystem::resize_file(sb.Path(abs), sectors * 512);
    }
    std::vector<std::string> Dm() const { return fakes.CallLines(kDmsetup); }
    std::string Table(size_t n) const { return fakes.Stdin(kDmsetup, n); }
    /* Makes dmsetup fail for calls matching the pattern. */
    void DmFails(const std::string &pattern) const { fakes.Prepend(kDmsetup, {pattern, "", 1, ""}); }

    /* The high-availability stand-in at the library's path, running. */
    void HaLibrary()
    {
        sb.Write("/tmp/.ha.running", "");
        sb.Mkdir("/usr/velm/velmha/lib");
        std::filesystem::copy_file(VELM_HA_STANDIN, sb.Path("/usr/velm/velmha/lib/libvelmha.so"));
    }
    std::string HaState() const { return sb.Read("/.ha/state"); }
    std::string HaJournal() const { return sb.Read("/.ha/journal"); }

    velmtest::Sandbox sb;
    velmtest::FakePrograms fakes{sb};
    velmtest::LogCapture log;
    velmtest::VSpaceTestSpace vol;
    EnvSet haState{"FAKE_HA_STATE", sb.Path("/.ha/state")};
    EnvSet haLog{"FAKE_HA_LOG", sb.Path("/.ha/journal")};
    EnvSet haFail{"FAKE_HA_FAIL", ""};
};

}  // namespace layertest

#endif
