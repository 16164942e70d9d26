/* Trimming of keys and values, and walking the fields of a line. */
#ifndef VLIB_STRTRIM_H
#define VLIB_STRTRIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Trims tab, line feed, carriage return and blank at both ends, then one pair of
 * surrounding double quotes. The result goes to szDst, or replaces szSrc when szDst
 * is null or szSrc. Returns its length; -1 with 0x0D00 for a null szSrc or an szDst
 * that points inside szSrc's text without being szSrc. */
int VLIBCStrTrimSpace(char *szSrc, char *szDst);

/* Returns the next non-empty field of *pszCursor split at any byte of szSeparators,
 * cutting the text in place and advancing the cursor; null at the end or for null
 * arguments. */
char *VLIBCStrTokNext(char **pszCursor, const char *szSeparators);

#ifdef __cplusplus
}
#endif

#endif
