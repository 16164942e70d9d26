// The group cache as a cache set.
#ifndef VELM_SHARES_GROUP_DB_HPP
#define VELM_SHARES_GROUP_DB_HPP

#include "user/cache_set.hpp"
#include "velm/group.h"

namespace velm {

const CacheSet<VELMGROUPDB> &GroupCacheSet();

}  // namespace velm

#endif
