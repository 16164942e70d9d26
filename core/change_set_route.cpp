/*
 * Tracks which open change set takes the rewrites of a target path. VLIBCChangeSetRoute registers
 * the set, ChangeSetRouteOf looks a path up by exact match, and ChangeSetRoutesEnd takes the set
 * out. The registry holds bare pointers, so a set must be taken out before it is freed.
 */
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "change_set_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

/* The open sets that take rewrites, newest last. */
std::vector<VLIB_CHANGE_SET *> gRoutingSets;

}  // namespace

namespace vlib {

VLIB_CHANGE_SET *ChangeSetRouteOf(const std::string &target)
{
    // Searched from the back: when two sets route the same target, the one registered last wins.
    for (auto it = gRoutingSets.rbegin(); it != gRoutingSets.rend(); ++it)
        if (std::find((*it)->routes.begin(), (*it)->routes.end(), target) != (*it)->routes.end())
            return *it;
    return nullptr;
}

void ChangeSetRoutesEnd(VLIB_CHANGE_SET *pSet)
{
    gRoutingSets.erase(std::remove(gRoutingSets.begin(), gRoutingSets.end(), pSet), gRoutingSets.end());
    pSet->routes.clear();
}

}  // namespace vlib

int VLIBCChangeSetRoute(VLIB_CHANGE_SET *pSet, const char *szTarget)
{
    VLIB_CHECK_ARG(nullptr != pSet, -1);
    VLIB_CHECK_ARG(nullptr != szTarget, -1);
    VLIB_CHECK_ARG('\0' != *szTarget, -1);
    try {
        pSet->routes.push_back(szTarget);
        if (std::find(gRoutingSets.begin(), gRoutingSets.end(), pSet) == gRoutingSets.end())
            gRoutingSets.push_back(pSet);
        return 0;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
