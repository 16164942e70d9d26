/* String-to-string map kept in one heap block.
 *
 * Block layout (all words 32-bit, the same on every host): a header of five words,
 * the bucket table of nBuckets {key, value} offset pairs, and the string area of
 * cbStrTotal bytes holding each entry's key and value with their NULs. Offsets count
 * from the start of the block; 0 stands for no string. A bucket is empty (both 0),
 * live (both set) or a tombstone (key 0, value set). */
#ifndef VLIB_SZHASH_H
#define VLIB_SZHASH_H

#include <stdint.h>
#include <stdio.h>

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VLIB_SZHASH_HEADER_SIZE 20
#define VLIB_SZHASH_INIT_BUCKETS 31
#define VLIB_SZHASH_MIN_STRINGS 512

typedef struct _tag_VLIB_SZHASH_BUCKET_ {
    uint32_t offKey;
    uint32_t offValue;
} VLIB_SZHASH_BUCKET;

typedef struct _tag_VLIB_SZHASH_ {
    int32_t cbStrTotal;   /* size of the string area */
    int32_t cbStrFree;    /* free bytes at the end of the string area */
    int32_t nBuckets;
    int32_t nItems;       /* live entries */
    uint32_t offStrFree;  /* first free byte of the string area */
    VLIB_SZHASH_BUCKET buckets[];
} VLIB_SZHASH, *PVLIB_SZHASH;

PVLIB_SZHASH VLIBCSzHashAlloc(int cbStrings);
PVLIB_SZHASH VLIBCSzHashAllocator(int nBuckets, int cbStrings);
void VLIBCSzHashFree(PVLIB_SZHASH pHash);
PVLIB_SZHASH VLIBCSzHashClear(PVLIB_SZHASH pHash);

const char *VLIBCSzHashGetValue(const VLIB_SZHASH *pHash, const char *szKey);
/* Inserts or replaces; returns the entry's bucket index; -1. */
int VLIBCSzHashSetValue(PVLIB_SZHASH *ppHash, const char *szKey, const char *szValue);
const char *VLIBCSzHashRemoveKey(PVLIB_SZHASH pHash, const char *szKey);
/* Pushes the keys in bucket order (only counts with a NULL list address). */
int VLIBCSzHashEnumKey(const VLIB_SZHASH *pHash, PVLIB_SZLIST *ppList);

/* Writes an optional "[section]" header and one formatted line per entry in bucket
 * order; szFormat NULL means "%s=%s\n". 0 / -1. */
int VLIBCSzHash2File(FILE *fp, const char *szSection, const VLIB_SZHASH *pHash,
                     const char *szFormat);
/* 1 when szFormat is NULL or holds "%s", '=', "%s" and "\n" in that order; 0 (0x4000). */
int VLIBCFileCheckFormat(const char *szFormat);

#ifdef __cplusplus
}
#endif

#endif
