// The DDNS account passwords move from the clear into the current scrambled form.
#include <string.h>

#include <set>
#include <string>

#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/ddns.h"
#include "vlib/base64.h"
#include "vlib/sectfile.h"

static void EncryptSectionPass(const char *szConf, const char *szSection)
{
    char szPass[173] = {0};
    char szCrypted[173] = {0};
    if (VLIBCFileGetSectionValue(szConf, szSection, "passwd", szPass, sizeof(szPass)) < 0)
        return;
    // A full buffer may hold a cut value; a form that does not fit leaves the section.
    if (strlen(szPass) < sizeof(szPass) - 1 &&
        VLIBCryptSzEncrypt(szPass, szCrypted, sizeof(szCrypted)) &&
        VLIBCFileSetSectionValue(szConf, szSection, "passwd", szCrypted, steps::kDdnsForm) < 0)
        STEP_ERR("Failed to set passwd of [%s] in %s[0x%04X %s:%d]", szSection,
                 steps::kDdnsConf, STEP_ERR_ARGS);
    memset(szPass, 0, sizeof(szPass));
}

int UpdateDDNSPassEncrypt(void)
{
    std::string conf = vlib::rooted(steps::kDdnsConf);
    DDNS_ENUM *pHead = nullptr;
    if (VELMDDNSEnumSection(conf.c_str(), &pHead) <= 0)
        return 0;
    // A name listed twice (a repeated section, or a long name cut to a shorter one) would
    // scramble the same password twice.
    try {
        std::set<std::string> done;
        for (DDNS_ENUM *p = pHead; p; p = p->pNext) {
            if (done.insert(p->szName).second)
                EncryptSectionPass(conf.c_str(), p->szName);
        }
    } catch (...) {
        STEP_ERR("Out of memory");
    }
    VELMDDNSEnumFree(pHead);
    return 0;
}
