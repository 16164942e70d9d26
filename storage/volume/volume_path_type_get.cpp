#include <stdlib.h>
#include <string.h>

#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

struct VolPrefix {
    const char *text;
    int type;
};

// Longer prefixes first: "/volume" is a prefix of all the others.
constexpr VolPrefix kPrefixes[] = {
    {"/volumeX", VOLUME_TYPE_INTERNALX},
    {"/volumeUSB", VOLUME_TYPE_USB},
    {"/volumeSATA", VOLUME_TYPE_SATA},
    {"/volume", VOLUME_TYPE_INTERNAL},
};

// Digits without a leading zero (or none), then the end of the component: /volume01 names
// no volume, where atoi would read volume 1.
bool DigitsThenEnd(const char *p)
{
    if (p[0] == '0' && p[1] >= '0' && p[1] <= '9')
        return false;
    while (*p >= '0' && *p <= '9')
        ++p;
    return *p == '\0' || *p == '/';
}

}  // namespace

int VELMVolumePathTypeGet(const char *szPath, VOLUME_ID *pId)
{
    if (!szPath || !pId) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    for (const VolPrefix &pre : kPrefixes) {
        size_t len = strlen(pre.text);
        if (strncmp(szPath, pre.text, len) != 0)
            continue;
        const char *rest = szPath + len;
        bool internal = pre.type == VOLUME_TYPE_INTERNAL || pre.type == VOLUME_TYPE_INTERNALX;
        if (internal && !DigitsThenEnd(rest))
            break;
        pId->volNum = atoi(rest);
        pId->volType = pre.type;
        return 1;
    }
    VLIBCLog(LOG_DEBUG, "%s:%d NOT supported volume path: %s", VLIB_SRC_FILE, __LINE__, szPath);
    return 0;
}
