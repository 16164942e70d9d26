/* Ordered list of strings kept in one heap block.
 *
 * Block layout (all words 32-bit, the same on every host):
 *   header of six words, then one 4-byte item offset per item growing upward,
 *   the free gap, and the strings packed downward from the block's end.
 * Offsets count from the start of the block, so the packed form is a plain copy;
 * VLIBCSzListGet hands out real pointers. The last byte of the block is always 0:
 * an item whose offset is offEmpty is an empty item and reads as "". */
#ifndef VLIB_SZLIST_H
#define VLIB_SZLIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VLIB_SZLIST_HEADER_SIZE 24
#define VLIB_SZLIST_MIN_SIZE 512

#define VLIB_SZLIST_SORT_NONE 0x00
#define VLIB_SZLIST_SORT_BYTE 0x01    /* strcmp order */
#define VLIB_SZLIST_SORT_CASE 0x10    /* caseless collation order */

#define VLIB_SZLIST_SET_INPLACE 0x0000
#define VLIB_SZLIST_SET_NEW 0x1000

typedef struct _tag_VLIB_SZLIST_ {
    int32_t cbTotal;     /* size of the whole block */
    int32_t nItem;       /* number of items */
    int32_t cbFree;      /* gap between the item array and the lowest string byte */
    int32_t sortFlags;   /* VLIB_SZLIST_SORT_* */
    uint32_t offStrTop;  /* lowest byte of the string area */
    uint32_t offEmpty;   /* the block's last byte, always 0 */
    uint32_t offItem[];  /* one offset per item */
} VLIB_SZLIST, *PVLIB_SZLIST;

PVLIB_SZLIST VLIBCSzListAlloc(int cb);
void VLIBCSzListFree(PVLIB_SZLIST pList);
void VLIBCSzListReset(PVLIB_SZLIST pList);
const char *VLIBCSzListGet(const VLIB_SZLIST *pList, int idx);

int VLIBCSzListInsert(PVLIB_SZLIST *ppList, int idx, const char *szStr);
int VLIBCSzListPush(PVLIB_SZLIST *ppList, const char *szStr);
int VLIBCSzListUnshift(PVLIB_SZLIST *ppList, const char *szStr);

const char *VLIBCSzListRemove(PVLIB_SZLIST pList, int idx);
const char *VLIBCSzListShift(PVLIB_SZLIST pList);
const char *VLIBCSzListPop(PVLIB_SZLIST pList);

int VLIBCSzListSet(PVLIB_SZLIST *ppList, int idx, const char *szStr);
int VLIBCSzListFind(const VLIB_SZLIST *pList, const char *szStr);
int VLIBCSzListCaseFind(const VLIB_SZLIST *pList, const char *szStr);
void VLIBCSzListSort(PVLIB_SZLIST pList, int flags);

/* Joins the items with szSep into the caller's heap buffer *pszBuf of *pcbBuf bytes,
 * reallocating it when too small; returns the size needed, 0 for an empty list, -1. */
int VLIBCSzListJoin(const VLIB_SZLIST *pList, const char *szSep, char **pszBuf, int *pcbBuf);

/* Set operations: flags VLIB_SZLIST_SET_INPLACE or VLIB_SZLIST_SET_NEW. */
PVLIB_SZLIST VLIBCSzListAnd(PVLIB_SZLIST pList, const VLIB_SZLIST *pOther, int flags);
PVLIB_SZLIST VLIBCSzListOr(PVLIB_SZLIST *ppList, const VLIB_SZLIST *pOther, int flags);

/* Packed form for cache files: a copy of the block in a new heap block of cb bytes
 * (freed with free); unpacking checks the form and rebuilds a list of cb bytes. */
void *VLIBCListDBPack(const VLIB_SZLIST *pList, int cb);
PVLIB_SZLIST VLIBCListDBUnpack(const void *pBlob, int cb);

#ifdef __cplusplus
}
#endif

#endif
