/*
 * Stores the trusted-domain switch as "yes" or "no", or returns -1 where trusts are not supported.
 */
#include "vlib/velminfo.h"
#include "wins_int.hpp"

int VELMWinEnableTrustDomainSet(int enable)
{
    if (!velm::TrustSupported())
        return -1;
    return VLIBCINFOSetKeyValue("enabletrustdomain", enable ? "yes" : "no");
}
