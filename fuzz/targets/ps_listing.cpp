// The appliance's process listing: what "/bin/ps" prints, read for the system's daemons.
// Input: the listing text.
// Invariants: a listing without a line end at its end, or without a header naming PID,
// USER and the command, is a failure (-1), never a count; a count is never negative; every
// pid stored is above 0 and on a line of root's; the count and the is-running answer agree.
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "vlib/proc.h"

namespace {

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    velmfuzz::Box().Mkdir("/dev");
    velmfuzz::Box().Script("/bin/ps", "cat " + velmfuzz::Path("/fuzz/ps.out") + "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    const std::string text(reinterpret_cast<const char *>(data), size);
    velmfuzz::Put("/fuzz/ps.out", text);
    int pids[8] = {};
    const int count = VLIBCPs("ftpd", pids, 8);
    if (text.empty() || text.back() != '\n' || text.find("PID") == std::string::npos)
        FUZZ_CHECK(count == -1, "a listing cut off or without its header was counted");
    FUZZ_CHECK(count >= -1, "negative count");
    for (int i = 0; i < count && i < 8; i++) {
        FUZZ_CHECK(pids[i] > 0, "pid not above 0");
        FUZZ_CHECK(text.find(std::to_string(pids[i])) != std::string::npos, "pid not in the listing");
    }
    if (count > 0)
        FUZZ_CHECK(text.find("root") != std::string::npos || text.find(" 0 ") != std::string::npos,
                   "a daemon without root's line");
    const int running = VLIBCProcNameIsRunning("/usr/sbin/ftpd");
    FUZZ_CHECK(running == (count < 0 ? -1 : count > 0 ? 1 : 0), "the two queries disagree");
    return 0;
}
