// Two writers of one file at once: a row's two calls run in two processes, round after
// round on the real clock, the first of them held up where a caller waits (at its first
// read of the file, or in a plugin stage); then every call that reported success must have
// its effect in what the files hold.
#ifndef VELM_TEST_TWO_WRITERS_HPP
#define VELM_TEST_TWO_WRITERS_HPP

#include <functional>
#include <string>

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
};

/* A row: the file two calls write, the state each round starts from, the calls, and where
 * the first call waits. */
struct WriterRow {
    std::string file;
    std::function<void(int round)> prepare;
    WriterCall a, b;
    /* The first call (a) waits delayMs at its first read of readName in the host folder
     * readDir (none when readName is empty); b starts staggerMs after a. */
    std::string readDir, readName;
    int delayMs = 0;
    int staggerMs = 0;
};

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
