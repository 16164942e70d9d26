/*
 * Stores the membership flag before the group step, whose failure returns -1 with "yes" already
 * saved.
 */
#include "join_int.hpp"
#include "velm/group.h"
#include "vlib/velminfo.h"

int VELMWinSetDomainJoined(int joined)
{
    if (VLIBCINFOSetKeyValue("domainjoined", joined ? "yes" : "no") != 0)
        return -1;
    if (joined && VELMGroupAddDomainAdminGrp() != 0)
        return -1;
    return 0;
}
