/* Caseless comparison, upper-casing and counting of UTF-8 text through ICU. */
#ifndef VLIB_UNICODE_H
#define VLIB_UNICODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* -1, 0 or 1 as a sorts before, equal to or after b once both are upper-cased,
 * in collation order; -2 on any failure. */
int VLIBCUnicodeUTF8StrCaseCmp(const char *szA, const char *szB);

/* Byte length of the upper-cased text; szOut receives it only when that length is
 * below cbOut, else the empty text (cbOut > 0). szOut may be NULL with cbOut 0. -1. */
int VLIBCUnicodeUTF8StrUpper(const char *szSrc, char *szOut, int cbOut);

/* Number of code points of a UTF-8 text; -1. */
int VLIBCUnicodeUTF8StrCountChar(const char *szText);

/* Upper-cases a NUL-terminated UTF-16 text into the heap buffer *ppBuf of cchBuf code
 * units, reallocating it when ICU needs more; returns the length; -1. */
int VLIBCUnicodeUTF16StrUpper(const uint16_t *pSrc, uint16_t **ppBuf, int cchBuf);

/* The process's collator (an ICU UCollator *), opened on first use; NULL. */
void *VLIBCUnicodeOpenCollator(void);

/* Hands out the collation locale name; 1 when it is a known locale, -1 (0x2000) when
 * not. pRecheck NULL accepts an earlier successful check, anything else checks again. */
int VLIBCUnicodeGetLocale(const void *pRecheck, const char **pszName);

#ifdef __cplusplus
}
#endif

#endif
