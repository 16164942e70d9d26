// Pieces shared by the conversion step tests: a step's case of files before and after,
// run on a fresh sandbox root, and a full file system.
#ifndef VELM_TEST_STEPS_FIXTURE_HPP
#define VELM_TEST_STEPS_FIXTURE_HPP

#include <gtest/gtest.h>
#include <stdio.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sandbox.hpp"

namespace velmtest {

using StepFiles = std::vector<std::pair<std::string, std::string>>;

struct StepCase {
    const char *name;
    int (*step)(void);
    StepFiles before;
    int result;
    StepFiles after;      // files as they must read afterwards ("": absent or empty)
    const char *logLine;  // a part of a line that must be logged, or null
};

inline void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

/* Writes the files before, runs the step and checks its result, the files after and the
 * log line (with the steps' "updater_lib:" prefix). */
inline void RunStepCase(const StepCase &c, const Sandbox &sb)
{
    LogCapture log;
    sb.Mkdir("/tmp/lock");
    for (const auto &[path, content] : c.before)
        sb.Write(path, content);
    EXPECT_EQ(c.step(), c.result) << log.All();
    for (const auto &[path, content] : c.after) {
        if (!content.empty() || sb.Exists(path)) {
            EXPECT_EQ(sb.Read(path), content) << path;
        }
    }
    if (c.logLine) {
        EXPECT_TRUE(log.Contains(c.logLine)) << log.All();
        EXPECT_TRUE(log.Contains("updater_lib:")) << log.All();
    }
}

/* Fills the file system of a host file until a write fails. */
inline void FillFileSystem(const std::string &hostFile)
{
    FILE *fp = fopen(hostFile.c_str(), "w");
    if (!fp)
        return;
    std::string block(4096, 'f');
    while (fwrite(block.data(), 1, block.size(), fp) == block.size() && fflush(fp) == 0) {
    }
    fclose(fp);
}

}  // namespace velmtest

#endif
