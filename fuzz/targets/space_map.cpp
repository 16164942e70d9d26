// The space map file: any bytes as /tmp/space/space_mapping.xml, read by the map reader.
// Invariants: the count it returns is the length of the list it built (none at all when it
// fails, with the error record set), every space has a known type (or none), every text field
// ends inside its field, and every logical volume lies in its group.
#include <libxml/parser.h>
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/error.h"

namespace {

void Quiet(void *, const char *, ...) {}

template <size_t N>
bool Ends(const char (&field)[N])
{
    return strnlen(field, N) < N;
}

void Check(const SPACE_INFO *s)
{
    // A space without a reference attribute keeps type 0.
    const int t = s->spaceType;
    FUZZ_CHECK(t == 0 || t == 1 || t == 2 || t == 4 || t == 8 || t == 16, std::to_string(t));
    FUZZ_CHECK(Ends(s->szPath) && Ends(s->szReference) && Ends(s->szPoolPath), s->szPath);
    for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext)
        FUZZ_CHECK(n->pInfo && Ends(n->pInfo->szPath) && Ends(n->pInfo->szUUID), "array");
    if (!s->pVG)
        return;
    FUZZ_CHECK(Ends(s->pVG->szPath) && Ends(s->pVG->szName) && Ends(s->pVG->szUUID), "group");
    for (const LVM_LV_INFO *lv = s->pVG->pLVList; lv; lv = lv->pNext) {
        FUZZ_CHECK(Ends(lv->szName) && Ends(lv->szPath) && Ends(lv->szMapperPath) &&
                       Ends(lv->szReference),
                   "volume");
        FUZZ_CHECK(strncmp(lv->szPath, s->pVG->szPath, strlen(s->pVG->szPath)) == 0, lv->szPath);
        FUZZ_CHECK(lv->kind == 1 || lv->kind == 2, std::to_string(lv->kind));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    xmlSetGenericErrorFunc(nullptr, Quiet);
    velmfuzz::Put("/tmp/space/space_mapping.xml",
                  std::string_view(reinterpret_cast<const char *>(data), size));
    SPACE_INFO *list = nullptr;
    VLIBCErrSet(0);
    int n = VELMSpaceMapFileParse("/tmp/space/space_mapping.xml", &list);
    FUZZ_CHECK(n >= -1, std::to_string(n));
    FUZZ_CHECK(n != -1 || VLIBCErrGet() != 0, "a failed parse without its code");
    int count = 0;
    for (const SPACE_INFO *s = list; s; s = s->pNext, ++count)
        Check(s);
    FUZZ_CHECK(n == -1 ? count == 0 : count == n, std::to_string(n) + " " + std::to_string(count));
    VELMSpaceInfoListFree(list);
    return 0;
}
