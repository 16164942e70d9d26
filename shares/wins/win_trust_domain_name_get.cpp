// The domain name stored for a trusted domain's FQDN in "trust_domain_info".
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "wins_int.hpp"

int VELMWinTrustDomainNameGet(const char *szFqdn, char *szBuf, size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != szFqdn, -1);
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    return velm::NoThrow([&] {
        std::string path, upper;
        // The lookup key is the upper-case form of szFqdn, so the letter case the caller uses does
        // not matter.
        if (!velm::TrustInfoReady(path) || !velm::UpperName(szFqdn, 256, upper))
            return -1;
        char szValue[1024] = "";
        // A result of 0 fails like a negative one, and szBuf has not been written at this point.
        if (VLIBCFileGetKeyValue(path.c_str(), upper.c_str(), szValue, sizeof(szValue), 0) <= 0)
            return -1;
        return velm::CopyWhole(szValue, szBuf, cbBuf);
    });
}
