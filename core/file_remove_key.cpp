/*
 * Deletes every line of a key by passing the file through RewriteLines with three callbacks: one
 * picks the key's lines, one counts them and lets them go, and the last commits only if the count
 * is above 0.
 */
#include <string>

#include "kvfile_internal.hpp"
#include "vlib/kvfile.h"
#include "vlib/log.h"

static int RemoveLines(const char *szFile, const char *szKey)
{
    vlib::FilePtr in;
    struct stat st;
    if (vlib::OpenKvFile(szFile, in, st, false) < 0)
        return -1;
    int removed = 0;
    const std::string_view key(szKey);
    auto isKeyLine = [&](std::string_view line) { return vlib::IsLineOfKey(line, key); };
    // Returning true without writing to the output is what drops the line.
    auto onKeyLine = [&](std::string_view, FILE *) {
        removed++;
        return true;
    };
    auto onEnd = [&](FILE *, bool) {
        return removed ? vlib::RewriteEnd::Commit : vlib::RewriteEnd::Discard;
    };
    int r = vlib::RewriteLines(szFile, in.get(), st, isKeyLine, onKeyLine, onEnd);
    if (r < 0)
        return -1;
    if (r == 0) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return 0;
    }
    return removed;
}

int VLIBCFileRemoveKey(const char *szFile, const char *szKey)
{
    VLIB_CHECK_ARG(nullptr != szFile, -1);
    VLIB_CHECK_ARG(nullptr != szKey, -1);
    return vlib::NoThrow([&] { return RemoveLines(szFile, szKey); });
}
