/*
 * Builds one adapter's firewall record from its .conf file in a given folder. The public entry
 * checks its arguments and runs ReadFile, which loads the service list and then walks the file's
 * sections in order: an ADAPTER section sets the policy, a RULE section goes through ReadRule and
 * joins the rule list. Holders keeps the service list, the section hash and the adapter until the
 * end, so early returns need no clean-up of their own. The result is the number of rules kept, or
 * -1.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "firewall_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"

namespace {

// Owns what one read allocates. The destructor runs on every return, so a pointer handed to the
// caller has to be set to null here first.
struct Holders {
    VELM_FW_SERVICE *pServices = nullptr;
    velm::SzListHolder names;
    PVLIB_SZHASH pHash = nullptr;
    VELM_FW_ADAPTER *pAdapter = nullptr;
    ~Holders()
    {
        VELMFirewallServiceFree(pServices);
        VLIBCSzHashFree(pHash);
        VELMFirewallAdapterFree(pAdapter);
    }
};

// The interface name becomes part of a path, so it must be a single component: "eth0" passes,
// while "", ".." and "../eth0" are refused.
bool IsComponent(const char *szName)
{
    return *szName && !strchr(szName, '/') && strcmp(szName, ".") != 0 &&
           strcmp(szName, "..") != 0;
}

/* A decimal value, saturated; 0 for a text without digits. */
int DecimalOf(const char *szText)
{
    long long value = 0;
    bool negative = *szText == '-';
    for (const char *p = szText + (negative || *szText == '+'); *p >= '0' && *p <= '9'; p++) {
        // Digits stop being added once value reaches 2^32, which keeps the long long from
        // overflowing however long the text is. "99999999999" stops at 9999999999 and is then
        // returned as 0x7fffffff.
        if (value < 1LL << 32)
            value = value * 10 + (*p - '0');
    }
    if (negative)
        value = -value;
    return value > 0x7fffffff ? 0x7fffffff : value < -0x7fffffffLL ? -0x7fffffff : (int)value;
}

/* A RULE_<n> section into a record appended at *ppTail; false when it is skipped. */
bool ReadRule(const char *szSection, Holders &h, VELM_FW_RULES ***pppTail)
{
    // All five fields must be there before a record is made, since the lookups further down use
    // their results without a null check.
    const char *keys[] = {"ports", "enabled", "source", "protocol", "allow"};
    for (const char *szKey : keys) {
        if (!VLIBCSzHashGetValue(h.pHash, szKey)) {
            VLOG_ERR("Failed to get rule field");
            return false;
        }
    }
    int id = 0;
    // The caller has matched only the prefix "RULE", so the number is checked here: "RULE_7" gives
    // id 7, "RULES" is skipped.
    int ret = sscanf(szSection, "RULE_%d", &id);
    if (ret != 1) {
        VLOG_ERR("Failed to parse id from '%s', ret = %d", szSection, ret);
        return false;
    }
    std::string ports;
    // Filtering comes before the allocation, so a rule whose services are all gone leaves nothing
    // to free.
    if (!FwRuleServiceFilter(VLIBCSzHashGetValue(h.pHash, "ports"), h.pServices, ports))
        return false;
    VELM_FW_RULES *pRule = nullptr;
    if (VELMFirewallBufRuleInit(&pRule) != 0)
        return false;
    // The result goes to a local first: when realloc fails, the old block still belongs to pRule.
    char *szPorts = static_cast<char *>(realloc(pRule->szPorts, ports.size() + 1));
    if (!szPorts) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Failed to alloc memory[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        VELMFirewallBufRuleFree(pRule);
        return false;
    }
    memcpy(szPorts, ports.c_str(), ports.size() + 1);
    pRule->szPorts = szPorts;
    pRule->id = id;
    pRule->enabled = DecimalOf(VLIBCSzHashGetValue(h.pHash, "enabled")) != 0 ? 1 : 0;
    pRule->allow = DecimalOf(VLIBCSzHashGetValue(h.pHash, "allow"));
    pRule->protocol = DecimalOf(VLIBCSzHashGetValue(h.pHash, "protocol"));
    // A protocol that is zero, negative or not a number falls back to 1.
    if (pRule->protocol <= 0)
        pRule->protocol = 1;
    snprintf(pRule->szSource, sizeof(pRule->szSource), "%s",
             VLIBCSzHashGetValue(h.pHash, "source"));
    **pppTail = pRule;
    *pppTail = &pRule->pNext;
    return true;
}

