// Service words of the database lines of nsswitch.conf, as the C library's reader takes
// them: the words after the colon, up to the first '#'.
#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <string>
#include <string_view>

#include "nsswitch_int.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace velm {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

/* The first whole word after the colon and before end; npos when none. */
size_t FindWord(const std::string &line, size_t colon, size_t end, const std::string &word)
{
    // Steps on by one character after a rejected hit. In "group: ldapx ldap" the hit for "ldap" at
    // 7 fails because 'x' follows, and the one at 13 is taken.
    for (size_t pos = line.find(word, colon + 1); pos != std::string::npos && pos + word.size() <= end;
         pos = line.find(word, pos + 1)) {
        size_t after = pos + word.size();
        if ((pos == colon + 1 || IsBlank(line[pos - 1])) && (after == end || IsBlank(line[after])))
            return pos;
    }
    return std::string::npos;
}

/* The line with the word on or off; false when it already was. */
bool LineEdit(std::string &line, const std::string &word, bool on)
{
    // The caller passes a line that begins with "<database>:", so a colon is found.
    const size_t colon = line.find(':');
    size_t end = line.find('#', colon);
    if (end == std::string::npos)
        end = line.size();
    const size_t pos = FindWord(line, colon, end, word);
    // Covers both cases with nothing to do: adding a word that is there and removing one that is
    // not.
    if (on == (pos != std::string::npos))
        return false;
    if (!on) {
        // The blank before the word goes with it, so "passwd: ldap files" becomes "passwd: files"
        // and one separator remains.
        const size_t from = pos > colon + 1 && IsBlank(line[pos - 1]) ? pos - 1 : pos;
        line.erase(from, pos + word.size() - from);
        return true;
    }
    // Blanks before the comment or line end are dropped first: "group: files  # local" becomes
    // "group: files ldap # local".
    size_t body = end;
    while (body > colon + 1 && IsBlank(line[body - 1]))
        --body;
    const std::string comment = line.substr(end);
    line = line.substr(0, body) + " " + word + (comment.empty() ? "" : " " + comment);
    return true;
}

}  // namespace

int NsswitchRead(std::string &path, std::string &text)
{
    path = vlib::rooted("/etc/nsswitch.conf");
    if (!VLIBCFileExist(path.c_str())) {
        const std::string defaults = vlib::rooted("/etc.defaults/nsswitch.conf");
        VLOG_ERR("File %s is not found, trying to copy from %s", path.c_str(), defaults.c_str());
        if (VLIBCExec(vlib::rooted("/bin/cp").c_str(), defaults.c_str(), path.c_str(), nullptr, nullptr) != 0) {
            VLOG_ERR("File %s is not found", defaults.c_str());
            VLIB_ERR(VLIB_ERR_NO_FILE);
            return -1;
        }
    }
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
    vlib::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Ok()) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    vlib::LineScanner lines(fd.Get());
    std::string_view line;
    text.clear();
    // No line end is added here, yet NsswitchEdit splits the text at '\n'.
    while (lines.Next(line))
        text.append(line);
    // The loop also ends on a read error; a partial text must not pass as the file, since the
    // caller may write it back.
    if (lines.Failed()) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return 0;
}

bool NsswitchEdit(std::string &text, const std::vector<NssEdit> &edits)
{
    bool changed = false;
    for (const NssEdit &e : edits) {
        // The colon is part of the match, so "group" does not hit a line for "group_compat".
        const std::string prefix = std::string(e.database) + ":";
        // Each edit scans from the top again, because earlier edits may have shifted the offsets.
        for (size_t start = 0; start < text.size();) {
            size_t nl = text.find('\n', start);
            size_t len = (nl == std::string::npos ? text.size() : nl) - start;
            if (text.compare(start, prefix.size(), prefix) == 0 && prefix.size() <= len) {
                std::string line = text.substr(start, len);
                if (LineEdit(line, e.service, e.on)) {
                    text.replace(start, len, line);
                    changed = true;
                }
                break;
            }
            // Skips the '\n'; after a last line without one, start passes the end of the text and
            // the loop stops.
            start += len + 1;
        }
    }
    return changed;
}

int NsswitchApply(const std::vector<NssEdit> &edits,
                  const std::function<int(const std::string &, const std::string &)> &write)
{
    // The lock spans read, edit and write, so two switches cannot start from the same text and
    // lose one's edits.
    if (VLIBCFileLock(kLockDirectory | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, kLockDirectoryTimeout) != 0)
        return -1;
    int rc = -1;
    // Running out of memory is caught here so that control still reaches the unlock below.
    try {
        std::string path, text;
        if (NsswitchRead(path, text) == 0)
            rc = NsswitchEdit(text, edits) ? write(path, text) : 0;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    VLIBCFileUnlock(kLockDirectory);
    return rc;
}

std::vector<NssEdit> NsswitchSwitch(const char *szOne, const char *szOther, bool on, bool otherAgain)
{
    static const char *const kDatabases[] = {"passwd", "shadow", "group"};
    // The edits keep the caller's szOne and szOther pointers, so those strings must outlive the
    // returned vector.
    std::vector<NssEdit> edits;
    // Removing the other word first lets it return behind szOne: "group: files winbind" goes
    // through "group: files" and "group: files ldap" to "group: files ldap winbind".
    for (const char *db : kDatabases)
        edits.push_back({db, szOther, false});
    for (const char *db : kDatabases)
        edits.push_back({db, szOne, on});
    for (const char *db : kDatabases) {
        if (otherAgain)
            edits.push_back({db, szOther, true});
    }
    return edits;
}

}  // namespace velm
