// The line matcher shared by the line functions and the directory lister.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/linefile.h"
#include "vlib/unicode.h"

static bool UpperCopy(const char *szText, std::string &out)
{
    // The first call only measures; the second must report the same length, or the copy is
    // rejected. The extra byte is for the NUL and is dropped again afterwards.
    int len = VLIBCUnicodeUTF8StrUpper(szText, nullptr, 0);
    if (len < 0)
        return false;
    out.assign((size_t)len + 1, '\0');
    if (VLIBCUnicodeUTF8StrUpper(szText, out.data(), len + 1) != len)
        return false;
    out.resize((size_t)len);
    return true;
}

static int Match(const char *szLine, const char *szPattern, int flags)
{
    std::string line, pattern;
    if (flags & VLIB_LINE_CASELESS) {
        if (!UpperCopy(szLine, line) || !UpperCopy(szPattern, pattern))
            return 0;
    } else {
        line = szLine;
        pattern = szPattern;
    }
    // Prefix is tested before suffix, so it wins when both flags are set.
    if (flags & VLIB_LINE_PREFIX)
        return line.find(pattern) == 0 ? 1 : 0;
    if (flags & VLIB_LINE_SUFFIX) {
        // The suffix is measured from the newline, not the end of the string: for "abc\n" and
        // "bc", textEnd is 3 and the comparison starts at 1.
        size_t textEnd = line.find('\n');
        if (textEnd == std::string::npos)
            textEnd = line.size();
        if (textEnd < pattern.size())
            return 0;
        return line.compare(textEnd - pattern.size(), pattern.size(), pattern) == 0 ? 1 : 0;
    }
    return line.find(pattern) != std::string::npos ? 1 : 0;
}

int VLIBCFileLineMatch(const char *szLine, const char *szPattern, int flags)
{
    if (!szLine || !szPattern || flags < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    // Holds for directory entries as well: with a pattern given, a name starting with '#' or ';'
    // is never listed.
    if (szLine[0] == '#' || szLine[0] == ';')
        return 0;
    int rc = vlib::NoThrow([&] { return Match(szLine, szPattern, flags); });
    // A failure inside NoThrow becomes "no match", as callers test the result as a plain truth
    // value.
    return rc < 0 ? 0 : rc;
}