int ReadFile(const char *szFolder, const char *szInterface, VELM_FW_ADAPTER **ppAdapter)
{
    Holders h;
    if (!(h.pAdapter = static_cast<VELM_FW_ADAPTER *>(calloc(1, sizeof(VELM_FW_ADAPTER))))) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    std::string path = std::string(szFolder) + "/" + szInterface + ".conf";
    // An adapter without a file is no error: the caller gets a zeroed record, its name empty as
    // well, and a count of 0.
    if (access(path.c_str(), F_OK) != 0) {
        *ppAdapter = h.pAdapter;
        h.pAdapter = nullptr;
        return 0;
    }
    snprintf(h.pAdapter->szName, sizeof(h.pAdapter->szName), "%s", szInterface);
    int nServices = VELMFirewallServiceEnum(&h.pServices);
    // An empty service list fails the read, because the filter would otherwise drop each "SYS:"
    // rule as unknown.
    if (nServices < 1) {
        VLOG_ERR("Failed to enum services, ret=%d", nServices);
        return -1;
    }
    if (!(h.names.p = VLIBCSzListAlloc(1024)) || !(h.pHash = VLIBCSzHashAlloc(1024)))
        return -1;
    int n = VLIBCFileEnumSection(path.c_str(), &h.names.p);
    if (n < 0) {
        VLOG_ERR("Failed to VLIBCFileEnumSection %s, errno=0X%X", path.c_str(), VLIBCErrGet());
        return -1;
    }
    int count = 0;
    // ppTail points at the link the next rule goes into, first the adapter's head and then the
    // pNext of the last rule added. Rules thus keep the file's order, and a skipped one leaves the
    // list as it was.
    VELM_FW_RULES **ppTail = &h.pAdapter->pRules;
    for (int i = 0; i < n; i++) {
        const char *szSection = VLIBCSzListGet(h.names.p, i);
        // The one hash serves all sections, so it is emptied first: a value left from the section
        // before could pass for a field this one lacks.
        VLIBCSzHashClear(h.pHash);
        int fields = VLIBCFileGetSection(path.c_str(), szSection, &h.pHash);
        if (fields <= 0) {
            VLOG_ERR("failed to VLIBCFileGetSection, path: %s, section name: %s, nFields: %d, "
                     "velm_error=[%X]\n",
                     path.c_str(), szSection, fields, VLIBCErrGet());
            // A section that is empty or cannot be read costs only itself; the others are still
            // loaded.
            continue;
        }
        if (strncmp(szSection, "ADAPTER", 7) == 0) {
            if (const char *szPolicy = VLIBCSzHashGetValue(h.pHash, "policy"))
                h.pAdapter->policy = DecimalOf(szPolicy);
        } else if (strncmp(szSection, "RULE", 4) == 0) {
            if (ReadRule(szSection, h, &ppTail))
                count++;
        } else {
            VLOG_ERR("unknown section name=[%s]", szSection);
        }
    }
    *ppAdapter = h.pAdapter;
    // The record is the caller's now; left in place, the destructor would free it.
    h.pAdapter = nullptr;
    return count;
}

}  // namespace

int VELMFirewallRuleGetByAdapter(const char *szFolder, const char *szInterface,
                                 VELM_FW_ADAPTER **ppAdapter)
{
    if (!szFolder || !szInterface || !ppAdapter || !IsComponent(szInterface)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // ReadFile sets *ppAdapter only when it succeeds, so after a failure the caller's pointer is
    // unchanged and there is no record to free.
    int ret = velm::Guarded(-1, [&] { return ReadFile(szFolder, szInterface, ppAdapter); });
    if (ret < 0) {
        VLIB_ERR(velm::kErrFirewallInfo);
        VLOG_ERR("Failed to enum firewall info of %s, errno=0x%X", szInterface, errno);
    }
    return ret;
}
