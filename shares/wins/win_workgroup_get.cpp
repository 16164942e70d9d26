// The workgroup of [global], as the file server reads it; never cut to the buffer.
#include <string.h>

#include "vlib/log.h"
#include "wins_int.hpp"

int VELMWinWorkgroupGet(char *szBuf, size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    return velm::NoThrow([&] {
        std::string workgroup;
        if (velm::SmbConfValue("workgroup", cbBuf, workgroup) != 1) {
            VLOG_ERR("Failed to get workgroup information.");
            return -1;
        }
        memcpy(szBuf, workgroup.c_str(), workgroup.size() + 1);
        return 0;
    });
}
