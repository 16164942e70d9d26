/*
 * Rebuilds the user cache through the shared CacheRebuild, inside NoThrow.
 */
#include "user_db.hpp"

int VELMUserDBRebuild(void)
{
    return velm::NoThrow([&] { return velm::CacheRebuild(velm::UserCacheSet()); });
}
