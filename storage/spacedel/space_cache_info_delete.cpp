#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "velm/space_delete.h"
#include "velm/space_meta.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

const uint32_t kCacheKinds = SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI | SPACE_TYPE_SSD_CACHE;
// A pool's volumes are named "volume_N", "iscsi_N" and the like.
const size_t kLvNameMax = 64;

// A whole array keeps its attachment in its super block.
int BlockForget(const SPACE_INFO *pSpace)
{
    VELM_BLOCK *pBlock = VELMSpaceBlockAlloc();
    if (!pBlock) {
        VLOG_ERR("Fail to allocate space block. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    int ret = -1;
    if (VELMSpaceBlockGet(pSpace, pBlock) != 1) {
        VLOG_ERR("Fail to get velmblock of space [%s]", pSpace->szPath);
    } else {
        pBlock->cacheState = VELM_BLOCK_CACHE_NONE;
        memset(pBlock->szCacheReference, 0, sizeof(pBlock->szCacheReference));
        if (VELMSpaceBlockSet(pSpace, pBlock) != 0)
            VLOG_ERR("Fail to set velmblock of space [%s]", pSpace->szPath);
        else
            ret = 0;
    }
    VELMSpaceBlockFree(pBlock);
    return ret;
}

// "/dev/vg<N>/<name>": the name, refused when it holds a further component or does not
// fit the name field (a cut name would name another volume's keys).
bool LvNameParse(const char *szPath, char *szName, size_t cbName)
{
    int vg = 0, used = 0;
    if (sscanf(szPath, "/dev/vg%d/%n", &vg, &used) != 1 || used == 0)
        return false;
    const char *name = szPath + used;
    size_t len = strlen(name);
    if (len == 0 || len >= cbName || strchr(name, '/'))
        return false;
    memcpy(szName, name, len + 1);
    return true;
}

// A volume of a pool keeps it under two keys of the pool metadata store.
int MetaForget(const SPACE_INFO *pSpace)
{
    if (!pSpace->pVG) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char name[kLvNameMax];
    if (!LvNameParse(pSpace->szPath, name, sizeof(name))) {
        VLOG_ERR("Fail to parse lv name from [%s]", pSpace->szPath);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    for (const char *format : {"%s_cache_mode", "%s_cache_uuid"}) {
        char key[160];
        snprintf(key, sizeof(key), format, name);
        if (VELMSpacePoolMetaDelete(pSpace->pVG->szPath, key) < 0) {
            VLOG_ERR("Fail to delete space meta [%s] of [%s]. [0x%04X %s:%d]", key, pSpace->pVG->szPath,
                     VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
            return -1;
        }
    }
    return 0;
}

}  // namespace

int VELMSpaceCacheInfoDelete(SPACE_INFO *pSpace)
{
    if (!pSpace) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!((uint32_t)pSpace->spaceType & kCacheKinds))
        return 0;
    if (strcmp(pSpace->szPath, pSpace->szPoolPath) == 0)
        return BlockForget(pSpace);
    return MetaForget(pSpace);
}
