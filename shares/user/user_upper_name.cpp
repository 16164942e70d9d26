/*
 * Upper-cases a UTF-8 name into a buffer of cbLimit bytes and hands it over only when its length
 * is below that limit.
 */
#include "user_int.hpp"
#include "vlib/unicode.h"

bool velm::UpperName(const char *szName, size_t cbLimit, std::string &out)
{
    std::string buf(cbLimit, '\0');
    int len = VLIBCUnicodeUTF8StrUpper(szName, buf.data(), (int)cbLimit);
    if (len < 0)
        return false;
    // The limit counts the terminator: with 493, a result of 492 bytes passes.
    if ((size_t)len >= cbLimit) {
        VLIB_ERR(VELM_ERR_NAME_TOO_LONG);
        return false;
    }
    out.assign(buf.data(), (size_t)len);
    return true;
}
