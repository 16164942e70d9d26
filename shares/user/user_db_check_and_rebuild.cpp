/*
 * Runs the shared CacheCheckAndRebuild on the user cache set, inside NoThrow.
 */
#include "user_db.hpp"

int VELMUserDBCheckAndRebuild(PVELMUSERDB *ppDb)
{
    return velm::NoThrow([&] { return velm::CacheCheckAndRebuild(velm::UserCacheSet(), ppDb); });
}
