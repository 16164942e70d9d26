// Fake outside programs for the sandbox: one framework for every tool this machine lacks
// (mdadm, sfdisk, the LVM tools, dmsetup, the domain tools, service scripts ...).
//
// A fake is a small /bin/sh script placed at the tool's path under the sandbox root. Each
// call appends its argument vector to the fake's call log (and, when asked, its standard
// input to a file of its own), then answers with the first rule whose pattern matches the
// arguments: the rule's output on standard output, its status as exit status. A rule may
// carry a shell snippet that runs before the answer (with the arguments in "$@" and the
// fake's state folder in "$FAKE_STATE") so that a stateful fake can keep what it was asked
// to make (arrays, volume groups, partition tables) for later calls to find.
#ifndef VELM_TEST_FAKES_HPP
#define VELM_TEST_FAKES_HPP

#include <string>
#include <vector>

#include "sandbox.hpp"

namespace velmtest {

struct FakeRule {
    /* A /bin/sh case pattern matched against all arguments joined by single blanks
     * ("--detail /dev/md*", "*--create*"); "*" matches every call. */
    std::string pattern;
    /* Written to standard output. */
    std::string output;
    int status = 0;
    /* Shell commands run before the output is written; they may print too, and may
     * `exit` with a status of their own. */
    std::string script = {};
};

class FakePrograms {
public:
    explicit FakePrograms(const Sandbox &box);

    /* Places a fake at abs (e.g. "/sbin/mdadm"). Calls that match no rule print
     * nothing and exit 0. Installing again replaces the rules and keeps the log. */
    void Install(const std::string &abs, const std::vector<FakeRule> &rules = {},
                 bool recordStdin = false) const;
    /* Adds a rule in front of the fake's rules (it wins over the older ones). */
    void Prepend(const std::string &abs, const FakeRule &rule) const;

    /* The argument vectors of every call so far, oldest first (argv[0] not included). */
    std::vector<std::vector<std::string>> Calls(const std::string &abs) const;
    /* Each call as its arguments joined by single blanks. */
    std::vector<std::string> CallLines(const std::string &abs) const;
    /* What call number n (from 0) read from its standard input (recordStdin only). */
    std::string Stdin(const std::string &abs, size_t n) const;
    void ClearCalls(const std::string &abs) const;

    /* The folder under the sandbox root where the fake keeps its log and state
     * ("$FAKE_STATE" inside the rules), as a path of the sandboxed system. */
    std::string StateDir(const std::string &abs) const;

private:
    void WriteScript(const std::string &abs, const std::vector<FakeRule> &rules,
                     bool recordStdin) const;
    std::vector<FakeRule> ReadRules(const std::string &abs) const;

    const Sandbox &box_;
};

}  // namespace velmtest

#endif
