/*
 * Opens the user cache through the shared opener, run inside a wrapper whose fallback is null.
 */
#include "user_db.hpp"

PVELMUSERDB VELMUserDBOpen(void)
{
    return velm::NoThrowOr<PVELMUSERDB>(
        nullptr, [] { return velm::CacheOpenReady(velm::UserCacheSet(), "user"); });
}
