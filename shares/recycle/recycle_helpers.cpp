#include <limits.h>
#include <string.h>

#include "recycle_int.hpp"
#include "velm/ea.h"
#include "velm/index.h"
#include "vlib/error.h"

namespace velm::recycle {

bool IsExternalPath(const char *szPath)
{
    return szPath && (strncmp(szPath, "/volumeUSB", 10) == 0 || strncmp(szPath, "/volumeSATA", 11) == 0);
}

int FindexPathGet(const char *szName, const char *szSuffix, char *szBuf, int cbBuf)
{
    char share[PATH_MAX];
    if (VELMSharePathGet(szName, share, sizeof(share)) < 0)
        return -1;
    char path[PATH_MAX];
    if (VELMEAPathGet(VELM_EA_TYPE_FILEDIR, share, szSuffix, path, sizeof(path),
                      VELM_EA_KIND_COMPANION) != 0)
        return -1;
    size_t len = strlen(path);
    if (len >= (size_t)cbBuf) {
        VLIB_ERR(VELM_ERR_INDEX_TOO_LARGE);
        return -1;
    }
    memcpy(szBuf, path, len + 1);
    return (int)len;
}

}  // namespace velm::recycle
