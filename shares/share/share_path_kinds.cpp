#include <string.h>

#include "share_int.hpp"
#include "velm/volume.h"

namespace velm {

bool SharePathIsOnESATA(const char *szPath)
{
    return szPath && strncmp(szPath, "/volumeSATA", 11) == 0;
}

bool SharePathIsWholeUSBVolume(const char *szPath)
{
    if (!szPath || strncmp(szPath, "/volumeUSB", 10) != 0)
        return false;
    VOLUME_PATH_INFO info = {};
    return VELMVolumePathParse(szPath, &info) >= 0 && strcmp(info.szVolPath, szPath) == 0;
}

}  // namespace velm
