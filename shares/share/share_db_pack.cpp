/*
 * Flattens a share record into one zeroed heap block for the database: fixed words first, then the
 * strings, which are found through offsets. The block carries its own length, since only a pointer
 * is returned: VELMShareDBSet reads the size back from byte 44 and frees the block after storing
 * it.
 */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "share_int.hpp"
#include "vlib/log.h"

static void PutWord(uint8_t *p, size_t off, uint32_t word)
{
    memcpy(p + off, &word, sizeof(word));
}

void *VELMShareDBPack(const VELMSHARE *pShare)
{
    if (!pShare || !pShare->szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    const char *strings[6] = {pShare->szName,     pShare->szComment, pShare->szPath,
                              pShare->szDenyList, pShare->szRWList,  pShare->szROList};
    size_t cbStrings = 0;
    for (const char *sz : strings)
        if (sz && *sz)
            cbStrings += strlen(sz) + 1;
    const size_t cbBlock = velm::kPackRecordHead + cbStrings;
    const size_t cbValue = 4 + cbBlock;
    uint8_t *pValue = (uint8_t *)calloc(1, cbValue);
    if (!pValue) {
        VLOG_ERR("errno=%d/%m, malloc failed.\n", errno);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    /* Offsets count from byte 4, the start of the stored record; its strings are laid
     * out from its end, the name last, as in the record. */
    size_t pos = cbBlock;
    for (int i = 0; i < 6; i++) {
        // A null or empty string takes no room and points at the block's last byte, the closing
        // NUL. With name "ab", path "/v" and nothing else, cbBlock is 58: the name lies at 55, the
        // path at 52, and the other four offsets are 57.
        uint32_t off = (uint32_t)(cbBlock - 1);
        if (strings[i] && *strings[i]) {
            size_t len = strlen(strings[i]);
            pos -= len + 1;
            memcpy(pValue + 4 + pos, strings[i], len + 1);
            off = (uint32_t)pos;
        }
        PutWord(pValue, 4 + 4 * i, off);
    }
    PutWord(pValue, 28, (uint32_t)pShare->fType);
    PutWord(pValue, 32, (uint32_t)pShare->browseable);
    PutWord(pValue, 36, (uint32_t)pShare->ftpFlags);
    PutWord(pValue, 40, pShare->status);
    PutWord(pValue, 44, (uint32_t)cbValue);
    PutWord(pValue, 48, (uint32_t)cbBlock);
    PutWord(pValue, 52, (uint32_t)pShare->lenEncKey);
    return pValue;
}
