/*
 * Opens the group cache through CacheOpenReady, with nullptr as fallback.
 */
#include "group_db.hpp"

PVELMGROUPDB VELMGroupDBOpen(void)
{
    return velm::NoThrowOr<PVELMGROUPDB>(
        nullptr, [] { return velm::CacheOpenReady(velm::GroupCacheSet(), "group"); });
}
