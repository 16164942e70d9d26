// Reads the pairs of every section of a file in one pass. A line is the header of the
// name between its '[' and its last ']' only when VLIBCFileMatchSection says so, the test
// VLIBCFileGetSection makes, and a body ends at the next line that begins with '[', as
// there, so that each name gets what VLIBCFileGetSection would give it.
#include <ctype.h>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "vlib/error.h"
#include "vlib/sectfile.h"
#include "vlib/sections.hpp"

namespace {

/* The name a header line would be the header of. */
std::string HeaderName(const std::string &line)
{
    size_t last = line.size() - 1;
    while (last > 0 && isspace((unsigned char)line[last]))
        --last;
    return line.substr(1, last - 1);
}

int SectionsRead(const char *szFile, int cbHash, std::map<std::string, vlib::HashHolder> &sections)
{
    vlib::ListHolder work(512);
    vlib::FilePtr in;
    if (!vlib::OpenPairReader(szFile, work, in))
        return -1;
    std::string line;
    PVLIB_SZHASH *body = nullptr;  // the map of the section being read, if it is a first one
    while (vlib::ReadLine(in.get(), line)) {
        if (line[0] != '[') {
            if (body && vlib::StorePairLine(line, &work.p, body) < 0)
                return -1;
            continue;
        }
        body = nullptr;
        if (!VLIBCFileIsSection(line.c_str(), (int)line.size()))
            continue;
        std::string name = HeaderName(line);
        if (VLIBCFileMatchSection(line.c_str(), (int)line.size(), name.c_str()) != 1)
            continue;
        auto made = sections.try_emplace(name, cbHash);
        if (!made.first->second.p) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        if (made.second)
            body = &made.first->second.p;
    }
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return 0;
}

}  // namespace

int vlib::FileSectionsRead(const char *szFile, int cbHash, std::map<std::string, HashHolder> &sections)
{
    if (!szFile) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] { return SectionsRead(szFile, cbHash, sections); });
}
