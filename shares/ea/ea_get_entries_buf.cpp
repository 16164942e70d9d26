#include <errno.h>
#include <string.h>

#include <vector>

#include "ea_int.hpp"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

int GetEntries(int fdSrc, uint32_t *pFinderInfoOffset, uint32_t *pForkOffset)
{
    if (!pFinderInfoOffset || !pForkOffset)
        return -1;
    *pFinderInfoOffset = 50;
    *pForkOffset = 82;
    uint8_t header[VELM_AD_HEADER_SIZE];
    ssize_t got = ReadAt(fdSrc, header, sizeof(header), 0);
    if (got != (ssize_t)sizeof(header)) {
        VLIBCLog(LOG_ERR, "%s:%d(%s) failed to read, reason=%s.\n", VLIB_SRC_FILE, __LINE__,
                 "EAGetEntriesBuf", strerror(got < 0 ? errno : 0));
        return -1;
    }
    size_t count = Be16(header + 24);
    std::vector<uint8_t> descs(count * VELM_AD_DESC_SIZE);
    got = ReadAt(fdSrc, descs.data(), descs.size(), VELM_AD_HEADER_SIZE);
    if (got != (ssize_t)descs.size()) {
        VLIBCLog(LOG_ERR, "%s:%d(%s) failed to read, reason=%s.\n", VLIB_SRC_FILE, __LINE__,
                 "EAGetEntriesBuf", strerror(got < 0 ? errno : 0));
        return -1;
    }
    bool fi = false, fork = false;
    for (size_t i = 0; i < count; i++) {
        const uint8_t *d = descs.data() + i * VELM_AD_DESC_SIZE;
        if (Be32(d) == VELM_AD_ID_FINDERINFO && !fi) {
            *pFinderInfoOffset = Be32(d + 4);
            fi = true;
        } else if (Be32(d) == VELM_AD_ID_RFORK && !fork) {
            *pForkOffset = Be32(d + 4);
            fork = true;
        }
    }
    return 0;
}

}  // namespace

int EAGetEntriesBuf(int fdSrc, uint32_t *pFinderInfoOffset, uint32_t *pForkOffset)
{
    try {
        return GetEntries(fdSrc, pFinderInfoOffset, pForkOffset);
    } catch (...) {
        return -1;
    }
}
