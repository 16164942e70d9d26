// The names of the files that make up a patch.
#include <algorithm>
#include <cstring>

#include "vlib/log.h"
#include "vlib/sysinfo.h"

namespace {
constexpr char kPatchFiles[VELM_PATCH_FILE_COUNT][VELM_PATCH_FILE_SLOT] = {
    "zImage", "rd.bin", "updater", "VERSION"};
}

int VELMSystemPatchFileGet(char *szBuf, size_t cbBuf, int *pCount)
{
    if (!szBuf || !pCount || cbBuf == 0) {
        VLOG_ERR("parameter cannot be NULL");
        return -1;
    }
    // The table is copied as one block of fixed slots, so name i starts at i *
    // VELM_PATCH_FILE_SLOT and the rest of its slot is zero bytes.
    std::memcpy(szBuf, kPatchFiles, std::min(cbBuf, sizeof kPatchFiles));
    *pCount = VELM_PATCH_FILE_COUNT;
    return 0;
}
