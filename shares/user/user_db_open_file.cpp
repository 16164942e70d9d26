/*
 * Opens the user cache through the shared CacheOpenFile, inside NoThrow.
 */
#include "user_db.hpp"

int VELMUserDBOpenFile(PVELMUSERDB *ppDb, const char *szBase)
{
    return velm::NoThrow([&] { return velm::CacheOpenFile(velm::UserCacheSet(), ppDb, szBase); });
}
