/*
 * Tells whether the volume that holds a path is writable: the path is cut to its volume root, and
 * that root is looked up among the mounts. A null path, an unknown path form and a failed lookup
 * all give 0.
 */
#include "velm/storage_err.h"
#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMVolumeIsWritable(const char *szPath)
{
    if (!szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    VOLUME_PATH_INFO info;
    if (VELMVolumePathParse(szPath, &info) < 0) {
        VLIB_ERR(VELM_ERR_NO_VOLUME);
        VLOG_ERR("Fail to parse volume path from [%s]", szPath);
        return 0;
    }
    VELMVOLINFOLIST node{};
    if (VELMMountVolInfoGet(info.szVolPath, &node) < 0) {
        VLOG_ERR("Fail to get mount volume info of path [%s]. [0x%04X %s:%d]", szPath, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return 0;
    }
    return node.writable;
}
