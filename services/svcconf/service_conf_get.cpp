/*
 * Reads one definition file into a VELM_SERVICE_CONF and pushes it on the front of the caller's
 * list. Read first lists the section names, then fills the global fields through ReadGlobal and
 * hands the other sections to VELMServiceConfSectionGet, which pushes them on pSections. Bad
 * sections are logged and skipped, and one usable service section is enough for success. Holders
 * owns what is allocated until the result joins the list, so an early return leaves *ppList as it
 * was.
 */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string_view>

#include "services_int.hpp"
#include "svcconf_int.hpp"
#include "velm/serviceconf.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"
#include "vlib/szlist.h"

namespace {

// Owner of what Read allocates, freed on each return. pConf must be set to null once the caller's
// list holds it, or the destructor would free a listed node.
struct Holders {
    PVLIB_SZLIST pNames = nullptr;
    PVLIB_SZHASH pHash = nullptr;
    VELM_SERVICE_CONF *pConf = nullptr;
    ~Holders()
    {
        VLIBCSzListFree(pNames);
        VLIBCSzHashFree(pHash);
        VELMServiceConfFree(pConf);
    }
};

/* A leading decimal number, saturated instead of overflowing; 0 without digits. */
int DecimalOf(const char *szText)
{
    std::string_view text = velm::TrimBlanks(szText);
    bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+'))
        text.remove_prefix(1);
    long long value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            break;
        // Capping at INT_MAX + 1 keeps the product in range for any digit count and still lets
        // "-2147483648" through; "3000000000" stops at 2147483648 and is then cut to INT_MAX.
        value = std::min<long long>(value * 10 + (ch - '0'), (long long)INT_MAX + 1);
    }
    if (negative)
        return (int)std::max<long long>(-value, INT_MIN);
    return (int)std::min<long long>(value, INT_MAX);
}

template <size_t N>
void CopyText(char (&dst)[N], const char *src)
{
    snprintf(dst, N, "%.*s", (int)(N - 1), src ? src : "");
}

// A [global] section that cannot be read does not fail the file: version stays 1 and the keys stay
// empty. h.pConf must be allocated already.
void ReadGlobal(const char *szPath, Holders &h)
{
    h.pConf->version = 1;
    if (!h.pHash && !(h.pHash = VLIBCSzHashAlloc(1024))) {
        VLOG_ERR("failed to VLIBCSzHashAlloc, velmerr=[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return;
    }
    int n = VLIBCFileGetSection(szPath, "global", &h.pHash);
    if (n < 0) {
        VLOG_ERR("Failed to VLIBCFileGetSection, file: %s, section name: global, nHashRecords: "
                 "%d, velmerr=[0x%04X %s:%d]",
                 szPath, n, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return;
    }
    if (const char *szVersion = VLIBCSzHashGetValue(h.pHash, "version"))
        h.pConf->version = DecimalOf(szVersion);
    CopyText(h.pConf->szSupportKey, VLIBCSzHashGetValue(h.pHash, "support_key"));
    CopyText(h.pConf->szRunKey, VLIBCSzHashGetValue(h.pHash, "run_key"));
}

int Read(const char *szPath, VELM_SERVICE_CONF **ppList)
{
    Holders h;
    if (!(h.pNames = VLIBCSzListAlloc(1024))) {
        VLOG_ERR("Failed to VLIBCSzListAlloc, velmerr=[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    int n = VLIBCFileEnumSection(szPath, &h.pNames);
    if (n <= 0) {
        // Here 0 is a count, not a failed call, so the error code has to be set before logging.
        if (n == 0)
            VLIB_ERR(VLIB_ERR_SECTION_EMPTY);
        VLOG_ERR("Failed to VLIBCFileEnumSection %s(ret: %d) or 0 section, velmerr=[0x%04X %s:%d]",
                 szPath, n, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (n == 1 && strcmp(VLIBCSzListGet(h.pNames, 0), "global") == 0) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        VLOG_ERR("Configure file format error! (file: %s) Only [global] section, you should add "
                 "at least one service section in the file. velmerr=[0x%04X %s:%d]",
                 szPath, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (!(h.pConf = static_cast<VELM_SERVICE_CONF *>(calloc(1, sizeof(VELM_SERVICE_CONF))))) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Failed to allocate for service, velmerr=[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    // Counts service sections only; [global] does not add to it.
    int good = 0;
    for (int i = 0; i < n; i++) {
        const char *szName = VLIBCSzListGet(h.pNames, i);
        // Checked before the name is compared or looked up, so a null name does not reach strcmp.
        if (!szName || !*szName || !velm::IsServiceName(szName)) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            VLOG_ERR("Section name format error (File: %s, Section Name: [%s])! It can not be "
                     "empty, and just can composed of a~z, 0~9, `-`, '_', velmerr=[0x%04X %s:%d]",
                     szPath, szName ? szName : "", VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            continue;
        }
        if (strcmp(szName, "global") == 0) {
            ReadGlobal(szPath, h);
        } else if (VELMServiceConfSectionGet(szPath, szName, &h.pConf->pSections) == 0) {
            good++;
        }
    }
    if (good == 0) {
        VLOG_ERR("Get service section fail. (file: %s), velmerr=[0x%04X %s:%d]", szPath,
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    // The new node goes in front, so files read in the order A, B are listed B, A.
    h.pConf->pNext = *ppList;
    *ppList = h.pConf;
    h.pConf = nullptr;
    return 0;
}

}  // namespace

int VELMServiceConfGet(const char *szPath, VELM_SERVICE_CONF **ppList)
{
    if (!szPath || !ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return Read(szPath, ppList); });
}
