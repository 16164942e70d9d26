// Stored account lines split into fields and unpacked into views.
#include <string.h>

#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/strutil.h"
#include "vlib/sysinfo.h"

namespace velm {

// Succeeds only with exactly nFields fields and a non-empty first one. On failure, fields may
// already hold what was split.
int SplitStoredLine(const char *szLine, size_t nFields, std::vector<std::string> &fields)
{
    PVLIB_SZLIST pList = VLIBCSzListAlloc(512);
    if (!pList) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int n = VLIBCStrSep(szLine, ":", &pList);
    fields.clear();
    for (int i = 0; i < n; i++)
        fields.emplace_back(VLIBCSzListGet(pList, i));
    // Freed before the checks, so the error returns below need no cleanup.
    VLIBCSzListFree(pList);
    if (n < 0)
        return -1;
    if ((size_t)n != nFields) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    if (fields[0].empty()) {
        VLIB_ERR(VELM_ERR_EMPTY_NAME);
        return -1;
    }
    return 0;
}

// Lays the strings out behind a head of cbHead bytes. With a 48-byte head, "ann" and "x" land at
// offsets 48 and 52, and 54 bytes are needed. One free() releases it all.
int FillView(void **ppView, size_t *pcbView, size_t cbHead, const std::vector<ViewString> &strings)
{
    size_t cbNeed = cbHead;
    for (const ViewString &s : strings)
        cbNeed += s.text->size() + 1;
    if (VLIBCCheckAndRealloc(ppView, pcbView, cbNeed) != 0) {
        VLOG_ERR("VLIBCCheckAndRealloc() failed! velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    // Wipes the full block, including what a reused one held before.
    memset(*ppView, 0, *pcbView);
    char *base = (char *)*ppView, *pos = base + cbHead;
    for (const ViewString &s : strings) {
        memcpy(pos, s.text->c_str(), s.text->size() + 1);
        // Each offset must name a char pointer within the head.
        memcpy(base + s.offset, &pos, sizeof(pos));
        pos += s.text->size() + 1;
    }
    return 0;
}

}  // namespace velm
