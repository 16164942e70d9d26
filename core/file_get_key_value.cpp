/*
 * Looks up the value of one key in a key-value file, scanning line by line until a line of the key
 * decides. The value is trimmed in a private copy of the line and then copied out. The return
 * value is its length with the NUL, 0 when there is none and -1 on failure; a null buffer of size
 * 0 asks for the length alone.
 */
#include <string.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/strtrim.h"

// The value of a line of the key, trimmed in place; null when the line has none
// (nothing after its '=', or no '=' at all).
static char *LineValue(std::string &line)
{
    vlib::KeyText kt = vlib::SplitKeyText(line.c_str());
    if (!kt.rest || kt.rest[0] == '\0' || (kt.rest[0] == '\n' && kt.rest[1] == '\0'))
        return nullptr;
    char *value = line.data() + (kt.rest - line.c_str());
    VLIBCStrTrimSpace(value, nullptr);
    return value;
}

static int ReadValue(const char *szFile, const char *szKey, char *szBuf, int cbBuf, int flags)
{
    vlib::FilePtr in;
    struct stat st;
    if (vlib::OpenKvFile(szFile, in, st, false) < 0)
        return -1;
    const bool lastLine = flags & VLIB_KV_LAST_LINE;
    const std::string_view key(szKey);
    vlib::LineScanner lines(fileno(in.get()), (long long)st.st_size);
    std::string_view view;
    std::string line;
    int result = 0;
    while (lines.Next(view)) {
        if (!vlib::IsLineOfKey(view, key))
            continue;
        line.assign(view);
        char *value = LineValue(line);
        if (!value) {
            // With VLIB_KV_LAST_LINE a line without a value is skipped, so an earlier value
            // stands; without the flag the first line of the key settles the answer, even an empty
            // one.
            if (lastLine)
                continue;
            break;
        }
        result = (int)strlen(value) + 1;
        if (szBuf && result <= cbBuf)
            memcpy(szBuf, value, (size_t)result);
        if (!lastLine)
            break;
    }
    if (lines.Failed()) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    // Judged after the scan, so only the deciding line counts: with cbBuf 4, "abcd" needs 5 and is
    // not copied, but a later "abc" needs 4 and succeeds under the last-line flag.
    if (szBuf && result > cbBuf) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    if (result == 0) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return 0;
    }
    return result;
}

int VLIBCFileGetKeyValue(const char *szFile, const char *szKey, char *szBuf, int cbBuf,
                         int flags)
{
    VLIB_CHECK_ARG(nullptr != szFile, -1);
    VLIB_CHECK_ARG(nullptr != szKey, -1);
    VLIB_CHECK_ARG(0 <= flags, -1);
    VLIB_CHECK_ARG(0 <= cbBuf, -1);
    VLIB_CHECK_ARG(nullptr != szBuf || 0 == cbBuf, -1);
    return vlib::NoThrow([&] { return ReadValue(szFile, szKey, szBuf, cbBuf, flags); });
}
