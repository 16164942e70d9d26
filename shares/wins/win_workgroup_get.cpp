#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "wins_int.hpp"

int VELMWinWorkgroupGet(char *szBuf, size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    return velm::NoThrow([&] {
        if (VLIBCFileGetKeyValue(vlib::rooted(VELM_WIN_SMB_CONF).c_str(), "workgroup", szBuf,
                                 (int)cbBuf, 0) <= 0) {
            VLOG_ERR("Failed to get workgroup information.");
            return -1;
        }
        return 0;
    });
}
