// The ways an outside program of the storage roads fails, put in place of its fake: gone,
// not executable, ended by a signal, ended with status 1, or ended with its output cut.
#ifndef VELM_TEST_STORAGE_TOOL_FAILURES_HPP
#define VELM_TEST_STORAGE_TOOL_FAILURES_HPP

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "fakes.hpp"
#include "sandbox.hpp"

namespace storagetest {

enum class ToolFailure { Missing, NotExecutable, Killed, Exit1, Cut };

constexpr ToolFailure kToolFailures[] = {ToolFailure::Missing, ToolFailure::NotExecutable, ToolFailure::Killed,
                                         ToolFailure::Exit1, ToolFailure::Cut};

inline const char *ToolFailureName(ToolFailure f)
{
    switch (f) {
    case ToolFailure::Missing:
        return "missing";
    case ToolFailure::NotExecutable:
        return "not executable";
    case ToolFailure::Killed:
        return "killed";
    case ToolFailure::Exit1:
        return "exit 1";
    case ToolFailure::Cut:
        return "output cut";
    }
    return "?";
}

/* The program at abs fails that way on every call; cut is what it prints before it ends
 * with status 0 when its output is cut. */
inline void BreakTool(const velmtest::Sandbox &sb, const velmtest::FakePrograms &fakes, const std::string &abs,
                      ToolFailure how, const std::string &cut)
{
    switch (how) {
    case ToolFailure::Missing:
        fakes.Install(abs);
        unlink(sb.Path(abs).c_str());
        break;
    case ToolFailure::NotExecutable:
        fakes.Install(abs);
        chmod(sb.Path(abs).c_str(), 0644);
        break;
    case ToolFailure::Killed:
        fakes.Install(abs, {{"*", "", 0, "kill -9 $$"}});
        break;
    case ToolFailure::Exit1:
        fakes.Install(abs, {{"*", "", 1}});
        break;
    case ToolFailure::Cut:
        fakes.Install(abs, {{"*", cut, 0}});
        break;
    }
}

}  // namespace storagetest

#endif
