// Fetching one domain's user or group list with the Samba network tool.
#ifndef VELM_SHARES_WINS_FETCH_HPP
#define VELM_SHARES_WINS_FETCH_HPP

#include <string>
#include <vector>

namespace velm {

/* The key that names one domain whatever its letter case ("EVIL" and "Evil" are one
 * domain: one list file, one table): the name upper-cased as the list files are named. */
std::string DomainKey(const std::string &domain);

/* What the builder reads once for all its domains. */
struct FetchSetup {
    int type = 0;
    bool isADS = false;
    bool nt4Enum = false;
    /* Method and object words for trusted domains. */
    std::string trustedMethod;
    std::vector<std::string> trustedObject;
};

/* 0, or -1 when the workgroup or the security mode cannot be read. */
int FetchSetupRead(int type, FetchSetup &setup);
/* In a child: up to five fetches from the trusted domain's controllers, three seconds
 * apart. The child's exit status: 0 fetched, 1 not. */
int FetchTrustedDomain(const FetchSetup &setup, const std::string &fqdn, const std::string &tmpPath);
/* In a child: the member domain's list from each of its controllers in turn, with the
 * stored domain account and then the machine account. 0 fetched, 1 not. */
int FetchOwnDomain(const FetchSetup &setup, const std::string &tmpPath);

}  // namespace velm

#endif
