// The user cache as a cache set.
#ifndef VELM_SHARES_USER_DB_HPP
#define VELM_SHARES_USER_DB_HPP

#include "cache_set.hpp"
#include "velm/user.h"

namespace velm {

const CacheSet<VELMUSERDB> &UserCacheSet();

}  // namespace velm

#endif
