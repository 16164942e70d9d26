#include <strings.h>

#include "wins_int.hpp"

int VELMWinIsADS(void)
{
    /* The file server reads the mode in any letter case; a file that cannot be read tells
     * no mode (-1), which is no "not a member of a directory domain". */
    return velm::NoThrow([] {
        std::string security;
        const int got = velm::SmbConfValue("security", 64, security);
        if (got < 0)
            return -1;
        return strcasecmp(security.c_str(), "ads") == 0 ? 1 : 0;
    });
}
