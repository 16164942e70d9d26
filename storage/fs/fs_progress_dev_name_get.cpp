/*
 * Flattens a device path into a name for a progress file: "/dev/mapper/vg1" gives "mapper.vg1".
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "velm/fs.h"
#include "vlib/error.h"

int FSProgressDevNameGet(const char *szDevPath, char *szName, int cbName)
{
    if (!szDevPath || !szName || cbName <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string name;
    if (strncmp(szDevPath, "/dev/", 5) == 0) {
        name = szDevPath + 5;
        for (char &c : name)
            if (c == '/')
                c = '.';
    } else {
        const char *slash = strrchr(szDevPath, '/');
        name = slash ? slash : szDevPath;
    }
    // A name that does not fit is cut to cbName - 1 characters, and the call still succeeds.
    snprintf(szName, (size_t)cbName, "%s", name.c_str());
    return 0;
}
