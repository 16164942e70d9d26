// Reads every key of a key-value file into a string map; sections are not recognised.
#include <sys/stat.h>

#include <string>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "vlib/error.h"
#include "vlib/kvkeys.h"

static int GetPair(const char *szFile, PVLIB_SZHASH *ppHash)
{
    // Never a FIFO or a folder (read as a file of no keys) at the name.
    vlib::FilePtr in;
    struct stat st;
    if (vlib::OpenKvFile(szFile, in, st, false) < 0)
        return -1;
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
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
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
