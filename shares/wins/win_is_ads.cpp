#include "wins_int.hpp"

int VELMWinIsADS(void)
{
    return velm::NoThrowOr(0, [] { return velm::SmbConfValue("security", 64) == "ads" ? 1 : 0; });
}
