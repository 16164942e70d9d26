// The FQDN of a trusted domain, from the section of the domain in "trust_domain_info".
#include "vlib/log.h"
#include "vlib/sectfile.h"
#include "wins_int.hpp"

int VELMWinTrustDomainFQDNGet(const char *szDomain, char *szBuf, size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != szDomain, -1);
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    return velm::NoThrow([&] {
        std::string path, upper;
        if (!velm::TrustInfoReady(path) || !velm::UpperName(szDomain, 256, upper))
            return -1;
        char szValue[1024] = "";
        if (VLIBCFileGetSectionValue(path.c_str(), upper.c_str(), "FQDN", szValue,
                                     sizeof(szValue)) != 0)
            return -1;
        return velm::CopyWhole(szValue, szBuf, cbBuf);
    });
}
