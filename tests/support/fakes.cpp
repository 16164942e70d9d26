/*
 * Makes shell scripts that stand in for programs in the sandbox and answer by rules matched
 * against their arguments. Install saves the rules and generates the script; Prepend reads the
 * saved rules back, puts one in front and installs again. When called, a script logs its
 * arguments, and its input if asked, in a state folder under /.fake, from which Calls, CallLines
 * and Stdin read.
 */
#include "fakes.hpp"

#include <ctype.h>
#include <string.h>

#include <sstream>

namespace velmtest {

namespace {

/* The fake's name in its state folder: the tool path with '/' turned to '_'. */
std::string StateName(const std::string &abs)
{
    std::string name = abs;
    for (char &c : name)
        if (c == '/')
            c = '_';
    return name;
}

std::string Quote(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/* A case pattern with its glob characters live and everything else taken literally. */
std::string CasePattern(const std::string &pattern)
{
    std::string out;
    for (char c : pattern) {
        if (!isalnum((unsigned char)c) && !strchr("*?[]!-_/.", c))
            out += '\\';
        out += c;
    }
    return out.empty() ? "''" : out;
}

/* Rules are kept beside the script as numbered files, so that Prepend can rebuild it. */
constexpr const char *kSep = "\x1e";

}  // namespace

FakePrograms::FakePrograms(const Sandbox &box) : box_(box) {}

std::string FakePrograms::StateDir(const std::string &abs) const
{
    return "/.fake/" + StateName(abs);
}

void FakePrograms::Install(const std::string &abs, const std::vector<FakeRule> &rules,
                           bool recordStdin) const
{
    box_.Mkdir(StateDir(abs));
    // Each rule takes five fields: pattern, output, status, script and a bare newline. None of the
    // texts may hold the separator byte, or ReadRules would shift the fields after it. The calls
    // and count files are not written here, so a later Prepend keeps the history.
    std::ostringstream saved;
    for (const FakeRule &r : rules)
        saved << r.pattern << kSep << r.output << kSep << r.status << kSep << r.script << kSep
              << "\n" << kSep;
    box_.Write(StateDir(abs) + "/rules", saved.str());
    box_.Write(StateDir(abs) + "/stdin.flag", recordStdin ? "1" : "0");
    WriteScript(abs, rules, recordStdin);
}

std::vector<FakeRule> FakePrograms::ReadRules(const std::string &abs) const
{
    std::string all = box_.Read(StateDir(abs) + "/rules");
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find(kSep, pos);
        if (end == std::string::npos)
            break;
        fields.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
    std::vector<FakeRule> rules;
    // Steps over the fifth field, the newline; two rules make ten fields and start at 0 and 5. An
    // incomplete last group is dropped.
    for (size_t i = 0; i + 4 < fields.size(); i += 5)
        rules.push_back({fields[i], fields[i + 1], std::stoi(fields[i + 2]), fields[i + 3]});
    return rules;
}

void FakePrograms::Prepend(const std::string &abs, const FakeRule &rule) const
{
    std::vector<FakeRule> rules = ReadRules(abs);
    // The shell's case takes the first pattern that matches, so the new rule wins over the older
    // ones.
    rules.insert(rules.begin(), rule);
    Install(abs, rules, box_.Read(StateDir(abs) + "/stdin.flag") == "1");
}

void FakePrograms::WriteScript(const std::string &abs, const std::vector<FakeRule> &rules,
                               bool recordStdin) const
{
    const std::string state = box_.Path(StateDir(abs));
    std::ostringstream sh;
    // n is the count before this call, so the first call gets 0 and its input goes to stdin.0. A
    // missing count file also reads as 0, its error message being discarded.
    sh << "FAKE_STATE=" << Quote(state) << "\nexport FAKE_STATE\n"
       // Shell builtins only (read, printf): a fake is called hundreds of times in a case, and
       // every program it started besides the shell would be a process more for each call.
       << "n=; { read -r n < \"$FAKE_STATE/count\"; } 2>/dev/null; n=${n:-0}\n"
       << "echo $((n + 1)) > \"$FAKE_STATE/count\"\n"
       // One call a line, each argument followed by the unit separator.
       << "for a in \"$@\"; do printf '%s\\037' \"$a\"; done >> \"$FAKE_STATE/calls\"\n"
       << "printf '\\n' >> \"$FAKE_STATE/calls\"\n";
    if (recordStdin)
        sh << "cat > \"$FAKE_STATE/stdin.$n\"\n";
    sh << "case \"$*\" in\n";
    for (size_t i = 0; i < rules.size(); ++i) {
        const FakeRule &r = rules[i];
        sh << CasePattern(r.pattern) << ")\n" << r.script << "\n";
        // A shell word cannot hold a NUL byte, so such output goes to a file named after the
        // rule's position and is sent with cat. The rule's script runs before the output, and an
        // exit in it skips both output and status.
        if (r.output.find('\0') == std::string::npos) {
            if (!r.output.empty())
                sh << "printf '%s' " << Quote(r.output) << "\n";
        } else {
            box_.Write(StateDir(abs) + "/out." + std::to_string(i), r.output);
            sh << "cat \"$FAKE_STATE/out." << i << "\"\n";
        }
        sh << "exit " << r.status << " ;;\n";
    }
    // A call that matches no rule succeeds without output, but has been logged above.
    sh << "esac\nexit 0\n";
    box_.Script(abs, sh.str());
}

std::vector<std::vector<std::string>> FakePrograms::Calls(const std::string &abs) const
{
    std::vector<std::vector<std::string>> calls;
    std::istringstream in(box_.Read(StateDir(abs) + "/calls"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> args;
        size_t pos = 0, end;
        // Each argument ends with the separator, so empty ones survive, and a call without
        // arguments gives an empty list.
        while ((end = line.find('\037', pos)) != std::string::npos) {
            args.push_back(line.substr(pos, end - pos));
            pos = end + 1;
        }
        calls.push_back(args);
    }
    return calls;
}

std::vector<std::string> FakePrograms::CallLines(const std::string &abs) const
{
    std::vector<std::string> lines;
    for (const auto &args : Calls(abs)) {
        std::string line;
        for (const std::string &a : args)
            line += (line.empty() ? "" : " ") + a;
        lines.push_back(line);
    }
    return lines;
}

std::string FakePrograms::Stdin(const std::string &abs, size_t n) const
{
    return box_.Read(StateDir(abs) + "/stdin." + std::to_string(n));
}

void FakePrograms::ClearCalls(const std::string &abs) const
{
    // Resetting the count makes the next call number 0 again, so its recorded input replaces the
    // old stdin.0.
    box_.Write(StateDir(abs) + "/calls", "");
    box_.Write(StateDir(abs) + "/count", "0");
}

}  // namespace velmtest
