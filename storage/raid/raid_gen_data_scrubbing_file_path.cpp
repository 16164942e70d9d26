/*
 * Turns a device path into the path of a hidden flag file in the root folder, joining the path's
 * parts with dots: "/dev/vg1/volume_1" becomes "/.scrubbing.vg1.volume_1".
 */
#include <string.h>

#include <string>

#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidGenDataScrubbingFilePath(const char *szDevPath, char *szBuf, int cbBuf)
{
    if (!szDevPath || !szBuf || cbBuf <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string name = "/.scrubbing";
    bool any = false;
    const char *p = szDevPath;
    while (*p) {
        size_t skip = strspn(p, "/");
        p += skip;
        size_t len = strcspn(p, "/");
        // A trailing slash leaves an empty last part, which must not add a lone dot.
        if (len == 0)
            break;
        // The flag names the device, not the folder all devices live in.
        if (any || strncmp(p, "dev", 3) != 0)
            name += "." + std::string(p, len);
        any = true;
        p += len;
    }
    if (!any) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The terminator needs a byte too. A name that does not fit is refused whole, and the buffer
    // stays untouched.
    if (name.size() + 1 > (size_t)cbBuf) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    memcpy(szBuf, name.c_str(), name.size() + 1);
    return 0;
}
