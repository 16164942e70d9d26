/*
 * Reads one named section of a definition file into a new VELM_SERVICE_CONF_SECTION and pushes it
 * on the caller's list. Read loads the keys into a hash, copies the texts into fixed fields, and
 * passes the port texts to VELMServiceConfPortsGet. title, desc and dst.ports are required, while
 * title_key, desc_key, port_forward and src.ports may be missing. The section joins the list only
 * as the last step, so a failure leaves the list as it was.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "services_int.hpp"
#include "svcconf_int.hpp"
#include "velm/serviceconf.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"

namespace {

struct HashHolder {
    PVLIB_SZHASH p = nullptr;
    ~HashHolder() { VLIBCSzHashFree(p); }
};

// Texts too long for the field are cut to N - 1 characters. The precision also stops the read at
// the end of the view, which need not be null-terminated: the left part of "app:title" is followed
// by ':'.
template <size_t N>
void CopyText(char (&dst)[N], std::string_view src)
{
    snprintf(dst, N, "%.*s", (int)std::min(src.size(), N - 1), src.data());
}

/* "section:key" split at the first ':'; a value without ':' leaves both fields empty. */
template <size_t A, size_t B>
void SplitKey(const char *szValue, bool trim, char (&section)[A], char (&key)[B])
{
    // The fields are left alone here, so they must be zeroed beforehand; Read gets that from
    // calloc.
    if (!szValue)
        return;
    std::string_view value(szValue);
    // Later colons stay in the key: "a:b:c" gives "a" and "b:c".
    size_t colon = value.find(':');
    if (colon == std::string_view::npos)
        return;
    std::string_view left = value.substr(0, colon), right = value.substr(colon + 1);
    CopyText(section, trim ? velm::TrimBlanks(left) : left);
    CopyText(key, trim ? velm::TrimBlanks(right) : right);
}

bool IsYes(const char *szValue)
{
    if (!szValue)
        return false;
    // Only the first 31 characters count, then case and outer blanks are ignored: " YES " is yes,
    // while "true" or a missing key is no.
    std::string lower(std::string_view(szValue).substr(0, 31));
    for (char &ch : lower)
        ch = (char)tolower((unsigned char)ch);
    return velm::TrimBlanks(lower) == "yes";
}

int Read(const char *szPath, const char *szSection, VELM_SERVICE_CONF_SECTION **ppList)
{
    HashHolder hash;
    hash.p = VLIBCSzHashAlloc(1024);
    if (!hash.p) {
        VLOG_ERR("Failed to VLIBCSzHashAlloc, velmerr=[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    int n = VLIBCFileGetSection(szPath, szSection, &hash.p);
    if (n < 0) {
        VLOG_ERR("Failed to VLIBCFileGetSection, file: %s, section name: %s, nHashRecords: %d, "
                 "velmerr=[0x%04X %s:%d]",
                 szPath, szSection, n, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    // Zeroed memory keeps the port lists and pNext null, so fail can free the section at any point
    // and frees nothing but this one.
    auto *pSec = static_cast<VELM_SERVICE_CONF_SECTION *>(calloc(1, sizeof(VELM_SERVICE_CONF_SECTION)));
    if (!pSec) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Failed to allocate for service, velmerr=[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    auto fail = [&] {
        VELMServiceConfSectionFree(pSec);
        return -1;
    };
    CopyText(pSec->szName, szSection);
    SplitKey(VLIBCSzHashGetValue(hash.p, "title_key"), true, pSec->szTitleKeySection,
             pSec->szTitleKey);
    const char *szTitle = VLIBCSzHashGetValue(hash.p, "title");
    if (!szTitle) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        VLOG_ERR("Get key \"title\" fail! (file: %s, section name: %s), velmerr=[0x%04X %s:%d]",
                 szPath, szSection, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return fail();
    }
    CopyText(pSec->szTitle, szTitle);
    // Blanks around the two parts are kept here, whereas title_key is trimmed.
    SplitKey(VLIBCSzHashGetValue(hash.p, "desc_key"), false, pSec->szDescKeySection,
             pSec->szDescKey);
    const char *szDesc = VLIBCSzHashGetValue(hash.p, "desc");
    if (!szDesc) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        VLOG_ERR("Get key \"desc\" fail! (file: %s, section name: %s), velmerr=[0x%04X %s:%d]",
                 szPath, szSection, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return fail();
    }
    CopyText(pSec->szDesc, szDesc);
    pSec->portForward = IsYes(VLIBCSzHashGetValue(hash.p, "port_forward")) ? 1 : 0;
    const char *szSrc = VLIBCSzHashGetValue(hash.p, "src.ports");
    if (szSrc && VELMServiceConfPortsGet(szSrc, VELM_SERVICE_PORT_SRC, &pSec->pSrc) != 0) {
        VLOG_ERR("Service get port error, filepath: %s, section name: %s, target: srcPort, "
                 "velmerr=[0x%04X %s:%d]",
                 szPath, szSection, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return fail();
    }
    const char *szDst = VLIBCSzHashGetValue(hash.p, "dst.ports");
    if (!szDst || VELMServiceConfPortsGet(szDst, VELM_SERVICE_PORT_DST, &pSec->pDst) != 0) {
        // A bad port text has its error code set by VELMServiceConfPortsGet; a missing key has not
        // reached that call, so its code is set here.
        if (!szDst)
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
        VLOG_ERR("Service get port error, filepath: %s, section name: %s, target: dstPort, "
                 "velmerr=[0x%04X %s:%d]",
                 szPath, szSection, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return fail();
    }
    pSec->pNext = *ppList;
    *ppList = pSec;
    return 0;
}

}  // namespace

int VELMServiceConfSectionGet(const char *szPath, const char *szSection,
                              VELM_SERVICE_CONF_SECTION **ppList)
{
    if (!szPath || !szSection || !ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return Read(szPath, szSection, ppList); });
}
