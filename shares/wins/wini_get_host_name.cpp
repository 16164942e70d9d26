// The appliance's NetBIOS name: "netbios name" of the file service's configuration, or
// the host name.
#include <string.h>

#include "join_int.hpp"
#include "velm/net.h"
#include "vlib/log.h"

int WINIGetHostName(char *szBuf, size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != szBuf && 64 <= cbBuf, -1);
    return velm::NoThrow([&] {
        std::string name;
        const int got = velm::SmbConfValue("netbios name", cbBuf, name);
        if (got == 1) {
            memcpy(szBuf, name.c_str(), name.size() + 1);
            return 0;
        }
        /* Only a name that is not set falls back to the host name: one that cannot be
         * read may be another. */
        if (got < 0) {
            szBuf[0] = '\0';
            VLOG_ERR("can't get HostName");
            return -1;
        }
        if (VELMLnxGetHostname(szBuf) == 1 && szBuf[0])
            return 0;
        szBuf[0] = '\0';
        VLOG_ERR("can't get HostName");
        return -1;
    });
}
