/*
 * Answers 0 from the first character alone unless VELMEAIsHiddenDir has to decide.
 */
#include "ea_int.hpp"

int VELMEAIsHiddenName(const char *szName)
{
    if (!szName)
        return -1;
    if (szName[0] == '@' || szName[0] == '.')
        return VELMEAIsHiddenDir(szName);
    return 0;
}
