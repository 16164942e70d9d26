#include "velm/wins.h"

/* Trusted domains are always included. */
int VELMWinIsEnableTrustDomain(void)
{
    return 1;
}
