// Pieces shared by the line and section rewriters.
#ifndef VLIB_LINEFILE_INTERNAL_HPP
#define VLIB_LINEFILE_INTERNAL_HPP

#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "vlib/rewrite.hpp"
#include "vlib/szhash.h"
#include "vlib/szlist.h"

namespace vlib {

/* Creates a file that does not exist yet holding szLine and "\n" (nothing when szLine
 * is null). 1 created; 0 it exists after all; -1 with 0x0900 or 0x0B00. */
int CreateWithLine(const char *szFile, const char *szLine);

/* Number (from 1) of the first line matching the pattern, of the last with the
 * last-line flag; 0 when none matches; -1 on a read error (0x0A00). */
long FindLineNumber(FILE *in, const char *szPattern, int flags);

/* Copies the open file from its start through a temporary file beside it.
 * onLine(number, line, out) writes what replaces each line, onEnd(out, lines,
 * lastHadNewline) what follows; false from either is a write failure (0x0B00), a
 * read error is 0x0A00. 0 committed, -1 failed (target unchanged). */
int RewriteFromStart(const char *szFile, FILE *in, const struct stat &st,
                     const std::function<bool(long, const std::string &, FILE *)> &onLine,
                     const std::function<bool(FILE *, long, bool)> &onEnd);

/* Owns a string list that growing calls may move: pass &p. */
struct ListHolder {
    explicit ListHolder(int cb) : p(VLIBCSzListAlloc(cb)) {}
    ~ListHolder() { VLIBCSzListFree(p); }
    ListHolder(const ListHolder &) = delete;
    ListHolder &operator=(const ListHolder &) = delete;
    VLIB_SZLIST *p;
};

/* Splits a key-value line at its first '=' (key and value trimmed and unquoted) and
 * stores the pair in the map, using work as scratch. Comment lines, lines without '='
 * and lines with an empty key are skipped (0); 1 stored; -1 the store failed. */
int StorePairLine(const std::string &line, PVLIB_SZLIST *ppWork, PVLIB_SZHASH *ppHash);

/* Opens szFile for a reader of pairs whose scratch list for StorePairLine is work.
 * False with 0x0200 (no list) or 0x0900. */
bool OpenPairReader(const char *szFile, const ListHolder &work, FilePtr &in);

}  // namespace vlib

#endif
