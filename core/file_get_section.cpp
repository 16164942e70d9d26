// Reads the pairs of the first section of a name into a string map. Comment lines of
// the body are not pairs: read as keys, they would be written back as settings and
// copied again as comments by every rewrite of the section.
#include <string>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "vlib/error.h"
#include "vlib/sectfile.h"

namespace {

int GetSection(const char *szFile, const char *szSection, PVLIB_SZHASH *ppHash)
{
    vlib::ListHolder work(512);
    vlib::FilePtr in;
    if (!vlib::OpenPairReader(szFile, work, in))
        return -1;
    std::string line;
    bool inSection = false;
    while (vlib::ReadLine(in.get(), line)) {
        if (!inSection) {
            inSection = VLIBCFileIsSection(line.c_str(), (int)line.size()) &&
                        VLIBCFileMatchSection(line.c_str(), (int)line.size(), szSection) == 1;
            continue;
        }
        if (line[0] == '[')
            break;
        if (vlib::StorePairLine(line, &work.p, ppHash) < 0)
            return -1;
    }
    // A read error (a folder opens, then fails its reads) is no missing section.
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return (*ppHash)->nItems;
}

}  // namespace

int VLIBCFileGetSection(const char *szFile, const char *szSection, PVLIB_SZHASH *ppHash)
{
    if (!szFile || !szSection || !ppHash || !*ppHash) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] { return GetSection(szFile, szSection, ppHash); });
}
