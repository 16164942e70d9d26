/*
 * Closes a user cache through the shared CacheClose and its set.
 */
#include "user_db.hpp"

void VELMUserDBClose(PVELMUSERDB pDb)
{
    velm::CacheClose(velm::UserCacheSet(), pDb);
}
