// A sandbox with the board's simulated flash, the tools the flash phase runs, and a patch
// directory (with a name the shell would mangle) as the current directory.
#ifndef VELM_TEST_FLASH_FIXTURE_HPP
#define VELM_TEST_FLASH_FIXTURE_HPP

#include <limits.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flashsim.hpp"
#include "sandbox.hpp"
#include "updt/flash.h"
#include "updt/main.h"

namespace velmtest {

class FlashFixture : public ::testing::Test {
protected:
    static constexpr const char *kPatchDir = "/volume1/upd@te/it's $HOME `id`";

    void SetUp() override { Build(DefaultSimFlashLayout()); }

    void Build(const SimFlashLayout &layout)
    {
        layout_ = layout;
        BuildSimFlash(sb.Root(), layout);
        for (const char *tool : {"dd", "rm", "mkdir", "cp"})
            sb.LinkTool(std::string("/bin/") + tool, tool);
        sb.LinkTool("/usr/bin/cksum", "cksum");
        sb.Mkdir("/tmp");
        sb.Mkdir(kPatchDir);
        if (!startDir_[0]) {
            ASSERT_NE(getcwd(startDir_, sizeof(startDir_)), nullptr);
        }
        ASSERT_EQ(chdir(sb.Path(kPatchDir).c_str()), 0);
        snprintf(gszPatchDir, sizeof(gszPatchDir), "%s", sb.Path(kPatchDir).c_str());
        snprintf(gszDevMtdPartition, sizeof(gszDevMtdPartition), "/dev/mtd5");
        // An installed system (the record of a write lies on its root), whatever a test of
        // the whole program in this process set.
        gfNetInstall = 0;
        UPDTLoadBantamLayout();
        for (size_t i = 0; i < layout.parts.size(); ++i)
            before_[(int)i] = ReadSimDevice(sb.Root(), (int)i);
        fisBefore_ = ReadSimDevice(sb.Root(), 5);
    }

    void TearDown() override
    {
        if (startDir_[0]) {
            EXPECT_EQ(chdir(startDir_), 0);
        }
    }

    // Writes an image into the patch directory.
    std::string Image(const std::string &file, size_t size)
    {
        std::string bytes = SimFlashPattern("new " + file, size);
        sb.Write(std::string(kPatchDir) + "/" + file, bytes);
        return bytes;
    }

    // The FIS directory as the update reads it.
    std::vector<FIS_DIR_ENTRY> ReadFis()
    {
        std::string dev = sb.Path("/dev/mtd5");
        int cb = 0;
        int n = VELMMTDGetPartitionInfo(dev.c_str(), nullptr, 0, &cb);
        EXPECT_GT(n, 0);
        std::vector<FIS_DIR_ENTRY> fis((size_t)std::max(n, 0));
        if (n > 0) {
            EXPECT_EQ(VELMMTDGetPartitionInfo(dev.c_str(), fis.data(), cb, &cb), n);
        }
        return fis;
    }

    // Each device's journal, checked: a write only after an erase since the last move.
    void ExpectEraseBeforeEveryWrite()
    {
        std::map<std::string, bool> erased;
        for (const std::string &line : SimFlashJournal(sb.Root())) {
            std::string dev = line.substr(0, line.find('\t'));
            std::string req = line.substr(dev.size() + 1, line.find('\t', dev.size() + 1) - dev.size() - 1);
            bool ok = line.substr(line.rfind('\t') + 1, 2) != "-1";
            if (req == "SETPARTSIZE")
                erased[dev] = false;
            else if (req == "MEMERASE" && ok)
                erased[dev] = true;
            else if (req == "WRITE") {
                EXPECT_TRUE(erased[dev]) << "write without erase: " << line;
            }
        }
    }

    // Journal lines of one request.
    std::vector<std::string> Requests(const std::string &req)
    {
        std::vector<std::string> out;
        for (const std::string &line : SimFlashJournal(sb.Root())) {
            if (line.find("\t" + req + "\t") != std::string::npos)
                out.push_back(line);
        }
        return out;
    }

    static std::string Partition(const std::string &data, uint32_t size)
    {
        std::string bytes = data;
        bytes.resize(size, '\xFF');
        return bytes;
    }

    Sandbox sb;
    LogCapture log;
    SimFlashLayout layout_;
    std::map<int, std::string> before_;
    std::string fisBefore_;
    char startDir_[PATH_MAX] = "";
};

}  // namespace velmtest

#endif
