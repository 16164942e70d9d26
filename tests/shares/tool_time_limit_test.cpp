// The outside tools of the domain and of the encryption actions run within a time limit: a
// tool that hangs (on a lost controller, a stuck mount) is ended with whatever it started,
// and its end is a failure; a tool that ends is done then, whatever a child of it still holds.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "encrypt/enc_int.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "wins/wins_int.hpp"

namespace {

using velmtest::Sandbox;

constexpr const char *kTool = "/usr/velm/bin/tool";

/* A runner under test: the tool with a time limit, its output collected when asked. */
struct Runner {
    const char *name;
    std::function<int(int timeoutSec, std::string *out)> run;
};

const Runner kRunners[] = {
    {"domain_tool_output_collected",
     [](int timeoutSec, std::string *out) {
         velm::ToolIo io;
         io.out = out;
         io.timeoutSec = timeoutSec;
         return velm::RunToolIo({kTool}, io);
     }},
    {"domain_tool_output_discarded",
     [](int timeoutSec, std::string *) {
         velm::ToolIo io;
         io.timeoutSec = timeoutSec;
         return velm::RunToolIo({kTool}, io);
     }},
    {"encryption_tool_output_collected",
     [](int timeoutSec, std::string *out) {
         velm::enc::ToolIo io;
         io.out = out;
         io.timeoutSec = timeoutSec;
         return velm::enc::RunTool({kTool}, io);
     }},
};

void PrintTo(const Runner &r, std::ostream *os)
{
    *os << r.name;
}

bool Gone(pid_t pid)
{
    std::string stat = velmtest::ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
}

class ToolTimeLimit : public ::testing::TestWithParam<Runner> {
protected:
    /* The tool: starts a background child that keeps the output open, records its number,
     * prints a line, then runs for toolSec seconds and exits with 3. */
    void Tool(int toolSec)
    {
        box.Script(kTool, "sleep 300 &\necho $! > " + box.Path("/bg") +
                              "\necho answer\nsleep " + std::to_string(toolSec) + "\nexit 3\n");
    }
    /* The background child's number; 0 while the tool has not written it. */
    pid_t Background() const
    {
        std::string text = box.Exists("/bg") ? box.Read("/bg") : "";
        return text.empty() ? 0 : (pid_t)std::stoi(text);
    }
    void EndBackground() const
    {
        if (pid_t bg = Background(); bg > 0 && !Gone(bg))
            kill(bg, SIGKILL);
    }

    void SetUp() override
    {
        box.Mkdir("/dev");
        ASSERT_EQ(symlink("/dev/null", box.Path("/dev/null").c_str()), 0);
    }

    Sandbox box;
};

TEST_P(ToolTimeLimit, AHungToolFailsAndGoesWithWhatItStarted)
{
    Tool(300);
    std::string out;
    VLIBCErrSet(0);
    errno = 0;
    EXPECT_EQ(GetParam().run(2, &out), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_TIMEOUT);
    pid_t bg = Background();
    ASSERT_GT(bg, 0) << "the tool did not start its child within its limit";
    EXPECT_TRUE(Gone(bg)) << "the tool's background child " << bg << " outlived its limit";
    EndBackground();
}

TEST_P(ToolTimeLimit, AToolThatEndsIsDoneWhateverItsChildHoldsOpen)
{
    Tool(0);
    std::string out;
    EXPECT_EQ(GetParam().run(120, &out), 3);
    if (std::string(GetParam().name).find("collected") != std::string::npos)
        EXPECT_EQ(out, "answer\n");
    EndBackground();
}

INSTANTIATE_TEST_SUITE_P(Runners, ToolTimeLimit, ::testing::ValuesIn(kRunners),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
