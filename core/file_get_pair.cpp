// Reads every key of a key-value file into a string map; sections are not recognised.
#include <string>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "vlib/error.h"
#include "vlib/kvkeys.h"

static int GetPair(const char *szFile, PVLIB_SZHASH *ppHash)
{
    vlib::FilePtr in(fopen(szFile, "re"));
    if (!in) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    vlib::ListHolder work(512);
    if (!work.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    std::string line;
    while (vlib::ReadLine(in.get(), line)) {
        if (vlib::StorePairLine(line, &work.p, ppHash) < 0)
            return -1;
    }
    return (*ppHash)->nItems;
}

int VLIBCFileGetPair(const char *szFile, PVLIB_SZHASH *ppHash)
{
    if (!szFile || !ppHash || !*ppHash) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] { return GetPair(szFile, ppHash); });
}
