/*
 * Runs the shared cache check and rebuild on the group file set.
 */
#include "group_db.hpp"

int VELMGroupDBCheckAndRebuild(PVELMGROUPDB *ppDb)
{
    return velm::NoThrow([&] { return velm::CacheCheckAndRebuild(velm::GroupCacheSet(), ppDb); });
}
