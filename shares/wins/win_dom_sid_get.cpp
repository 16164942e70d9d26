// The member domain's SID, asked of winbind by the member name or the workgroup.
#include <string.h>

#include "vlib/log.h"
#include "wins_int.hpp"

/* 1 with the SID of the name in szBuf, -1 when winbind gives none. */
static int DomSidQuery(const char *szName, char *szBuf, size_t cbBuf)
{
    std::string out;
    const int status = velm::RunTool({velm::kWbinfo, "-D", szName}, nullptr, -1, &out);
    if (status < 0) {
        VLOG_ERR("Execute %s failed!", velm::kWbinfo);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    /* An answer that failed or was cut short names no SID: a part of one is another. */
    if (status != 0 || out.empty() || out.back() != '\n')
        return -1;
    for (const std::string &line : velm::OutputLines(out)) {
        size_t colon = line.find(':');
        if (line.rfind("SID", 0) != 0 || colon == std::string::npos)
            continue;
        std::string sid = line.substr(colon + 1);
        if (!sid.empty() && sid[0] == ' ')
            sid.erase(0, 1);
        if (sid.size() >= cbBuf) {
            VLIB_ERR(VLIB_ERR_NO_SPACE);
            return -1;
        }
        memcpy(szBuf, sid.c_str(), sid.size() + 1);
        return 1;
    }
    return -1;
}

int VELMWinDomSidGet(char *szBuf, size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    return velm::NoThrow([&] {
        char szName[256] = "";
        int isMember = 0, sambaOn = 0;
        if (WINIQuery1(szName, sizeof(szName), &isMember, &sambaOn) != 0)
            return -1;
        if (!isMember || !sambaOn)
            return 0;
        if (DomSidQuery(szName, szBuf, cbBuf) == 1)
            return 1;
        char szWorkgroup[256] = "";
        if (VELMWinWorkgroupGet(szWorkgroup, sizeof(szWorkgroup)) != 0)
            return -1;
        if (DomSidQuery(szWorkgroup, szBuf, cbBuf) == 1)
            return 1;
        VLIB_ERR(VELM_ERR_NO_DOMAIN_SID);
        return -1;
    });
}
