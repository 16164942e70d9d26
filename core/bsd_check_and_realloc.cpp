// Growth of a heap block to a needed size.
#include <cerrno>
#include <cstdlib>
#include <sys/types.h>

#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/sysinfo.h"

// Grows a block to at least cbNeed bytes and never shrinks it. After a failed allocation *ppData
// is null and *pcbAlloc unchanged, so the old contents are out of the caller's reach.
int VLIBCCheckAndRealloc(void **ppData, size_t *pcbAlloc, size_t cbNeed)
{
    // A block with a recorded size of 0 is refused; a null block may come with any size.
    if (!ppData || !pcbAlloc || cbNeed == 0 || (*ppData && *pcbAlloc == 0)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!*ppData) {
        *ppData = std::calloc(1, cbNeed);
        if (!*ppData) {
            int err = errno;
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            VLOG_ERR("NULL == *ppData, NULL == malloc(%zd). errno=%d/%m",
                     static_cast<ssize_t>(cbNeed), err);
            return -1;
        }
    } else if (*pcbAlloc >= cbNeed) {
        // With 64 bytes held and 40 needed, block and size stay as they are.
        return 0;
    } else {
        *ppData = VLIBCReallocOrFree(*ppData, cbNeed);
        if (!*ppData) {
            int err = errno;
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            VLOG_ERR("NULL != *ppData, cbNeed=[%zd] > *pcbAlloc=[%zd]. errno=%d/%m",
                     static_cast<ssize_t>(cbNeed), static_cast<ssize_t>(*pcbAlloc), err);
            return -1;
        }
    }
    *pcbAlloc = cbNeed;
    return 0;
}
