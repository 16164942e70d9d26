// Reads the first (or last) line that matches a pattern.
#include <string.h>

#include <sys/stat.h>

#include <string>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "vlib/error.h"
#include "vlib/linefile.h"

static int GetLine(const char *szFile, const char *szPattern, char *szBuf, int cbBuf, int flags)
{
    // Never a FIFO or a folder (read as a file without the line) at the name.
    vlib::FilePtr in;
    struct stat st;
    if (vlib::OpenKvFile(szFile, in, st, false) < 0)
        return -1;
    std::string line;
    int result = 0;
    while (vlib::ReadLine(in.get(), line)) {
        if (!VLIBCFileLineMatch(line.c_str(), szPattern, flags))
            continue;
        // Cleared for each match, so under VLIB_LINE_LAST nothing of an earlier, longer line
        // remains behind a shorter one.
        memset(szBuf, 0, (size_t)cbBuf);
        if (line.back() == '\n')
            line.pop_back();
        // Counts the NUL but not the newline: "abc\n" gives 4, so cbBuf must be at least 4.
        result = (int)line.size() + 1;
        if (result <= cbBuf)
            memcpy(szBuf, line.c_str(), (size_t)result);
        if (!(flags & VLIB_LINE_LAST))
            break;
    }
    // Tested before the result is used: a match found ahead of a read error may not be the last
    // one, so the call fails although szBuf may already hold text.
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    // Only the final match is measured; an earlier one that was too long does no harm.
    if (result > cbBuf) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    if (result == 0)
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
    return result;
}

int VLIBCFileGetLine(const char *szFile, const char *szPattern, char *szBuf, int cbBuf,
                     int flags)
{
    if (!szFile || !szPattern || !szBuf || cbBuf <= 0 || flags < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] { return GetLine(szFile, szPattern, szBuf, cbBuf, flags); });
}
