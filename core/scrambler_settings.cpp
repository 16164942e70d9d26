// Password and seeds of the scrambler, read from the factory defaults file.
#include <stdlib.h>

#include "scrambler.hpp"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"

namespace vlib {

/* Reads one key of the defaults file, leaving the caller's error record as it was. */
static std::string DefaultsValue(const char *szKey)
{
    int code = VLIBCErrGet();
    const char *szFile = VLIBCErrFileGet();
    int line = VLIBCErrLineGet();
    char szBuf[256] = "";
    std::string path = rooted("/etc.defaults/velminfo.conf");
    int ret = VLIBCFileGetKeyValue(path.c_str(), szKey, szBuf, sizeof(szBuf), 0);
    VLIBCErrSetEx(code, szFile, line);
    return ret > 1 ? std::string(szBuf) : std::string();
}

std::string ScramblerPassword()
{
    std::string value = DefaultsValue(kScramblerPasswordKey);
    return value.empty() ? std::string(kScramblerPasswordDefault) : value;
}

int32_t ScramblerSeed(const char *szKey, int32_t fallback)
{
    std::string value = DefaultsValue(szKey);
    if (value.empty())
        return fallback;
    char *end = nullptr;
    long long v = strtoll(value.c_str(), &end, 0);
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return fallback;
    return (int32_t)v;
}

}  // namespace vlib
