// Resizing a heap block without leaking it on failure.
#include <cstdlib>

#include "vlib/sysinfo.h"

void *VLIBCReallocOrFree(void *p, size_t n)
{
    if (n == 0) {
        std::free(p);
        return nullptr;
    }
    void *q = std::realloc(p, n);
    if (!q)
        std::free(p);
    return q;
}
