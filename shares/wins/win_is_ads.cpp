#include <strings.h>

#include "wins_int.hpp"

int VELMWinIsADS(void)
{
    /* The file server reads the mode in any letter case. */
    return velm::NoThrowOr(0, [] {
        return strcasecmp(velm::SmbConfValue("security", 64).c_str(), "ads") == 0 ? 1 : 0;
    });
}
