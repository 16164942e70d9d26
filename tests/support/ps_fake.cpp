/*
 * Puts a shell script at /bin/ps in the sandbox, while the listing's lines lie in a file of their
 * own that the script prints when it runs. PsLines can therefore change the listing before or
 * after PsInstall. PsFail writes the lines of that moment into a replacement script, or removes
 * the program, so later PsLines calls show only once PsInstall has run again.
 */
#include "ps_fake.hpp"

#include <unistd.h>

namespace velmtest {

namespace {

const char kLines[] = "/.fake/ps.lines";

/* A shell word that prints exactly text. */
std::string Printed(const std::string &text)
{
    // A quote in the text closes the word, adds an escaped quote and opens the word again, so the
    // shell expands nothing in it.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "printf '%s' " + quoted + "'\n";
}

}  // namespace

const PsFailure kPsFailures[8] = {
    {"exit_1_after_its_listing", PsFailure::Exit1},
    {"exit_5_without_output", PsFailure::Exit5Silent},
    {"killed_by_a_signal", PsFailure::Signal},
    {"output_cut_in_half", PsFailure::CutInHalf},
    {"program_missing", PsFailure::Missing},
    {"no_header", PsFailure::NoHeader},
    {"a_line_without_its_pid", PsFailure::Garbage},
    {"nothing_printed", PsFailure::Empty},
};

void PsInstall(const Sandbox &box)
{
    // Lines given before the install, or before a failure that this install ends, are kept.
    if (!box.Exists(kLines))
        box.Write(kLines, "");
    box.Script("/bin/ps", "printf '%s' '" + std::string(kPsHeader) + "'\ncat " + box.Path(kLines) + "\n");
}

void PsLines(const Sandbox &box, const std::string &lines)
{
    box.Write(kLines, lines);
}

void PsFail(const Sandbox &box, const PsFailure &failure)
{
    const std::string lines = box.Exists(kLines) ? box.Read(kLines) : "";
    const std::string whole = kPsHeader + lines;
    std::string half = whole.substr(0, whole.size() / 2);
    // A cut right after a line would look like a shorter, complete listing; without its newline
    // the last line stays unfinished.
    if (!half.empty() && half.back() == '\n')
        half.pop_back();
    std::string body;
    switch (failure.kind) {
    case PsFailure::Exit1:
        body = Printed(whole) + "exit 1\n";
        break;
    case PsFailure::Exit5Silent:
        body = "exit 5\n";
        break;
    case PsFailure::Signal:
        // $$ is the script's own shell, so the caller sees a death by signal after the full
        // output.
        body = Printed(whole) + "kill -9 $$\n";
        break;
    case PsFailure::CutInHalf:
        body = Printed(half);
        break;
    case PsFailure::Missing:
        unlink(box.Path("/bin/ps").c_str());
        return;
    case PsFailure::NoHeader:
        body = Printed(lines.empty() ? "  1 root init\n" : lines);
        break;
    case PsFailure::Garbage:
        body = Printed(whole + "ps: cannot read /proc\n");
        break;
    case PsFailure::Empty:
        body = "";
        break;
    }
    box.Script("/bin/ps", body);
}

}  // namespace velmtest
