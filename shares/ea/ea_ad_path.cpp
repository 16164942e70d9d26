/*
 * Builds the path of a file's companion in the same folder by putting the prefix before its last
 * component, so "/a/b" gives "/a/._b".
 */
#include "ea_int.hpp"

using namespace velm::ea;

int VELMEAAdPath(const char *szPath, char *szBuf, int cbBuf)
{
    if (!szPath || !*szPath || !szBuf || cbBuf <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return ToBuffer(szBuf, [&](std::string &out) {
        PathParts parts = SplitPath(szPath);
        // "._" and the name must fit the 255 bytes of a name.
        if (parts.name.size() > 253)
            return NameTooLong() == 0;
        out = parts.Prefix() + VELM_EA_AD_PREFIX + parts.name;
        // The extra byte is the ending NUL.
        return out.size() + 1 <= (size_t)cbBuf || NameTooLong() == 0;
    });
}
