/* Line files: lines found by a pattern, read, replaced, deleted or inserted; lines that
 * begin with '#' or ';' are comments and never match. */
#ifndef VLIB_LINEFILE_H
#define VLIB_LINEFILE_H

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Match flags. */
#define VLIB_LINE_LAST 0x1      /* the last matching line instead of the first */
#define VLIB_LINE_PREFIX 0x2    /* the pattern stands at the start of the line */
#define VLIB_LINE_SUFFIX 0x4    /* the pattern ends the line text (before its line end) */
#define VLIB_LINE_AFTER 0x200   /* VLIBCFileAddLine: after the match / at the end */
#define VLIB_LINE_CASELESS 0x400

/* 1 when the line matches, else 0 (0x0D00 bad argument, 0x0200 no memory). */
int VLIBCFileLineMatch(const char *szLine, const char *szPattern, int flags);
/* The matching line without its line end: its length plus one, 0 when none matches
 * (0x2000), -1 on error (0x0D00, 0x0900, 0x0100). */
int VLIBCFileGetLine(const char *szFile, const char *szPattern, char *szBuf, int cbBuf,
                     int flags);
/* Replaces the matching line by szNewLine and "\n", or deletes it when szNewLine is
 * null. 1 done, 0 no match (0x2000), -1 on error. A missing file is created. */
int VLIBCFileSetLine(const char *szFile, const char *szPattern, const char *szNewLine,
                     int flags);
/* Inserts szLine and "\n" before (or with VLIB_LINE_AFTER after) the matching line, or
 * at the top (end) without a pattern. 1 done, 0 no match (0x2000), -1 on error. */
int VLIBCFileAddLine(const char *szFile, const char *szPattern, const char *szLine, int flags);
/* Appends every line, with its line end, to the list (pieces of at most 1023 bytes).
 * 0 / -1. */
int VLIBCFileReadLines(const char *szFile, PVLIB_SZLIST *ppList);

#ifdef __cplusplus
}
#endif

#endif
