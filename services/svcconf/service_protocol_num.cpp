/*
 * Gives the exclusive upper limit of the index taken by the bit and name lookups.
 */
#include "svcconf_int.hpp"
#include "velm/serviceconf.h"

int VELMServiceProtocolNum(void)
{
    return velm::kServiceProtocolRows;
}
