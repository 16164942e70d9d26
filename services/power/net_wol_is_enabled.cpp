#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "power_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace {

constexpr int kLonger = 2;

/* The key's value in buf: 1, 0 when the key or the whole file is absent, kLonger when its
 * value is longer than buf holds, -1 when the file cannot be read. */
int Value(const char *szFile, const char *szKey, char *szBuf, int cbBuf)
{
    const std::string path = vlib::rooted(szFile);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return 0;
    int rc = VLIBCFileGetKeyValue(path.c_str(), szKey, szBuf, cbBuf, 0);
    if (rc > 0)
        return 1;
    if (rc == 0)
        return 0;
    return VLIBCErrGet() == VLIB_ERR_BUFFER_SMALL ? kLonger : -1;
}

}  // namespace

/* A settings file that cannot be read tells nothing: -1, never "no Wake-on-LAN", which
 * would let the low-standby mode cut a port that wakes the board. */
int VLIBNetWOLIsEnabled(const char *szIfName)
{
    if (!szIfName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    return velm::Guarded(-1, [&] {
        char szSupport[16];
        int got = Value(VLIB_VELMINFO_DEFAULTS, "support_wol", szSupport, sizeof(szSupport));
        if (got != 1 || strcasecmp(szSupport, "yes") != 0)
            return got < 0 ? -1 : 0;
        char szOptions[32];
        std::string key = std::string(szIfName) + "_wol_options";
        got = Value(VLIB_VELMINFO_CONF, key.c_str(), szOptions, sizeof(szOptions));
        if (got != 1)
            return got == kLonger ? 1 : got;  // a longer value is neither empty nor "d"
        return szOptions[0] && strcmp(szOptions, "d") != 0 ? 1 : 0;
    });
}
