// A sandbox for the service controls: start-up scripts and daemon tools as recording
// fakes, one log of every script call in order, and a process listing the test writes.
#ifndef VELM_TEST_CONTROL_FIXTURE_HPP
#define VELM_TEST_CONTROL_FIXTURE_HPP

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "ps_fake.hpp"
#include "sandbox.hpp"

namespace velmtest {

inline constexpr const char *kRcDir = "/usr/velm/etc/rc.d/";

class ControlBox : public ::testing::Test {
protected:
    ControlBox() : fakes(box)
    {
        box.Mkdir("/dev");
        std::filesystem::create_symlink("/dev/null", box.Path("/dev/null"));
        box.Mkdir("/tmp/lock");
        box.Write("/etc/velminfo.conf", "");
        box.Write("/etc.defaults/velminfo.conf", "");
        velmtest::PsInstall(box);
    }

    /* The process listing's lines ("PID USER COMMAND") under the fake ps's header. */
    void Listing(const std::string &lines) { velmtest::PsLines(box, lines); }

    /* A fake program at abs that logs "<name> <args>" to the shared order log and exits
     * with status. */
    void Tool(const std::string &abs, int status = 0)
    {
        std::string name = std::filesystem::path(abs).filename();
        fakes.Install(abs, {{"*", "", status,
                             "echo \"" + name + " $*\" >> " + box.Path("/.fake/order")}});
    }
    void Rc(const std::string &script, int status = 0) { Tool(kRcDir + script, status); }
    void Rcs(const std::vector<std::string> &scripts)
    {
        for (const std::string &s : scripts)
            Rc(s);
    }

    /* Every call of the fakes made with Tool, in order, as "<name> <args>". */
    std::vector<std::string> Order() const
    {
        std::vector<std::string> lines;
        std::string all = box.Read("/.fake/order");
        size_t pos = 0;
        while (pos < all.size()) {
            size_t end = all.find('\n', pos);
            lines.push_back(all.substr(pos, end - pos));
            pos = end == std::string::npos ? all.size() : end + 1;
        }
        return lines;
    }
    void ClearOrder() const { box.Write("/.fake/order", ""); }

    void Settings(const std::string &lines) { box.Write("/etc/velminfo.conf", lines); }
    void Defaults(const std::string &lines) { box.Write("/etc.defaults/velminfo.conf", lines); }

    Sandbox box;
    FakePrograms fakes;
};

}  // namespace velmtest

#endif
