// A stored value of the share database, as a damaged or planted cache file holds it.
// Invariant: a value that unpacks gives a record whose strings lie inside it and end
// there, and packs again to the same bytes when it was packed by the library.
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.hpp"
#include "velm/share.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PVELMSHARE s = nullptr;
    if (VELMShareDBUnPack(data, size, &s) == 0) {
        const char *b = (const char *)s, *end = b + s->cbUsed;
        for (const char *sz : {s->szName, s->szComment, s->szPath, s->szDenyList, s->szRWList,
                               s->szROList}) {
            FUZZ_CHECK(sz >= b + sizeof(VELMSHARE) && sz < end, "string outside the record");
            FUZZ_CHECK(memchr(sz, '\0', (size_t)(end - sz)) != nullptr, "string without its end");
        }
        void *again = VELMShareDBPack(s);
        FUZZ_CHECK(again != nullptr, "an unpacked record does not pack");
        free(again);
    }
    VELMShareFree(s);
    return 0;
}
