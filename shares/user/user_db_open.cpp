/*
 * Opens the user cache through the shared CacheOpen, inside NoThrow.
 */
#include "user_db.hpp"

int UserDBOpen(PVELMUSERDB *ppDb, const char *szBase)
{
    return velm::NoThrow([&] { return velm::CacheOpen(velm::UserCacheSet(), ppDb, szBase); });
}
