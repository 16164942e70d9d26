// "trust_domain_info" and "domain_list": the member domain and every trusted domain
// whose controllers answer and accept the machine account.
#include <stdio.h>
#include <sys/stat.h>

#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "wins_int.hpp"

namespace {

const char *ErrSite()
{
    const char *site = VLIBCErrFileGet();
    return site ? site : "";
}

/* A timed run of "net" with the arguments; true when it exited with 0 in time. The
 * time-out's error code does not outlive the call. */
bool NetSucceeds(unsigned long seconds, const std::vector<const char *> &args)
{
    const std::string net = vlib::rooted(velm::kNet);
    const char *a[8] = {};
    for (size_t i = 0; i < args.size() && i < 7; i++)
        a[i] = args[i];
    VLIBCErrSetEx(0, nullptr, 0);
    int status = VLIBCProcTimedExecWithEnv(seconds, net.c_str(), a[0], a[1], a[2], a[3], a[4],
                                           a[5], a[6], nullptr);
    bool timedOut = VLIBCErrGet() == VLIB_ERR_TIMEOUT;
    if (timedOut)
        VLIBCErrSetEx(0, nullptr, 0);
    return status == 0 && !timedOut;
}

/* 0 when the domain's controllers authenticate the machine account; -1 when the domain
 * cannot be checked, -2 authentication fails, -3 the directory service fails, -4 its
 * DNS records are missing. */
int DomainStateCheck(const std::string &domain)
{
    char szFqdn[256] = "";
    if (VELMWinIsADS() != 1 ||
        VELMWinTrustDomainFQDNGet(domain.c_str(), szFqdn, sizeof(szFqdn)) != 0)
        return -1;
    const bool own = VELMWinIsOwnDomain(domain.c_str()) == 1;
    std::vector<const char *> auth = {"ads", "auth"}, info = {"ads", "info"};
    if (!own) {
        auth.insert(auth.end(), {"-S", szFqdn});
        info.insert(info.end(), {"-S", szFqdn});
    }
    auth.push_back("-P");
    if (NetSucceeds(30, auth))
        return 0;
    if (NetSucceeds(5, info)) {
        VLOG_ERR("domain [%s] auth/bind fail", domain.c_str());
        return -2;
    }
    if (!NetSucceeds(5, {"lookup", "DC", szFqdn})) {
        VLOG_ERR("domain [%s] DNS check LDAP srv fail", domain.c_str());
        return -4;
    }
    VLOG_ERR("domain [%s] LDAP service fail", domain.c_str());
    return -3;
}

/* Opens the rewrite of a file of the private folder, keeping an old file's owner and mode. */
int OpenRewrite(vlib::TempRewrite &tmp, const std::string &path)
{
    struct stat st;
    return tmp.Open(stat(path.c_str(), &st) == 0 ? &st : nullptr);
}

int BuildLists()
{
    if (!velm::TrustSupported())
        return -1;
    if (velm::BuilderRunning(VELM_DOMAIN_UG_USER) || velm::BuilderRunning(VELM_DOMAIN_UG_GROUP))
        return 0;
    const std::string infoPath = velm::PrivatePath("trust_domain_info");
    vlib::TempRewrite info(infoPath.c_str());
    if (OpenRewrite(info, infoPath) != 0 ||
        velm::RunTool({velm::kWbinfo, "-e", "--verbose"}, nullptr, fileno(info.Out()), nullptr) !=
            0 ||
        info.Commit() != 0) {
        VLOG_ERR("can't get domain trust info [0x%04X %s:%d]", VLIBCErrGet(), ErrSite(),
                 VLIBCErrLineGet());
        return -1;
    }
    std::string out;
    if (velm::RunTool({velm::kWbinfo, "-e"}, nullptr, -1, &out) < 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("can't get domain trust list [0x%04X %s:%d]", VLIBCErrGet(), ErrSite(),
                 VLIBCErrLineGet());
        return -1;
    }
    const std::string listPath = velm::PrivatePath("domain_list");
    vlib::TempRewrite list(listPath.c_str());
    if (OpenRewrite(list, listPath) != 0)
        return -1;
    for (const std::string &domain : velm::OutputLines(out)) {
        if (domain.empty())
            continue;
        if ((DomainStateCheck(domain) == 0 || VELMWinIsOwnDomain(domain.c_str()) == 1) &&
            fprintf(list.Out(), "%s\n", domain.c_str()) < 0) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
    return list.Commit();
}

}  // namespace

int VELMWinTrustDomainListBuild(void)
{
    return velm::NoThrow([] { return BuildLists(); });
}
