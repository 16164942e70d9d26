// The ways a domain tool fails, for tables over them: each turns the tool's good answer
// into the rule a fake answers with (or takes the tool away).
#ifndef VELM_TEST_TOOL_FAILURES_HPP
#define VELM_TEST_TOOL_FAILURES_HPP

#include <unistd.h>

#include <ostream>
#include <string>

#include "fakes.hpp"

namespace velmtest {

struct ToolFailure {
    const char *name;
    enum Kind { Exit1, Exit5Silent, Signal, CutInHalf, Missing, Empty } kind;
};

inline void PrintTo(const ToolFailure &f, std::ostream *os)
{
    *os << f.name;
}

inline constexpr ToolFailure kToolFailures[] = {
    {"exit_1_after_its_answer", ToolFailure::Exit1},
    {"exit_5_without_output", ToolFailure::Exit5Silent},
    {"killed_by_a_signal", ToolFailure::Signal},
    {"output_cut_in_half", ToolFailure::CutInHalf},
    {"program_missing", ToolFailure::Missing},
    {"nothing_printed", ToolFailure::Empty},
};

/* Makes the fake at tool answer the calls that match pattern in the way f fails, around its
 * good answer; a missing tool is removed. */
inline void FailTool(const FakePrograms &fakes, const Sandbox &box, const char *tool,
                     const ToolFailure &f, const std::string &pattern, const std::string &answer)
{
    std::string half = answer.substr(0, answer.size() / 2);
    while (!half.empty() && half.back() == '\n')
        half.pop_back();
    switch (f.kind) {
    case ToolFailure::Exit1:
        return fakes.Prepend(tool, {pattern, answer, 1, ""});
    case ToolFailure::Exit5Silent:
        return fakes.Prepend(tool, {pattern, "", 5, ""});
    case ToolFailure::Signal:
        return fakes.Prepend(tool, {pattern, "", 0, "kill -9 $$"});
    case ToolFailure::CutInHalf:
        return fakes.Prepend(tool, {pattern, half, 0, ""});
    case ToolFailure::Missing:
        unlink(box.Path(tool).c_str());
        return;
    case ToolFailure::Empty:
        return fakes.Prepend(tool, {pattern, "", 0, ""});
    }
}

}  // namespace velmtest

#endif
