// Inserts a line next to the first (or last) matching line, or at the top or the end. An
// append at the end is made in place (and cut back when it fails), except on a file that is
// a link: that one is rewritten like every other change of it, so the link is replaced and
// its target kept.
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "vlib/error.h"
#include "vlib/linefile.h"
#include "vlib/walk.hpp"

/* Appends in place, on a line of its own; a write that fails part-way (a full file system)
 * is cut back to the old end, so that no cut line stays for the next append to complete. */
static int AppendInPlace(const char *szFile, const char *szLine)
{
    vlib::UniqueFd fd(open(szFile, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    char last = '\n';
    if (st.st_size > 0 && pread(fd.Get(), &last, 1, st.st_size - 1) != 1) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    const std::string bytes = (last == '\n' ? "" : "\n") + std::string(szLine) + "\n";
    if (!vlib::AppendWhole(fd.Get(), st.st_size, bytes)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 1;
}

/* The number of the line before which the new line goes; 0 when the pattern matches
 * nothing, -1 on a read error. */
static long InsertionPoint(FILE *in, const char *szPattern, int flags)
{
    if (!szPattern)
        return 1;
    long found = vlib::FindLineNumber(in, szPattern, flags);
    if (found <= 0)
        return found;
    return (flags & VLIB_LINE_AFTER) ? found + 1 : found;
}

static int AddLine(const char *szFile, const char *szPattern, const char *szLine, int flags)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        vlib::FilePtr io;
        struct stat st;
        int opened = vlib::OpenKvFile(szFile, io, st, true);
        if (opened < 0)
            return -1;
        if (opened == 0) {
            int created = vlib::CreateWithLine(szFile, szLine);
            if (created != 0)
                return created;
            continue;
        }
        const bool atEnd = !szPattern && (flags & VLIB_LINE_AFTER);
        if (atEnd && !vlib::IsLink(szFile))
            return AppendInPlace(szFile, szLine);
        long point = atEnd ? LONG_MAX : InsertionPoint(io.get(), szPattern, flags);
        if (point < 0)
            return -1;
        if (point == 0) {
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
            return 0;
        }
        auto onLine = [&](long number, const std::string &line, FILE *out) {
            if (number == point && fprintf(out, "%s\n", szLine) < 0)
                return false;
            return vlib::WriteAll(out, line);
        };
        auto onEnd = [&](FILE *out, long lines, bool lastHadNewline) {
            if (point <= lines)
                return true;
            if (!lastHadNewline && fputc('\n', out) == EOF)
                return false;
            return fprintf(out, "%s\n", szLine) >= 0;
        };
        return vlib::RewriteFromStart(szFile, io.get(), st, onLine, onEnd) == 0 ? 1 : -1;
    }
    VLIB_ERR(VLIB_ERR_OPEN);
    return -1;
}

int VLIBCFileAddLine(const char *szFile, const char *szPattern, const char *szLine, int flags)
{
    // A line break would plant further lines in the file.
    if (!szFile || !szLine || flags < 0 || strchr(szLine, '\n')) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] { return AddLine(szFile, szPattern, szLine, flags); });
}
