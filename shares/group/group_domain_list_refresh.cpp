/*
 * Updates the domain group list when forced or when its file is stale; otherwise returns 0 without
 * an update.
 */
#include "user/user_int.hpp"
#include "velm/group.h"
#include "velm/wins.h"
#include "vlib/root.h"

int VELMGroupDomainListRefresh(int force)
{
    return velm::NoThrow([&] {
        if (!force && !WINIFileIsStale(vlib::rooted("/usr/velm/etc/private/domain_group").c_str()))
            return 0;
        return VELMWinDomainUGUpdate(VELM_DOMAIN_UG_GROUP, nullptr) == 0 ? 0 : -1;
    });
}
