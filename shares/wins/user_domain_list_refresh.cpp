/*
 * Requests a background rebuild of the domain user lists, unless the call is unforced and
 * domain_user is less than 301 seconds old.
 */
#include "wins_int.hpp"

int VELMUserDomainListRefresh(int force)
{
    return velm::NoThrow([&] {
        if (!force && !WINIFileIsStale(velm::PrivatePath("domain_user").c_str()))
            return 0;
        return VELMWinDomainUGUpdate(VELM_DOMAIN_UG_USER, nullptr) == 0 ? 0 : -1;
    });
}
