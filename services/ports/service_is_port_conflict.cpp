/*
 * Checks wanted ports against up to four sources: port-forward rules, firewall services, the
 * built-in services' settings and the ports in use. The texts are first split into Candidates,
 * then the checks chosen by the flags run in a fixed order. The first three add the shared ports
 * to the caller's list, while the last gives only a yes or no. BuiltinCheck replaces the list with
 * a sorted and merged one, so it has to run after the two checks that push to it.
 */
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "ports_int.hpp"
#include "services_int.hpp"
#include "svcconf/svcconf_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/sectfile.h"
#include "vlib/strutil.h"

namespace {

// Releases the list at the end of its scope, so early returns need no cleanup of their own.
struct ListHolder {
    PVLIB_SZLIST p = nullptr;
    ~ListHolder() { VLIBCSzListFree(p); }
};

// The split input shared by the checks. Port items keep their "a:b" form, and bits holds 1 for tcp
// and 2 for udp.
struct Candidates {
    ListHolder skip, ports, protocols;
    int bits = 0;
};

// Puts a node at the front of the list, so the newest conflict comes first. A single port is
// stored with isRange 0 and end 0: 80 gives begin 80, end 0, while 80 to 90 gives isRange 1, end
// 90. Both protocol bits are set whichever protocol matched.
bool Push(VELM_SERVICE_CONF_PORT **ppList, int low, int high)
{
    auto *pNode = static_cast<VELM_SERVICE_CONF_PORT *>(calloc(1, sizeof(VELM_SERVICE_CONF_PORT)));
    if (!pNode) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Failed to alloc memory");
        return false;
    }
    pNode->protocol = VELM_SERVICE_PROTO_TCP | VELM_SERVICE_PROTO_UDP;
    pNode->begin = low;
    pNode->isRange = low != high;
    pNode->end = low != high ? high : 0;
    pNode->pNext = *ppList;
    *ppList = pNode;
    return true;
}

// Adds the error code and the log entry that PortItemOf itself does not produce.
bool ItemOf(const char *szItem, char sep, int *pLow, int *pHigh)
{
    if (velm::PortItemOf(szItem, sep, pLow, pHigh))
        return true;
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    VLOG_ERR("Invalid Argument!![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
             VLIBCErrLineGet());
    return false;
}

/* Compares every candidate item with every item of szOther ('-' ranges). 1 conflicts
 * pushed, 0 none, -1. */
