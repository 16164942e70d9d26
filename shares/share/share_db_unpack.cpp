/*
 * Turns a stored share value back into a record, the reverse of VELMShareDBPack. The value is
 * checked whole before anything is copied, because its offsets become pointers. Record and strings
 * share one heap block, which a caller can pass in again for the next share.
 */
#include <stdint.h>
#include <string.h>

#include "share_int.hpp"
#include "vlib/log.h"
#include "vlib/sysinfo.h"

// Copied with memcpy because the value need not be aligned for a 32-bit read.
static uint32_t Word(const uint8_t *p, size_t off)
{
    uint32_t word;
    memcpy(&word, p + off, sizeof(word));
    return word;
}

/* The value is whole: its sizes agree with its length, every string offset lies in the
 * strings of the stored record, the record ends in NUL, and name and path are given. */
static bool ValueIsSound(const uint8_t *p, size_t cb)
{
    // At least one string byte must follow the head, and the upper bound keeps cbNeed within the
    // int of cbUsed.
    if (cb < velm::kPackHead + 1 || cb > INT32_MAX / 2)
        return false;
    const size_t cbBlock = cb - 4;
    if (Word(p, 44) != cb || Word(p, 48) != cbBlock || p[cb - 1] != '\0')
        return false;
    for (int i = 0; i < 6; i++) {
        uint32_t off = Word(p, 4 + 4 * i);
        // Offsets count from byte 4, so 52 means value byte 56, the first string byte. Together
        // with the closing NUL this keeps each string inside the value.
        if (off < velm::kPackRecordHead || off >= cbBlock)
            return false;
    }
    const uint32_t offName = Word(p, 4), offPath = Word(p, 12);
    // These words are read back as int, where one above INT32_MAX would turn negative.
    return p[4 + offName] != '\0' && p[4 + offPath] != '\0' && (int32_t)Word(p, 28) >= 0 &&
           (int32_t)Word(p, 32) >= 0 && (int32_t)Word(p, 36) >= 0;
}

int VELMShareDBUnPack(const void *pValue, size_t cbValue, PVELMSHARE *ppShare)
{
    if (!pValue || !ppShare) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const uint8_t *p = (const uint8_t *)pValue;
    if (!ValueIsSound(p, cbValue)) {
        VLOG_ERR("a stored share value of %zu bytes is damaged.", cbValue);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    const size_t cbStrings = cbValue - velm::kPackHead;
    const size_t cbNeed = sizeof(VELMSHARE) + cbStrings;
    size_t cbAlloc = *ppShare ? (size_t)(*ppShare)->cbAlloc : 0;
    // The block may move here, so pointers into a record passed in are stale afterwards.
    if (VLIBCCheckAndRealloc((void **)ppShare, &cbAlloc, cbNeed) != 0) {
        VLOG_ERR("VLIBCCheckAndRealloc failed. velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    PVELMSHARE pShare = *ppShare;
    char *strings = (char *)pShare + sizeof(VELMSHARE);
    memcpy(strings, p + velm::kPackHead, cbStrings);
    char **fields[6] = {&pShare->szName,     &pShare->szComment, &pShare->szPath,
                        &pShare->szDenyList, &pShare->szRWList,  &pShare->szROList};
    // The copy starts at the first string byte, so an offset of 55 becomes strings + 3.
    for (int i = 0; i < 6; i++)
        *fields[i] = strings + (Word(p, 4 + 4 * i) - velm::kPackRecordHead);
    pShare->fType = (int)Word(p, 28);
    pShare->browseable = (int)Word(p, 32);
    pShare->ftpFlags = (int)Word(p, 36);
    pShare->status = Word(p, 40);
    pShare->lenEncKey = (int)Word(p, 52);
    pShare->cbAlloc = (int)cbAlloc;
    pShare->cbUsed = (int)cbNeed;
    return 0;
}
