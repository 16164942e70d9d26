// Two writers of one file at once: a row's two calls run in two processes, round after
// round on the real clock, the first of them held up where a caller waits (at its first
// read of the file, or in a plugin stage); then every call that reported success must have
// its effect in what the files hold.
#ifndef VELM_TEST_TWO_WRITERS_HPP
#define VELM_TEST_TWO_WRITERS_HPP

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sandbox.hpp"

namespace velmtest {

/* One public call of a row: run in a process of its own (0 when it reported success),
 * and its effect read back once both calls ended. */
struct WriterCall {
    std::string name;
    std::function<int(int round)> run;
    /* "" when the effect stands, else what is missing. aOk and bOk: what each call
     * reported, for effects that another call may rightly undo. */
    std::function<std::string(int round, bool aOk, bool bOk)> effect;
    /* Going first, the call is held at its first read after its holdAt-th open of the
     * row's file: the open of the read that its write is made from. 0: its last open, as
     * a run of the call alone on the state of round 0 counts them. */
    int holdAt = 0;
};

/* Where the first call of a round waits: delayMs at a read of the file named readName in
 * the host folder readDir (none when readName is empty), the call's holdAt says which;
 * with atOpen, at that open itself (a lock file's open: the call about to take the lock).
 * The second call starts staggerMs after the first. */
struct WriterHold {
    std::string readDir, readName;
    bool atOpen = false;
    int delayMs = 0;
    int staggerMs = 0;
};

/* A row: the file two calls write, the state each round starts from, the calls, and where
 * the first call waits. The first call is a; with alternate, b on odd rounds. */
struct WriterRow : WriterHold {
    std::string file;
    std::function<void(int round)> prepare;
    WriterCall a, b;
    bool alternate = false;
};

/* The writers of one file, each beside each: a row per pair, the two calls changing places
 * every round, so each is held up once in two rounds. Every call's effect must be its own,
 * apart from every other's (another key, record or section of the file). */
struct WriterTable : WriterHold {
    std::string file;
    std::function<void(int round)> prepare;
    std::vector<WriterCall> calls;

    /* The row of the calls named a and b (a failed gtest assertion when one is missing). */
    WriterRow Row(const std::string &a, const std::string &b) const;
};

/* Every pair of the names, each once: the parameters of a table's rows. */
std::vector<std::pair<std::string, std::string>> PairsOf(const std::vector<std::string> &names);
/* Every name of a beside every name of b. */
std::vector<std::pair<std::string, std::string>> CrossOf(const std::vector<std::string> &a,
                                                          const std::vector<std::string> &b);
/* A gtest parameter name for a pair: the two names, letters and digits only. */
std::string PairName(const std::pair<std::string, std::string> &pair);

struct RowResult {
    int rounds = 0;
    int reportedOk = 0;   /* calls that reported success */
    int lost = 0;         /* of those, calls whose effect was gone */
    std::string first;    /* the first loss, or why a round could not run */
    bool Sound() const { return lost == 0 && first.empty(); }
};

/* Runs the row for rounds rounds (VELM_WRITERS_ROUNDS, when set, replaces it). */
RowResult RunWriterRow(const WriterRow &row, int rounds);

/* A plugin of the event (/usr/libexec/<event>), answering the version its module asks
 * for, that waits ms at every stage: for the calls that run plugins around their change. */
void PluginDelay(const Sandbox &sb, const std::string &event, const std::string &version, int ms);

}  // namespace velmtest

#endif