int Compare(const VLIB_SZLIST *pPorts, const char *szOther, VELM_SERVICE_CONF_PORT **ppConflicts)
{
    int found = 0;
    for (int i = 0; i < pPorts->nItem; i++) {
        int a, b;
        if (!ItemOf(VLIBCSzListGet(pPorts, i), ':', &a, &b))
            return -1;
        std::string_view rest(szOther);
        while (true) {
            size_t comma = rest.find(',');
            std::string item(rest.substr(0, comma));
            int x, y;
            // One item that does not parse fails the whole comparison; conflicts pushed before it
            // stay in the list.
            if (!ItemOf(item.c_str(), '-', &x, &y))
                return -1;
            // Two ranges share a port when each begins no later than the other ends. For 80:90
            // against 85-100, 85 <= 90 and 100 >= 80 hold, so 85 to 90 is pushed. Repeats are not
            // filtered out here.
            if (x <= b && y >= a) {
                if (!Push(ppConflicts, std::max(a, x), std::min(b, y)))
                    return -1;
                found = 1;
            }
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return found;
}

/* Check 0x2: the router's port-forward rules. */
int RuleCheck(const Candidates &c, VELM_SERVICE_CONF_PORT **ppConflicts)
{
    std::string path = vlib::rooted(VELMPortForwardRulePathGet());
    struct stat st;
    // No regular rule file means there are no rules, which is no conflict and no error.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    ListHolder names;
    if (!(names.p = VLIBCSzListAlloc(1024)))
        return -1;
    int n = VLIBCFileEnumSection(path.c_str(), &names.p);
    if (n < 0) {
        VLOG_ERR("Failed to VLIBCFileEnumSection[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    PVLIB_SZHASH pHash = VLIBCSzHashAlloc(1024);
    if (!pHash)
        return -1;
    int found = 0;
    // The test of found matters: the break in the inner loop leaves only that loop, and -1 is what
    // stops this one. Leaving by break also lets the hash be freed below.
    for (int i = 0; i < n && found >= 0; i++) {
        const char *szSection = VLIBCSzListGet(names.p, i);
        // The hash is reused, so a "service_id" from the previous section must not carry over to
        // this one.
        VLIBCSzHashClear(pHash);
        // A section without entries is an error as well, not just a failed read.
        if (VLIBCFileGetSection(path.c_str(), szSection, &pHash) <= 0) {
            VLOG_ERR("Section not found or failed to get section(%s) from %s", szSection,
                     path.c_str());
            found = -1;
            break;
        }
        const char *szOwner = VLIBCSzHashGetValue(pHash, "service_id");
        // Tested before the required keys, so an incomplete rule of a skipped service does no
        // harm. A rule without an owner is always compared.
        if (szOwner && VLIBCSzListFind(c.skip.p, szOwner) >= 0)
            continue;
        const char *szSrc = VLIBCSzHashGetValue(pHash, "s_port");
        const char *szDst = VLIBCSzHashGetValue(pHash, "r_port");
        if (!VLIBCSzHashGetValue(pHash, "protocol name") || !szSrc || !szDst) {
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
            VLOG_ERR("Section not found or failed to get section(%s) from %s", szSection,
                     path.c_str());
            found = -1;
            break;
        }
        // Both port fields of the rule are compared, so either one can cause the conflict.
        for (const char *szOther : {szSrc, szDst}) {
            int ret = Compare(c.ports.p, szOther, ppConflicts);
            if (ret < 0) {
                found = -1;
                break;
            }
            found |= ret;
        }
    }
    VLIBCSzHashFree(pHash);
    return found;
}

/* Check 0x4: the registered firewall services. */
int FirewallCheck(const Candidates &c, VELM_SERVICE_CONF_PORT **ppConflicts)
{
    VELM_FW_SERVICE *pServices = nullptr;
    if (VELMFirewallServiceEnum(&pServices) < 0) {
        VLOG_ERR("Failed to enumerate services[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    int found = 0;
    for (VELM_FW_SERVICE *p = pServices; p && found >= 0; p = p->pNext) {
        // Leaves out services on the skip list, those sharing no protocol with the candidates, and
        // those without destination ports.
        if (VLIBCSzListFind(c.skip.p, p->szName) >= 0 || !(p->dstProtocol & c.bits) ||
            !p->pDstPorts)
            continue;
        for (int i = 0; i < p->pDstPorts->nItem; i++) {
            int ret = Compare(c.ports.p, VLIBCSzListGet(p->pDstPorts, i), ppConflicts);
            if (ret < 0) {
                found = -1;
                break;
            }
            found |= ret;
        }
    }
    VELMFirewallServiceFree(pServices);
    return found;
}

// Owns a port set until the end of the scope, list included.
struct RangeHolder {
    VLIB_PORT_RANGE *p = nullptr;
    ~RangeHolder() { VLIBPortRangeFree(p); }
};

/* Check 0x8: the built-in services' ports; the conflict list becomes the merged set. */
int BuiltinCheck(const Candidates &c, VELM_SERVICE_CONF_PORT **ppConflicts)
{
    RangeHolder builtin, wanted, overlap;
    if (!(builtin.p = VLIBPortRangeCreate()) || !(wanted.p = VLIBPortRangeCreate()) ||
        !(overlap.p = VLIBPortRangeCreate())) {
        VLOG_ERR("Failed to VLIBPortRangeCreate()");
        return -1;
    }
    // Skipped services are left out while the set is built, so the overlap below needs no owner
    // test.
    if (GetAllNonSkipServicePort(builtin.p, c.skip.p) != 0)
        return -1;
    for (int i = 0; i < c.ports.p->nItem; i++) {
        // Importing sorts and merges the candidates, which VLIBPortRangeOverlap needs.
        if (VLIBPortRangeImport(wanted.p, VLIBCSzListGet(c.ports.p, i)) != 0) {
            VLOG_ERR("Failed to VLIBPortRangeImport().");
            return -1;
        }
    }
    if (VLIBPortRangeOverlap(builtin.p, wanted.p, overlap.p) != 0) {
        VLOG_ERR("Failed to VLIBPortRangeOverlap()");
        return -1;
    }
    if (*ppConflicts) {
        // Wraps the caller's list in a set without taking it over. The count can be 0 because
        // VLIBPortRangeJoin reads only the list.
        VLIB_PORT_RANGE old{0, *ppConflicts};
        if (VLIBPortRangeJoin(overlap.p, &old) != 0) {
            VLOG_ERR("Failed to VLIBPortRangeJoin()");
            return -1;
        }
        // Freed only after the join has copied its ranges; if the join fails, the caller's list is
        // still intact.
        VELMServiceConfPortFree(*ppConflicts);
    }
    *ppConflicts = overlap.p->pList;
    // The list now belongs to the caller; without this the holder would free it on return.
    overlap.p->pList = nullptr;
    // Also 1 when only the earlier checks found something. In the merged list a single port has
    // end equal to begin, not 0, so readers should go by isRange.
    return *ppConflicts ? 1 : 0;
}

/* Splits the texts; the protocol bits of the candidates (0x3 without any). */
bool Prepare(const char *szSkip, const char *szPorts, const char *szProtocols, Candidates &c)
{
    if (!(c.skip.p = VLIBCSzListAlloc(512)) || !(c.ports.p = VLIBCSzListAlloc(512)) ||
        !(c.protocols.p = VLIBCSzListAlloc(512))) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Failed to VLIBCSzListAlloc[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return false;
    }
    // Takes at most 1023 characters, lower-cased below so that "TCP" matches "tcp".
    std::string protocols(std::string_view(szProtocols).substr(0, 1023));
    for (char &ch : protocols)
        ch = (char)tolower((unsigned char)ch);
    // Spaces, tabs and commas all separate items, so "80, 443:445" gives two port items.
    if (VLIBCStrTok(szSkip, " \t,", &c.skip.p) < 0 || VLIBCStrTok(szPorts, " \t,", &c.ports.p) < 0 ||
        VLIBCStrTok(protocols.c_str(), " \t,", &c.protocols.p) < 0) {
        VLOG_ERR("Failed to skiped services into list!");
        return false;
    }
    for (int i = 0; i < c.protocols.p->nItem; i++) {
        std::string_view item(VLIBCSzListGet(c.protocols.p, i));
        int bit = item == "tcp" ? 1 : item == "udp" ? 2 : 0;
        // A word other than tcp or udp fails the whole call before a check has run.
        if (!bit) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            VLOG_ERR("Invalid Argument!![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            return false;
        }
        c.bits |= bit;
    }
    if (!c.bits)
        c.bits = VELM_SERVICE_PROTO_TCP | VELM_SERVICE_PROTO_UDP;
    return true;
}

int Run(const char *szSkip, const char *szPorts, const char *szProtocols, int checkFlags,
        VELM_SERVICE_CONF_PORT **ppConflicts)
{
    Candidates c;
    if (!Prepare(szSkip, szPorts, szProtocols, c))
        return -1;
    int found = 0;
    typedef int (*Check)(const Candidates &, VELM_SERVICE_CONF_PORT **);
    const struct {
        int flag;
        Check fn;
    } checks[] = {{VELM_SERVICE_CHECK_PORTFWD, RuleCheck},
                  {VELM_SERVICE_CHECK_SERVICES, FirewallCheck},
                  {VELM_SERVICE_CHECK_BUILTIN, BuiltinCheck}};
    // The table order counts, with BuiltinCheck last. A conflict does not stop the loop, so the
    // list gathers the results of each selected check; an error does.
    for (const auto &check : checks) {
        if (!(checkFlags & check.flag))
            continue;
        int ret = check.fn(c, ppConflicts);
        if (ret < 0)
            return -1;
        found |= ret;
    }
    // Kept out of the table because it takes other arguments and adds no nodes. The result can
    // therefore be 1 with an empty list.
    if (checkFlags & VELM_SERVICE_CHECK_INUSE) {
        int ret = velm::PortInUseCheck(c.skip.p, c.ports.p, c.protocols.p);
        if (ret < 0)
            return -1;
        found |= ret;
    }
    return found ? 1 : 0;
}

}  // namespace

int VELMServiceIsPortConflict(const char *szSkip, const char *szPorts, const char *szProtocols,
                              int checkFlags, VELM_SERVICE_CONF_PORT **ppConflicts)
{
    // The caller must set *ppConflicts to null or a valid list beforehand, since the checks read
    // it before writing.
    if (!szSkip || !szPorts || !szProtocols || !ppConflicts || checkFlags < 1 ||
        checkFlags > 31) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Invalid Argument!!");
        return -1;
    }
    return velm::Guarded(-1, [&] {
        return Run(szSkip, szPorts, szProtocols, checkFlags, ppConflicts);
    });
}
