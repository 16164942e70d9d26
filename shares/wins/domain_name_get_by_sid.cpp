// The account name of a SID: winbind prints the name, a blank and a type number.
#include <string.h>

#include "vlib/log.h"
#include "wins_int.hpp"

int VELMDomainNameGetBySid(const char *szSid, char *szBuf, size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != szSid, -1);
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    return velm::NoThrow([&] {
        std::string out;
        const int status = velm::RunTool({velm::kWbinfo, "-s", szSid}, nullptr, -1, &out);
        if (status < 0) {
            VLOG_ERR("%s fail.", velm::kWbinfo);
            VLIB_ERR(VLIB_ERR_CHILD);
            return -1;
        }
        /* An answer that failed or was cut short names no account. */
        std::vector<std::string> lines = velm::OutputLines(out);
        if (status != 0 || out.empty() || out.back() != '\n' || lines.empty()) {
            VLOG_ERR("wbinfo Get name fail. sid=%s", szSid);
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
            return -1;
        }
        size_t blank = lines[0].rfind(' ');
        if (blank == std::string::npos) {
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        }
        if (blank >= cbBuf) {
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            return -1;
        }
        memcpy(szBuf, lines[0].data(), blank);
        szBuf[blank] = '\0';
        return 0;
    });
}
