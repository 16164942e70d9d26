#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "kvfile_internal.hpp"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"

// Writes the one line of a file that did not exist. 1 done, 0 the file appeared in
// the meantime (it is then rewritten instead), -1 failed (nothing left behind).
static int CreateWithLine(const char *szFile, const char *szFormat, const char *szKey,
                          const char *szValue)
{
    char *szLine = nullptr;
    if (asprintf(&szLine, szFormat, szKey, szValue) < 0) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    std::unique_ptr<char, decltype(&free)> line(szLine, &free);
    return vlib::MakeNewFile(szFile, szLine);
}

// The key text as the file holds it, without the line end of a line lacking '='.
static std::string RawKeyText(std::string_view view)
{
    const std::string line(view);
    vlib::KeyText kt = vlib::SplitKeyText(line.c_str());
    std::string key(kt.begin, kt.len);
    if (!kt.rest && !key.empty() && key.back() == '\n')
        key.pop_back();
    return key;
}

static int RewriteWithKey(const char *szFile, FILE *in, const struct stat &st,
                          const char *szFormat, const char *szKey, const char *szValue)
{
    bool written = false;
    const std::string_view key(szKey);
    auto isKeyLine = [&](std::string_view line) { return vlib::IsLineOfKey(line, key); };
    // The first line of the key takes the new value; a later one goes.
    auto onKeyLine = [&](std::string_view line, FILE *out) {
        if (written)
            return true;
        written = true;
        return fprintf(out, szFormat, RawKeyText(line).c_str(), szValue) >= 0;
    };
    auto onEnd = [&](FILE *out, bool lastHadNewline) {
        if (written)
            return vlib::RewriteEnd::Commit;
        if ((!lastHadNewline && fputc('\n', out) == EOF) ||
            fprintf(out, szFormat, szKey, szValue) < 0)
            return vlib::RewriteEnd::Fail;
        return vlib::RewriteEnd::Commit;
    };
    return vlib::RewriteLines(szFile, in, st, isKeyLine, onKeyLine, onEnd);
}

static int SetValue(const char *szFile, const char *szKey, const char *szValue,
                    const char *format)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        vlib::FilePtr in;
        struct stat st;
        int opened = vlib::OpenKvFile(szFile, in, st, true);
        if (opened < 0)
            return -1;
        if (opened == 1)
            return RewriteWithKey(szFile, in.get(), st, format, szKey, szValue) == 1 ? 1 : -1;
        int created = CreateWithLine(szFile, format, szKey, szValue);
        if (created != 0)
            return created;
    }
    VLIB_ERR(VLIB_ERR_OPEN);
    return -1;
}

int VLIBCFileSetKeyValue(const char *szFile, const char *szKey, const char *szValue,
                         const char *szFormat)
{
    VLIB_CHECK_ARG(nullptr != szFile, -1);
    VLIB_CHECK_ARG(nullptr != szKey, -1);
    VLIB_CHECK_ARG(nullptr != szValue, -1);
    // A line break or '=' would plant further lines or keys in the file; a key its readers
    // never find (a comment, blanks or quotes they trim) would be appended again each call.
    VLIB_CHECK_ARG(vlib::KeyReadsBack(szKey), -1);
    VLIB_CHECK_ARG(nullptr == strpbrk(szValue, "\r\n"), -1);
    const char *format = szFormat ? szFormat : "%s=%s\n";
    return vlib::NoThrow([&] { return SetValue(szFile, szKey, szValue, format); });
}
