// The appliance as a member of the domain CORP (realm CORP.EXAMPLE.COM) that trusts the
// domain TRUSTED, with the winbind and Samba tools as fakes.
#ifndef VELM_TEST_DOMAIN_FIXTURE_HPP
#define VELM_TEST_DOMAIN_FIXTURE_HPP

#include <string>
#include <vector>

#include "../user/accounts_fixture.hpp"

namespace velmtest {

constexpr const char *kWbinfo = "/usr/velm/bin/wbinfo";
constexpr const char *kNet = "/usr/velm/bin/net";

class Domain : public Accounts {
protected:
    Domain();
    ~Domain() override;

    void SmbConf(const std::string &globalBody);
    /* "trust_domain_info" as "wbinfo -e --verbose" leaves it for CORP and TRUSTED. */
    void TrustInfo();
    /* Waits (bounded) for every detached process this test started to end; they are
     * this process's children while it is their subreaper. False after the bound. */
    bool WaitDetached(double seconds = 60);
    /* The file of the private folder. */
    std::string Private(const std::string &name) const
    {
        return box.Read("/usr/velm/etc/private/" + name);
    }

private:
    int savedSubreaper_ = 0;
};

}  // namespace velmtest

#endif
