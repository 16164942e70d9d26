/* Key-value files: lines of a key, '=' and a value; '#' or ';' in the first column
 * starts a comment. Every rewrite goes through a temporary file beside the target. */
#ifndef VLIB_KVFILE_H
#define VLIB_KVFILE_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* flags bit for VLIBCFileGetKeyValue: the last line of the key decides. */
#define VLIB_KV_LAST_LINE 0x1

/* Reads the value of szKey. Returns its length plus one, 0 when the key is absent
 * (0x2000), -1 on error (0x0D00 bad argument, 0x0900 cannot open, 0x0A00 cannot
 * read, 0x0100 the value does not fit cbBuf). szBuf may be null when cbBuf is 0. */
int VLIBCFileGetKeyValue(const char *szFile, const char *szKey, char *szBuf, int cbBuf,
                         int flags);

/* Sets szKey to szValue, rewriting the first line of the key and dropping later
 * ones, or appending the key. szFormat receives key and value (null: "%s=%s\n").
 * Creates a missing file. Returns 1, or -1 on failure; never 0. */
int VLIBCFileSetKeyValue(const char *szFile, const char *szKey, const char *szValue,
                         const char *szFormat);

/* Removes every line of szKey. Returns the number removed, 0 when there is none
 * (0x2000, the file is left untouched), -1 on failure. */
int VLIBCFileRemoveKey(const char *szFile, const char *szKey);

/* 1 when the key's value equals szValue ignoring case, 0 when it differs or cannot
 * be read, dflt when the key is absent. */
int VLIBCFileCheckKeyValue(const char *szFile, const char *szKey, const char *szValue,
                           int dflt);

/* 1 when szLine is a line of szKey, else 0. Cuts szLine in place: pass a copy. */
int VLIBCFileLineKeyMatch(char *szLine, const char *szKey);

/* Creates a unique file from szTemplate (ending in "XXXXXX", updated in place) and
 * returns a stream open for writing on it; null on failure (0x0D00, 0x0900). */
FILE *VLIBCFileTempfileOpen(char *szTemplate);

#ifdef __cplusplus
}
#endif

#endif
