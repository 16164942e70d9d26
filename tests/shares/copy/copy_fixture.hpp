// A sandboxed appliance for the file and directory copy: a share on /volume1, the ACL tool
// as a fake, /bin/rm, the index queues recorded, and the four callbacks counted.
#ifndef VELM_TEST_COPY_FIXTURE_HPP
#define VELM_TEST_COPY_FIXTURE_HPP

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "sandbox.hpp"
#include "sized_mount.hpp"
#include "velm/copy.h"
#include "velm/ea.h"
#include "vlib/error.h"

namespace copytest {

namespace fs = std::filesystem;

/* What the callbacks saw. */
struct Seen {
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    std::vector<std::pair<std::string, int>> errors;
    std::vector<std::pair<int, std::string>> index;  // kind, path
    int cancelCalls = 0;
    int cancelAt = -1;  // the cancel call (from 1) that answers non-zero, -1 never
};
inline Seen gSeen;

inline void OnProgress(uint64_t done, uint64_t total) { gSeen.progress.emplace_back(done, total); }
inline void OnError(const char *szPath, int code) { gSeen.errors.emplace_back(szPath, code); }
inline int OnCancel(void)
{
    ++gSeen.cancelCalls;
    return gSeen.cancelAt > 0 && gSeen.cancelCalls >= gSeen.cancelAt;
}
inline void OnIndex(int kind, const char *szPath, const char *, int)
{
    gSeen.index.emplace_back(kind, szPath);
}

class CopyFixture : public ::testing::Test {
protected:
    CopyFixture() : fakes(box)
    {
        gSeen = Seen();
        VELMEAIndexHookSet(OnIndex);
        fakes.Install("/usr/velm/bin/velmacltool");
        box.LinkTool("/bin/rm", "rm");
        box.Mkdir("/volume1/share");
        args.pfnProgress = OnProgress;
        args.pfnError = OnError;
        args.pfnCancel = OnCancel;
    }
    ~CopyFixture() override
    {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
        VELMEAIndexHookSet(nullptr);
    }
    /* Host path of a path of the appliance. */
    std::string P(const std::string &abs) const { return box.Path(abs); }
    void Make(const std::string &abs, const std::string &text = "data", int mode = 0644) const
    {
        box.Write(abs, text, mode);
    }
    static std::string Read(const std::string &host) { return velmtest::ReadHostFile(host); }
    /* The names in a host folder, sorted. */
    static std::vector<std::string> Names(const std::string &host)
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(host, ec))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    /* A tmpfs of kb kilobytes at the appliance path abs (another file system). */
    bool Mount(const std::string &abs, unsigned long kb)
    {
        box.Mkdir(abs);
        bool mounted = false;
        bool sized = velmtest::MountSizedTmpfs(P(abs), kb, &mounted);
        if (mounted)
            mounts_.push_back(P(abs));
        return sized;
    }
    /* Declares folders of the appliance to be of another kind ("vfat /volumeUSB1/usbshare"). */
    void Kinds(const std::string &lines) const { box.Write("/simfs/kinds", lines); }

    velmtest::Sandbox box;
    velmtest::FakePrograms fakes;
    VELMCOPYARGS args = {};

private:
    std::vector<std::string> mounts_;
};

}  // namespace copytest

#endif
