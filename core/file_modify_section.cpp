// Rewrites a sectioned file with the named section's body replaced (or the section
// removed). The body ends at the next line that begins with '[', as readers see it;
// comment lines of an old body are kept. A replacement takes the first section of the
// name only, the one readers answer from: a later one of the same name keeps its own
// body, byte for byte. A removal takes every section of the name, so that none of them
// answers for it afterwards. A rename onto a name another section holds is refused.
#include <string.h>

#include <string>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "section_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/sectfile.h"

static bool IsHeaderOf(const std::string &line, const char *szSection)
{
    return VLIBCFileIsSection(line.c_str(), (int)line.size()) &&
           VLIBCFileMatchSection(line.c_str(), (int)line.size(), szSection) == 1;
}

static int Modify(const char *szFile, const char *szSection, const char *szNewName,
                  const VLIB_SZHASH *pHash, int mode, const char *szFormat)
{
    vlib::FilePtr in;
    struct stat st;
    int opened = vlib::OpenKvFile(szFile, in, st, true);
    if (opened <= 0) {
        if (opened == 0)
            VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    bool inSection = false, found = false, clash = false;
    const bool firstOnly = mode == VLIB_SECTION_REPLACE;
    // A new name another section holds already would leave two of it, and a later removal
    // of one would take both.
    const bool renames = szNewName && strcmp(szNewName, szSection) != 0;
    auto onLine = [&](long, const std::string &line, FILE *out) {
        if (line[0] == '[' && renames && IsHeaderOf(line, szNewName)) {
            clash = true;
            return false;
        }
        if (line[0] == '[') {
            inSection = !(firstOnly && found) && IsHeaderOf(line, szSection);
            if (!inSection)
                return vlib::WriteAll(out, line);
            found = true;
            return mode != VLIB_SECTION_REPLACE ||
                   VLIBCSzHash2File(out, szNewName ? szNewName : szSection, pHash, szFormat) == 0;
        }
        if (inSection && line[0] != '#' && line[0] != ';')
            return true;
        return vlib::WriteAll(out, line);
    };
    auto onEnd = [](FILE *, long, bool) { return true; };
    if (vlib::RewriteFromStart(szFile, in.get(), st, onLine, onEnd) < 0) {
        if (clash) {
            VLOG_ERR("a section [%s] stands in %s already: [%s] is not renamed to it", szNewName, szFile, szSection);
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
        }
        return -1;
    }
    if (!found) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return 0;
    }
    return 1;
}

int VLIBCFileModifySection(const char *szFile, const char *szSection, const char *szNewName,
                           const VLIB_SZHASH *pHash, int mode, const char *szFormat)
{
    if (!szFile || !szSection || (mode != VLIB_SECTION_REPLACE && mode != VLIB_SECTION_REMOVE)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (mode == VLIB_SECTION_REPLACE &&
        (!VLIBCFileCheckFormat(szFormat) || !vlib::SectionWritable(szNewName, pHash)))
        return -1;
    return vlib::NoThrow(
        [&] { return Modify(szFile, szSection, szNewName, pHash, mode, szFormat); });
}
