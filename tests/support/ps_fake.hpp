// The appliance's process listing in a sandbox: a fake /bin/ps that prints a header and the
// lines a test writes, and a table of the ways a listing fails.
#ifndef VELM_TEST_PS_FAKE_HPP
#define VELM_TEST_PS_FAKE_HPP

#include <ostream>
#include <string>

#include "sandbox.hpp"

namespace velmtest {

inline constexpr const char *kPsHeader = "  PID USER     COMMAND\n";

/* Places the fake ps: it prints the header and the lines last given to PsLines. */
void PsInstall(const Sandbox &box);
/* The lines under the header ("  812 root  /usr/velm/sbin/ddnsd -c /etc/ddns.conf\n" ...). */
void PsLines(const Sandbox &box, const std::string &lines);

/* One way the listing fails; PsFail makes the fake fail so, around the lines last given. */
struct PsFailure {
    const char *name;
    enum Kind { Exit1, Exit5Silent, Signal, CutInHalf, Missing, NoHeader, Garbage, Empty } kind;
};
extern const PsFailure kPsFailures[8];
void PsFail(const Sandbox &box, const PsFailure &failure);

inline void PrintTo(const PsFailure &f, std::ostream *os)
{
    *os << f.name;
}

}  // namespace velmtest

#endif
