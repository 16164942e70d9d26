#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"

namespace {

/* An item the map holds is written even with an empty value: a cache layer made without
 * configuration stands recorded as such. */
void ItemAdd(std::string &text, const VLIB_SZHASH *pMap, const char *szName, bool comma)
{
    const char *v = VLIBCSzHashGetValue(pMap, szName);
    if (!v)
        return;
    if (comma)
        text += ',';
    text += std::string(szName) + ":" + v;
}

}  // namespace

char *VELMVSpaceLayerEntryToStr(const VLIB_SZHASH *pMap)
{
    if (!pMap || pMap->nItems == 0)
        return nullptr;
    try {
        std::string text;
        ItemAdd(text, pMap, "SPACE", false);
        for (const velm::VSpaceLayerRow &row : velm::kVSpaceLayerRows)
            ItemAdd(text, pMap, row.name, true);
        ItemAdd(text, pMap, "REFERENCE", true);
        char *out = strdup(text.c_str());
        if (!out) {
            VLOG_ERR("failed to malloc, err=%m");
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
        }
        return out;
    } catch (const std::bad_alloc &) {
        VLOG_ERR("failed to malloc, err=%m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
}
