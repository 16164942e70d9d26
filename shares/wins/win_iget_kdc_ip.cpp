// The controller lines of "kdc_ip", joined with ",".
#include <string.h>

#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "wins_int.hpp"

int VELMWinIGetKDCIP(char *szBuf, size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    return velm::NoThrow([&] {
        const std::string path = velm::PrivatePath("kdc_ip");
        vlib::FilePtr fp(fopen(path.c_str(), "re"));
        if (!fp) {
            VLIBCLog(LOG_ERR, "%s(%d) open %s failed", "VELMWinIGetKDCIP", __LINE__, path.c_str());
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        std::string text, line;
        bool any = false;
        while (vlib::ReadLine(fp.get(), line)) {
            any = true;
            std::string next = text.empty() ? line : text + "," + line;
            /* A line that no longer fits ends the list: a cut address names another host. */
            if (next.size() >= cbBuf)
                break;
            text = next;
        }
        if (!any) {
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        memcpy(szBuf, text.c_str(), text.size() + 1);
        return 1;
    });
}
