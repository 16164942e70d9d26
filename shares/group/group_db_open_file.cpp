/*
 * Passes szBase and the group file set to CacheOpenFile.
 */
#include "group_db.hpp"

int VELMGroupDBOpenFile(PVELMGROUPDB *ppDb, const char *szBase)
{
    return velm::NoThrow([&] { return velm::CacheOpenFile(velm::GroupCacheSet(), ppDb, szBase); });
}
