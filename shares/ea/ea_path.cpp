/*
 * Checks the arguments, then has CompanionPath build the companion's path with cbBuf as the limit,
 * delivered through ToBuffer.
 */
#include "ea_int.hpp"

int VELMEAPath(int type, const char *szPath, const char *szSuffix, char *szBuf, int cbBuf)
{
    if (!szPath || !*szPath || !szSuffix || !szBuf || cbBuf <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::ea::ToBuffer(szBuf, [&](std::string &out) {
        return velm::ea::CompanionPath(type, szPath, szSuffix, (size_t)cbBuf, out);
    });
}
