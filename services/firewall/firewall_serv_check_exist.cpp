/*
 * Answers whether a firewall rule names a given service: 1 for yes, 0 for no, -1 on failure. Check
 * lists the rule folder, takes each entry's name up to ".conf" as an interface, loads that
 * adapter's rules and scans them, stopping at the first match. The loader has already dropped
 * names that the service list does not hold, so only a service known there can be found. A missing
 * folder means no rules, and so 0.
 */
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "firewall_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

/* The entry names of the folder in alphabetical order (none for a missing folder); false
 * when the folder is there but cannot be listed. */
bool Entries(const std::string &dir, std::vector<std::string> &names)
{
    struct dirent **ppEntries = nullptr;
    int n = scandir(dir.c_str(), &ppEntries, nullptr, alphasort);
    if (n < 0) {
        // This leaves names empty, so the loop in Check has nothing to do and the answer is 0.
        if (errno == ENOENT)
            return true;
        VLIB_ERR(VLIB_ERR_OPEN);
        VLOG_ERR("Failed to list %s, %m", dir.c_str());
        return false;
    }
    // scandir allocates the array and each entry in it, so an entry is freed whether its name was
    // taken or skipped.
    for (int i = 0; i < n; i++) {
        if (strcmp(ppEntries[i]->d_name, ".") != 0 && strcmp(ppEntries[i]->d_name, "..") != 0)
            names.emplace_back(ppEntries[i]->d_name);
        free(ppEntries[i]);
    }
    free(ppEntries);
    return true;
}

/* 1 when a "SYS:" rule of the adapter names the service. */
int RulesName(const VELM_FW_ADAPTER *pAdapter, std::string_view service)
{
    for (const VELM_FW_RULES *p = pAdapter->pRules; p; p = p->pNext) {
        std::string_view text(p->szPorts);
        // Rules with plain ports name no service and are passed over.
        if (text.substr(0, 4) != "SYS:")
            continue;
        text.remove_prefix(4);
        // Compares whole names, so "ssh" does not match "sshd". With "SYS:ftp,ssh" the first pass
        // compares "ftp" and cuts "ftp,"; the second finds no comma, compares all that is left,
        // "ssh", and ends the loop.
        while (true) {
            size_t comma = text.find(',');
            if (text.substr(0, comma) == service)
                return 1;
            if (comma == std::string_view::npos)
                break;
            text.remove_prefix(comma + 1);
        }
    }
    return 0;
}

int Check(const char *szService)
{
    std::string dir = vlib::rooted(VELM_FIREWALL_DIR);
    std::vector<std::string> names;
    if (!Entries(dir, names))
        return -1;
    for (const std::string &name : names) {
        // For "eth0.conf" suffix is 4 and the interface "eth0". Entries come in alphabetical
        // order, so one without the suffix fails the check only when no file before it has
        // matched.
        size_t suffix = name.find(".conf");
        if (suffix == std::string::npos) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            VLOG_ERR("Configure file should has suffix \".conf\"[0x%04X %s:%d]", VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            return -1;
        }
        std::string iface = name.substr(0, suffix);
        VELM_FW_ADAPTER *pAdapter = nullptr;
        if (VELMFirewallRuleGetByAdapter(dir.c_str(), iface.c_str(), &pAdapter) < 0) {
            VLOG_ERR("Failed to get rule from adaptor[0x%04X %s:%d]", VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            return -1;
        }
        // The scan looks straight into the record's strings, so its answer is taken before the
        // record is freed.
        int named = RulesName(pAdapter, szService);
        VELMFirewallAdapterFree(pAdapter);
        if (named)
            return 1;
    }
    return 0;
}

}  // namespace

int VELMFirewallServCheckExist(const char *szService)
{
    if (!szService) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return Check(szService); });
}
