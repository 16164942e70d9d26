/*
 * Closes a group handle through the shared cache code.
 */
#include "group_db.hpp"

void VELMGroupDBClose(PVELMGROUPDB pDb)
{
    velm::CacheClose(velm::GroupCacheSet(), pDb);
}
