// Pieces shared by the key-value readers and rewriters.
#ifndef VLIB_KVFILE_INTERNAL_HPP
#define VLIB_KVFILE_INTERNAL_HPP

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <new>
#include <string>
#include <string_view>

#include "vlib/error.h"
#include "vlib/rewrite.hpp"

namespace vlib {

/* Opens szFile for reading (never blocking, close-on-exec) and checks it is a regular file.
 * 1 opened; 0 missing (only when missingOk, record untouched); -1 with 0x0900/0x2700. */
int OpenKvFile(const char *szFile, FilePtr &in, struct stat &st, bool missingOk);

/* True when szFile itself is a symbolic link. Writers that append in place write through
 * a link while rewriters replace it; an appender given a link rewrites the file too, so
 * that every writer of one file treats the link alike and the file ends converted once. */
bool IsLink(const char *szFile);

/* True when szLine is a line of szKey: not a comment, trimmed key text equal to it. */
bool IsLineOfKey(const char *szLine, const char *szKey);

/* Whether the readers find szKey on the line a writer makes of it ("key=value"): not empty,
 * no '=' or line break in it, not a comment, and the same once trimmed and unquoted. */
bool KeyReadsBack(const char *szKey);

/* The same test on a line as a scanner hands it out (read up to its first NUL, as the C
 * string it was): a cheap look at where the key text can start rules out almost every
 * other line before the line is copied for the full test. */
bool IsLineOfKeyExact(std::string_view line, std::string_view key);
inline bool IsLineOfKey(std::string_view line, std::string_view key)
{
    // The trimmed key text starts at the first character after the leading '=' and
    // blanks, or one further when a quote is stripped; the key must stand there.
    const char *p = line.data(), *end = p + line.size();
    while (p < end && *p == '=')
        ++p;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    if (p < end && *p == '"' && !(key.size() && key[0] == '"' && (size_t)(end - p) >= key.size() &&
                                  memcmp(p, key.data(), key.size()) == 0))
        ++p;
    if (!key.empty() && ((size_t)(end - p) < key.size() || *p != key[0] ||
                         memcmp(p, key.data(), key.size()) != 0))
        return false;
    return IsLineOfKeyExact(line, key);
}

/* The key text of a line as the file holds it: the first non-empty piece between
 * '=' characters; rest points after the '=' that ends it, or is null. */
struct KeyText {
    const char *begin;
    size_t len;
    const char *rest;
};
KeyText SplitKeyText(const char *szLine);

/* Runs fn, turning a failed allocation into -1 with 0x0200; nothing is thrown out. */
template <typename Fn>
int NoThrow(Fn fn)
{
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}

enum class RewriteEnd { Commit, Discard, Fail };

/* The rewrite protocol over an opened file. Each line (a view, line feed included) that
 * isChanged(line) picks is handed to onChanged(line, out), which writes what replaces it
 * (nothing: the line goes; false: write failure); every other line is copied as it is,
 * in runs of the lines that lie one after another in the read buffer, so that a file
 * read whole is written in a few large writes. onEnd(out, lastHadNewline) appends and
 * decides. The file is read through its descriptor, not its stream. Returns 1
 * committed, 0 discarded, -1 failed (target unchanged, no temporary left). */
template <typename PickFn, typename ChangeFn, typename EndFn>
int RewriteLines(const char *szFile, FILE *in, const struct stat &st, PickFn isChanged,
                 ChangeFn onChanged, EndFn onEnd)
{
    TempRewrite tmp(szFile);
    if (tmp.Open(&st) < 0)
        return -1;
    LineScanner lines(fileno(in), (long long)st.st_size);
    std::string_view line;
    const char *run = nullptr;
    size_t cbRun = 0;
    // The kept lines not yet written; they stay valid until the scanner reads again.
    auto flush = [&] {
        bool ok = WriteAll(tmp.Out(), std::string_view(run, cbRun));
        cbRun = 0;
        return ok;
    };
    bool lastHadNewline = true;
    bool ok = true;
    for (;;) {
        if (!lines.NextBuffered(line)) {
            if (cbRun && !(ok = flush()))
                break;
            if (!lines.Next(line))
                break;
        }
        lastHadNewline = line.back() == '\n';
        if (!isChanged(line)) {
            if (cbRun && run + cbRun != line.data() && !(ok = flush()))
                break;
            if (!cbRun)
                run = line.data();
            cbRun += line.size();
            continue;
        }
        if ((cbRun && !(ok = flush())) || !(ok = onChanged(line, tmp.Out())))
            break;
    }
    if (!ok) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    if (lines.Failed()) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    switch (onEnd(tmp.Out(), lastHadNewline)) {
    case RewriteEnd::Discard:
        return 0;
    case RewriteEnd::Fail:
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    case RewriteEnd::Commit:
        break;
    }
    return tmp.Commit() < 0 ? -1 : 1;
}

}  // namespace vlib

#endif
