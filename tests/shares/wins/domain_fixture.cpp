/*
 * Sets the test box up as an ADS member of CORP with fake domain tools. The process becomes a
 * subreaper, so orphaned descendants become its children and waitpid can see them. Teardown reaps
 * them for up to ten seconds before it restores the saved flag.
 */
#include "domain_fixture.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace velmtest {

Domain::Domain()
{
    prctl(PR_GET_CHILD_SUBREAPER, &savedSubreaper_);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    SmbConf("\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n");
    fakes.Install(kWbinfo);
    fakes.Install(kNet, {}, true);
}

Domain::~Domain()
{
    WaitDetached(10);
    prctl(PR_SET_CHILD_SUBREAPER, savedSubreaper_);
}

void Domain::SmbConf(const std::string &globalBody)
{
    box.Write("/usr/velm/etc/smb.conf", "[global]\n" + globalBody + "[share]\n\tpath=/volume1/share\n");
}

void Domain::TrustInfo()
{
    box.Write("/usr/velm/etc/private/trust_domain_info",
              "CORP.EXAMPLE.COM=CORP\nTRUSTED.EXAMPLE.COM=TRUSTED\n"
              "[CORP]\nFQDN=corp.example.com\n[TRUSTED]\nFQDN=trusted.example.com\n");
}

bool Domain::WaitDetached(double seconds)
{
    const double end = MonotonicSeconds() + seconds;
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        // ECHILD means that no child is left. A result of 0 means some still run, so the loop
        // sleeps 5 ms and asks again.
        if (pid < 0 && errno == ECHILD)
            return true;
        if (pid > 0)
            continue;
        if (MonotonicSeconds() > end)
            return false;
        poll(nullptr, 0, 5);
    }
}

}  // namespace velmtest
