/* Many keys of one key-value file in a single pass, carried by string maps and lists. */
#ifndef VLIB_KVKEYS_H
#define VLIB_KVKEYS_H

#include "vlib/szhash.h"
#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the keys of pSetHash and removes those of pRemoveHash (or null) in one rewrite;
 * keys not in the file are appended. Every key written or removed is taken out of its
 * map. Returns the number of lines written for keys plus lines removed, -1 on failure. */
int VLIBCFileSetKeys(const char *szFile, PVLIB_SZHASH pSetHash, PVLIB_SZHASH pRemoveHash,
                     const char *szFormat);
/* Reads the listed keys (each from its first line), or every key when the list is null
 * or empty, splitting lines at any of szSeparators. Returns the map's item count. */
int VLIBCFileGetKeys(const char *szFile, const VLIB_SZLIST *pKeyList, PVLIB_SZHASH *ppHash,
                     const char *szSeparators);
/* Reads every key-value line of the file into the map. Returns its item count. */
int VLIBCFileGetPair(const char *szFile, PVLIB_SZHASH *ppHash);

#ifdef __cplusplus
}
#endif

#endif
