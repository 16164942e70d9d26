/*
 * Finds, rewrites and creates text files line by line, and turns key-value lines into map entries.
 * A rewrite goes into a temporary file that takes the target's place only at the final commit, so
 * an early return leaves the target as it was. Pair readers call OpenPairReader first and then
 * StorePairLine for their lines, with one scratch list for both.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "vlib/error.h"
#include "vlib/linefile.h"
#include "vlib/rewrite.hpp"
#include "vlib/strutil.h"

namespace vlib {

int CreateWithLine(const char *szFile, const char *szLine)
{
    return MakeNewFile(szFile, szLine ? std::string(szLine) + "\n" : std::string());
}

long FindLineNumber(FILE *in, const char *szPattern, int flags)
{
    std::string line;
    long number = 0, found = 0;
    while (ReadLine(in, line)) {
        ++number;
        if (VLIBCFileLineMatch(line.c_str(), szPattern, flags)) {
            found = number;
            if (!(flags & VLIB_LINE_LAST))
                break;
        }
    }
    // The loop ends at the end of the file and on a read error alike; ferror tells them apart.
    if (ferror(in)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return found;
}

int RewriteFromStart(const char *szFile, FILE *in, const struct stat &st,
                     const std::function<bool(long, const std::string &, FILE *)> &onLine,
                     const std::function<bool(FILE *, long, bool)> &onEnd)
{
    // An earlier scan such as FindLineNumber may have left the stream further on; rewind also
    // clears its end and error flags.
    rewind(in);
    TempRewrite tmp(szFile);
    if (tmp.Open(&st) < 0)
        return -1;
    std::string line;
    long number = 0;
    // Stays true for an empty file, so onEnd then sees 0 lines and no unfinished last line.
    bool lastHadNewline = true;
    while (ReadLine(in, line)) {
        ++number;
        lastHadNewline = line.back() == '\n';
        if (!onLine(number, line, tmp.Out())) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
    if (ferror(in)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (!onEnd(tmp.Out(), number, lastHadNewline)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return tmp.Commit();
}

int StorePairLine(const std::string &line, PVLIB_SZLIST *ppWork, PVLIB_SZHASH *ppHash)
{
    if (line.empty() || line[0] == '#' || line[0] == ';' || line.find('=') == std::string::npos)
        return 0;
    // Pieces left from an earlier line would spoil the count of 2 tested next.
    VLIBCSzListReset(*ppWork);
    if (VLIBCStrSepPair(line.c_str(), ppWork) < 0 || (*ppWork)->nItem != 2)
        return 0;
    if (VLIBCSzHashSetValue(ppHash, VLIBCSzListGet(*ppWork, 0), VLIBCSzListGet(*ppWork, 1)) < 0)
        return -1;
    return 1;
}

bool OpenPairReader(const char *szFile, const ListHolder &work, FilePtr &in)
{
    if (!work.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    // Never a FIFO or a folder at the name.
    struct stat st;
    return OpenKvFile(szFile, in, st, false) == 1;
}

}  // namespace vlib
