#include <errno.h>

#include "ea_int.hpp"

int VELMEADirPath(int type, const char *szPath, char *szBuf, int cbBuf)
{
    if (!szPath || !*szPath || !szBuf || cbBuf <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        errno = ENOENT;
        return -1;
    }
    return velm::ea::ToBuffer(szBuf, [&](std::string &out) {
        return velm::ea::EADirPath(type, szPath, (size_t)cbBuf, out);
    });
}
