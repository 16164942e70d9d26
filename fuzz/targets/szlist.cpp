// The string list's packed form, as a cache file hands it back: unpack any bytes, walk
// the items, change the list, re-pack and unpack again. The input's lines are also
// built into a list and packed.
// Invariants: a packed list unpacks to what was packed (items, sort flags, free
// space); every item of an accepted form reads as a text inside the block.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "vlib/szlist.h"

namespace {

std::vector<std::string> Items(const VLIB_SZLIST *p)
{
    std::vector<std::string> items;
    for (int i = 0; i < p->nItem; i++) {
        const char *s = VLIBCSzListGet(p, i);
        FUZZ_CHECK(s != nullptr, "item " + std::to_string(i) + " unreadable");
        const char *base = reinterpret_cast<const char *>(p);
        FUZZ_CHECK(s >= base && s + strlen(s) < base + p->cbTotal, "item outside the block");
        items.emplace_back(s);
    }
    return items;
}

// Packs and unpacks the list; the copy must read as the original.
void RoundTrip(const VLIB_SZLIST *p)
{
    std::vector<std::string> items = Items(p);
    void *blob = VLIBCListDBPack(p, p->cbTotal);
    FUZZ_CHECK(blob != nullptr, "pack refused");
    PVLIB_SZLIST copy = VLIBCListDBUnpack(blob, p->cbTotal);
    free(blob);
    FUZZ_CHECK(copy != nullptr, "a packed list does not unpack");
    FUZZ_CHECK(Items(copy) == items && copy->sortFlags == p->sortFlags &&
                   copy->cbFree == p->cbFree,
               "unpacked list differs");
    VLIBCSzListFree(copy);
}

void Exercise(PVLIB_SZLIST *pp)
{
    VLIBCSzListFind(*pp, "a");
    VLIBCSzListCaseFind(*pp, "A");
    char *joined = nullptr;
    int cbJoined = 0;
    VLIBCSzListJoin(*pp, ",", &joined, &cbJoined);
    free(joined);
    VLIBCSzListPush(pp, "pushed");
    VLIBCSzListInsert(pp, 0, "first");
    VLIBCSzListSet(pp, (*pp)->nItem - 1, "a longer text than the one that stood here");
    VLIBCSzListSort(*pp, VLIB_SZLIST_SORT_BYTE);
    RoundTrip(*pp);
    PVLIB_SZLIST other = VLIBCSzListAlloc(0);
    VLIBCSzListPush(&other, "pushed");
    PVLIB_SZLIST both = VLIBCSzListAnd(*pp, other, VLIB_SZLIST_SET_NEW);
    VLIBCSzListFree(both);
    PVLIB_SZLIST any = VLIBCSzListOr(pp, other, VLIB_SZLIST_SET_NEW);
    VLIBCSzListFree(any);
    VLIBCSzListFree(other);
    VLIBCSzListShift(*pp);
    VLIBCSzListPop(*pp);
    VLIBCSzListRemove(*pp, 0);
    VLIBCSzListSort(*pp, VLIB_SZLIST_SORT_CASE);
    RoundTrip(*pp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    velmfuzz::Box();
    // Any bytes as a packed form.
    PVLIB_SZLIST p = VLIBCListDBUnpack(data, (int)size);
    if (p) {
        Items(p);
        RoundTrip(p);
        Exercise(&p);
        VLIBCSzListFree(p);
    }
    // The input's lines as items of a new list.
    PVLIB_SZLIST built = VLIBCSzListAlloc(0);
    FUZZ_CHECK(built != nullptr, "alloc");
    std::string_view in(reinterpret_cast<const char *>(data), size);
    while (!in.empty()) {
        size_t end = in.find('\n');
        std::string item(in.substr(0, end));
        FUZZ_CHECK(VLIBCSzListPush(&built, item.c_str()) >= 0, "push");
        in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
    }
    RoundTrip(built);
    Exercise(&built);
    VLIBCSzListFree(built);
    return 0;
}
