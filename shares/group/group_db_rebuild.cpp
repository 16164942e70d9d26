/*
 * Rebuilds the group cache through the shared cache code.
 */
#include "group_db.hpp"

int VELMGroupDBRebuild(void)
{
    return velm::NoThrow([&] { return velm::CacheRebuild(velm::GroupCacheSet()); });
}
