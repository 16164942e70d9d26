// "trust_domain_info" and "domain_list": the member domain and every trusted domain
// whose controllers answer and accept the machine account.
#include <algorithm>
#include <string>
#include <vector>

#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "wins_fetch.hpp"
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

/* A tool's answer read whole: it exited with 0 and said something (winbind always knows
 * the member's own domain), ending with a line end (an answer cut short does not). */
bool WholeAnswer(int status, const std::string &out)
{
    return status == 0 && !out.empty() && out.back() == '\n';
}

/* The member's own domain, when the appliance is a member ("" otherwise); false when that
 * cannot be read, which is no appliance without a domain. */
bool OwnDomain(std::string &own)
{
    own.clear();
    char szName[256] = "", szWorkgroup[256] = "";
    int isMember = 0;
    if (WINIQuery1(szName, sizeof(szName), &isMember, nullptr) != 0 ||
        (isMember && VELMWinWorkgroupGet(szWorkgroup, sizeof(szWorkgroup)) != 0)) {
        VLOG_ERR("the member's own domain cannot be read [0x%04X %s:%d]", VLIBCErrGet(), ErrSite(),
                 VLIBCErrLineGet());
        return false;
    }
    if (isMember)
        own = szWorkgroup;
    return true;
}

/* The text of "domain_list": the member's own domain always (first when the tool does not
 * name it), every trusted domain whose check passes, each domain once whatever its
 * letter case. */
std::string ListText(const std::string &tool, const std::string &own)
{
    std::vector<std::string> domains, keys;
    bool ownListed = false;
    for (const std::string &domain : velm::OutputLines(tool)) {
        if (!domain.empty()) {
            domains.push_back(domain);
            ownListed = ownListed || velm::DomainKey(domain) == velm::DomainKey(own);
        }
    }
    if (!own.empty() && !ownListed)
        domains.insert(domains.begin(), own);
    std::string text;
    for (const std::string &domain : domains) {
        const std::string key = velm::DomainKey(domain);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            VLOG_ERR("domain [%s] is listed again in another letter case, skipped", domain.c_str());
            continue;
        }
        keys.push_back(key);
        if (DomainStateCheck(domain) == 0 || VELMWinIsOwnDomain(domain.c_str()) == 1)
            text += domain + "\n";
    }
    return text;
}

/* Both answers of the tool are read whole before either file is replaced: a tool that
 * fails, says nothing or is cut short leaves both files as they were (-1, 0x2A00); a
 * member's own domain that cannot be read leaves both too, and a list of no domain leaves
 * "domain_list" (0x2000). */
int BuildLists()
{
    if (!velm::TrustSupported())
        return -1;
    if (velm::BuilderRunning(VELM_DOMAIN_UG_USER) || velm::BuilderRunning(VELM_DOMAIN_UG_GROUP))
        return 0;
    std::string info, list;
    int status = velm::RunTool({velm::kWbinfo, "-e", "--verbose"}, nullptr, -1, &info);
    if (!WholeAnswer(status, info)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("can't get domain trust info [0x%04X %s:%d]", VLIBCErrGet(), ErrSite(),
                 VLIBCErrLineGet());
        return -1;
    }
    status = velm::RunTool({velm::kWbinfo, "-e"}, nullptr, -1, &list);
    if (!WholeAnswer(status, list)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("can't get domain trust list [0x%04X %s:%d]", VLIBCErrGet(), ErrSite(),
                 VLIBCErrLineGet());
        return -1;
    }
    std::string own;
    if (!OwnDomain(own))
        return -1;
    if (vlib::ReplaceFile(velm::PrivatePath("trust_domain_info").c_str(), info) != 0) {
        VLOG_ERR("can't get domain trust info [0x%04X %s:%d]", VLIBCErrGet(), ErrSite(),
                 VLIBCErrLineGet());
        return -1;
    }
    /* A member lists its own domain at least: a list of none says the checks could not
     * run (smb.conf unread, say), and the earlier list stays. */
    const std::string text = ListText(list, own);
    if (text.empty()) {
        VLOG_ERR("no domain passes its check, domain_list is kept");
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    return vlib::ReplaceFile(velm::PrivatePath("domain_list").c_str(), text);
}

}  // namespace

int VELMWinTrustDomainListBuild(void)
{
    return velm::NoThrow([] { return BuildLists(); });
}
