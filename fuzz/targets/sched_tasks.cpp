// The crontab backend's task file and its lines of the crontab: the task list read from
// any task file, one task looked up by number, and the crontab rewritten from them.
// Input: the task file, then the crontab.
// Invariants: every task read has a terminated command and name, a next trigger time of
// the display form or "N/A", and the number of a section of the file; after the sync the
// crontab holds the other programs' lines in their order, and one runner line per
// enabled task with week days, or per number of a section that could not be read; with the
// runner missing a sync keeps those lines; with anything else at the runner's name it leaves
// no runner line at all and fails.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "sched/sched_int.hpp"
#include "velm/crontab.h"
#include "velm/sched.h"

namespace {

bool TriggerForm(const char *sz)
{
    if (strcmp(sz, "N/A") == 0)
        return true;
    // A start date far ahead gives a year of more than four digits, shown whole.
    size_t yearDigits = strspn(sz, "0123456789");
    unsigned mo, d, h, mi;
    char tail;
    return yearDigits >= 4 && strlen(sz) == yearDigits + 12 &&
           sscanf(sz + yearDigits, "-%2u-%2u %2u:%2u%c", &mo, &d, &h, &mi, &tail) == 4;
}

bool IsRunnerLine(const std::string &line)
{
    return line.find(VELM_SCHED_TASK_RUNNER) != std::string::npos;
}

/* The cron line of a task has a weekday field unless it is weekly without week days. */
bool HasLine(const VELM_SCHED_TASK &t)
{
    if (t.state != VELM_SCHED_STATE_ENABLED)
        return false;
    if (t.type != VELM_SCHED_TYPE_WEEKLY)
        return true;
    for (int d = 0; d < 7 && t.szWeek[d]; ++d) {
        if (t.szWeek[d] != '0')
            return true;
    }
    return false;
}

std::vector<std::string> Others(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    for (const std::string &l : lines) {
        if (!IsRunnerLine(l))
            out.push_back(l);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 2);
    if (parts[1].find('\0') != std::string::npos)
        return 0;
    velmfuzz::Box().Mkdir("/tmp/lock");
    velmfuzz::Box().Mkdir("/usr/velm/etc");
    velmfuzz::Put(VELM_SCHED_TASK_FILE, parts[0]);
    velmfuzz::Put(VELM_CRONTAB_PATH, parts[1]);
    velmfuzz::Put(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n");
    FUZZ_CHECK(VELMSchedBackendInit() == 0, "backend table");
    const VELM_SCHED_BACKEND &b = velm::SchedBackends().slots[0];

    velm::TaskList list;
    int n = b.list_get(&list.head, nullptr);
    FUZZ_CHECK(n >= -1, "list result " + std::to_string(n));
    std::multiset<std::string> expected;
    for (PVELM_SCHED_TASK t = list.head; t; t = t->next) {
        FUZZ_CHECK(memchr(t->szCmd, 0, sizeof(t->szCmd)) && memchr(t->szName, 0, sizeof(t->szName)),
                   "unterminated text");
        FUZZ_CHECK(TriggerForm(t->szNextTriggerTime), t->szNextTriggerTime);
        FUZZ_CHECK(t->backend == VELM_SCHED_BACKEND_SCHEDULE, "backend");
        if (HasLine(*t))
            expected.insert("--run id=" + std::to_string(t->id));
    }
    if (n < 0)
        return 0;
    std::vector<std::string> before = velmfuzz::Lines(parts[1]);
    FUZZ_CHECK(b.sync() == 0, "sync failed");
    std::vector<std::string> after = velmfuzz::Lines(velmfuzz::Box().Read(VELM_CRONTAB_PATH));
    FUZZ_CHECK(Others(after) == Others(before), "other programs' lines changed");
    // A line kept from before (its section could not be read) may carry the number of a
    // task read from another section, so new lines are matched first, kept ones after.
    std::set<std::string> old(before.begin(), before.end());
    std::vector<std::string> kept;
    for (const std::string &line : after) {
        if (!IsRunnerLine(line))
            continue;
        if (old.count(line)) {
            kept.push_back(line);
            continue;
        }
        auto it = expected.find(line.substr(line.rfind("--run id=")));
        FUZZ_CHECK(it != expected.end(), "runner line from nowhere: " + line);
        expected.erase(it);
    }
    for (const std::string &line : kept) {
        auto it = expected.find(line.substr(line.rfind("--run id=")));
        if (it != expected.end())
            expected.erase(it);
    }
    FUZZ_CHECK(expected.empty(), "an enabled task has no line");

    bool hadLines = false;
    for (const std::string &line : after)
        hadLines = hadLines || IsRunnerLine(line);
    // No runner yet (the system installs it at every start): every task keeps its line.
    const std::string runner = velmfuzz::Path(VELM_SCHED_TASK_RUNNER);
    unlink(runner.c_str());
    FUZZ_CHECK(b.sync() == 0, "sync without the runner failed");
    std::vector<std::string> waiting = velmfuzz::Lines(velmfuzz::Box().Read(VELM_CRONTAB_PATH));
    FUZZ_CHECK(waiting == after, "the lines changed while the runner was missing");
    // Anything else at the runner's name is never run: every task line goes.
    mkdir(runner.c_str(), 0755);
    int synced = b.sync();
    rmdir(runner.c_str());
    after = velmfuzz::Lines(velmfuzz::Box().Read(VELM_CRONTAB_PATH));
    for (const std::string &line : after)
        FUZZ_CHECK(!IsRunnerLine(line), "a runner line for what is no runner: " + line);
    FUZZ_CHECK(Others(after) == Others(before), "other programs' lines changed");
    FUZZ_CHECK(synced == (hadLines ? -1 : 0), "sync with no runner: " + std::to_string(synced));
    return 0;
}
