/*
 * Looks up one key of the private domain_info file and hands back the reader's own result, which
 * VELMWinDomainInfoDCGet takes as found when positive.
 */
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "wins_int.hpp"

int VELMWinDomainInfoGet(const char *szKey, char *szBuf, size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != szKey, -1);
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    return velm::NoThrow([&] {
        return VLIBCFileGetKeyValue(velm::PrivatePath("domain_info").c_str(), szKey, szBuf,
                                    (int)cbBuf, 0);
    });
}
