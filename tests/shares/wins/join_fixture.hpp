// A sandbox appliance about to join the domain CORP (realm CORP.EXAMPLE.COM): the join
// tools as fakes that record their arguments and standard input, the state file's
// folder, and the real Samba parser to read back what the join writes.
#ifndef VELM_TEST_JOIN_FIXTURE_HPP
#define VELM_TEST_JOIN_FIXTURE_HPP

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "domain_fixture.hpp"
#include "wins/join_int.hpp"
#include "velm/wins.h"

namespace velmtest {

using velm::kDcTest;
using velm::kKinit;
using velm::kNmblookup;
using velm::kSambaScript;
using velm::kSyncDcTime;
constexpr const char *kTestparm = "/usr/bin/testparm";
constexpr const char *kPassword = "Pa55 w0rd;$(x)";

/* Skips a test that reads files back with testparm when it is not installed. */
#define VELM_NEED_TESTPARM()                                                                  \
    do {                                                                                      \
        if (access(::velmtest::kTestparm, X_OK) != 0)                                         \
            GTEST_SKIP() << "testparm is not installed; scripts/setup.sh installs samba-common-bin"; \
    } while (0)

/* nmblookup -A output naming the group of a domain. */
std::string NmbGroupLine(const std::string &name);

class Join : public Domain {
protected:
    Join();

    /* A join request for CORP by "admin" with kPassword; its texts live in the fixture. */
    VELMWINJOIN Request(const char *szDomain = "CORP.EXAMPLE.COM");
    /* A key of the state file ("" when absent). */
    std::string State(const std::string &key) const;
    /* Every [global] parameter testparm reads from a file of the sandbox, defaults included,
     * from one run of the parser (a run costs as much as one parameter's); the parse must
     * succeed. */
    std::map<std::string, std::string> SambaGlobals(const std::string &abs) const;
    /* Fails the test when the password stands in any recorded argument vector or in any
     * log line. */
    void ExpectPasswordHidden() const;
    /* Every call of a fake as joined argument lines. */
    std::vector<std::string> Lines(const char *abs) const { return fakes.CallLines(abs); }

    std::string domain_, user_ = "admin", password_ = kPassword;
};

}  // namespace velmtest

#endif
