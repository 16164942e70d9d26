/* Byte-wise text helpers: splitting into string lists, growing heap buffers,
 * formatted heap strings, replacing, lower-casing, colon decoding, shell escaping. */
#ifndef VLIB_STRUTIL_H
#define VLIB_STRUTIL_H

#include <stddef.h>

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pushes the non-empty tokens of szStr split at any byte of szSep; their number; -1. */
int VLIBCStrTok(const char *szStr, const char *szSep, PVLIB_SZLIST *ppList);
/* Pushes every field, empty ones included; their number; -1. */
int VLIBCStrSep(const char *szStr, const char *szSep, PVLIB_SZLIST *ppList);
/* Pushes the trimmed key and the trimmed value of "key=value"; 0 / -1. */
int VLIBCStrSepPair(const char *szText, PVLIB_SZLIST *ppList);

/* Appends szStr to the growing heap buffer *pszBuf of *pcbBuf bytes; 0 / -1. */
int VLIBCStrCat(char **pszBuf, int *pcbBuf, const char *szStr);

/* A new heap string of the formatted text (release with VLIBCStrPut); NULL. */
char *VLIBCStrGet(const char *szFormat, ...) __attribute__((format(printf, 1, 2)));
/* Formats into the heap buffer szBuf of *pcb bytes (or a new one when szBuf is NULL),
 * growing it; stores the size back and the length through pLen when given. Returns
 * the buffer; NULL, in which case the buffer has been released. */
char *VLIBCStrSet(char *szBuf, size_t *pcb, int *pLen, const char *szFormat, ...)
    __attribute__((format(printf, 4, 5)));
void VLIBCStrPut(char *sz);

/* Replaces the first szOld of szStr by szNew, into szBuf of cbBuf bytes or in place
 * (szBuf NULL, cbBuf the size of szStr's buffer); 1 replaced, 0 not found, -1. */
int VLIBCStrReplace(char *szStr, const char *szOld, const char *szNew, char *szBuf, size_t cbBuf);
int VLIBCStrDelete(char *szStr, const char *szSub, char *szBuf, size_t cbBuf);

/* Lower-cased text in szBuf, or in place when szBuf is NULL; unused is passed as 0. */
char *VLIBCStrCaseLower(char *szStr, int unused, char *szBuf, size_t cbBuf);

/* Decodes ";," to ':' and ";;" to ';', stopping at any other ';'; the length; -1. */
int VLIBCStrDecodeColon(const char *szSrc, char *szDst, size_t cbDst);
/* Writes every byte of szSrc preceded by a backslash; 0 / -1 (output cut, terminated). */
int VLIBCStrBackslashEscape(const char *szSrc, char *szDst, size_t cbDst);

#ifdef __cplusplus
}
#endif

#endif
