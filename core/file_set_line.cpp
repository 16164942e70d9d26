// Replaces or deletes the first (or last) line that matches a pattern.
#include <string.h>

#include <string>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "vlib/error.h"
#include "vlib/linefile.h"

static int SetLine(const char *szFile, const char *szPattern, const char *szNewLine, int flags)
{
    // When the file is missing and CreateWithLine returns 0, the second round opens the path
    // again. If that round ends the same way, the call gives up with VLIB_ERR_OPEN.
    for (int attempt = 0; attempt < 2; ++attempt) {
        vlib::FilePtr in;
        struct stat st;
        int opened = vlib::OpenKvFile(szFile, in, st, true);
        if (opened < 0)
            return -1;
        if (opened == 0) {
            int created = vlib::CreateWithLine(szFile, szNewLine);
            if (created != 0)
                return created;
            continue;
        }
        long chosen = vlib::FindLineNumber(in.get(), szPattern, flags);
        if (chosen < 0)
            return -1;
        if (chosen == 0) {
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
            return 0;
        }
        auto onLine = [&](long number, const std::string &line, FILE *out) {
            if (number != chosen)
                return vlib::WriteAll(out, line);
            // A null szNewLine writes nothing, which deletes the chosen line.
            return !szNewLine || fprintf(out, "%s\n", szNewLine) >= 0;
        };
        auto onEnd = [](FILE *, long, bool) { return true; };
        return vlib::RewriteFromStart(szFile, in.get(), st, onLine, onEnd) == 0 ? 1 : -1;
    }
    VLIB_ERR(VLIB_ERR_OPEN);
    return -1;
}

int VLIBCFileSetLine(const char *szFile, const char *szPattern, const char *szNewLine, int flags)
{
    // A line break would plant further lines in the file.
    if (!szFile || !szPattern || flags < 0 || (szNewLine && strchr(szNewLine, '\n'))) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] { return SetLine(szFile, szPattern, szNewLine, flags); });
}
