/*
 * Opens the group cache at szBase through the shared code.
 */
#include "group_db.hpp"

int GroupDBOpen(PVELMGROUPDB *ppDb, const char *szBase)
{
    return velm::NoThrow([&] { return velm::CacheOpen(velm::GroupCacheSet(), ppDb, szBase); });
}
