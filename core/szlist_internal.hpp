// Block arithmetic shared by the string list operations.
#ifndef VLIB_CORE_SZLIST_INTERNAL_HPP
#define VLIB_CORE_SZLIST_INTERNAL_HPP

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string.h>

#include "vlib/error.h"
#include "vlib/szlist.h"

namespace vlib::detail {

inline char *ListBase(const VLIB_SZLIST *p)
{
    return reinterpret_cast<char *>(const_cast<VLIB_SZLIST *>(p));
}
inline char *ListItem(const VLIB_SZLIST *p, int i) { return ListBase(p) + p->offItem[i]; }
inline bool ListIsEmptyItem(const VLIB_SZLIST *p, int i) { return p->offItem[i] == p->offEmpty; }
inline bool ListIsSorted(int flags)
{
    return flags == VLIB_SZLIST_SORT_BYTE || flags == VLIB_SZLIST_SORT_CASE;
}
/* True when sz points into the list's block (it would dangle once the block moves). */
inline bool ListOwns(const VLIB_SZLIST *p, const char *sz)
{
    const char *b = ListBase(p);
    return sz >= b && sz < b + p->cbTotal;
}

/* A heap copy freed on every path. */
struct TextFree {
    void operator()(char *sz) const { std::free(sz); }
};
using TextCopy = std::unique_ptr<char, TextFree>;

/* A text safe to copy after the block moves: taken from the block, it is copied to keep.
 * Null (0x0200) when that copy cannot be made. */
inline const char *ListDetach(const VLIB_SZLIST *p, const char *sz, TextCopy &keep)
{
    if (!ListOwns(p, sz))
        return sz;
    keep.reset(strdup(sz));
    if (!keep)
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    return keep.get();
}

/* Bytes of string area a copy of len bytes takes. An empty text never lands on the
 * block's last byte, where it would read as an empty item. */
inline int64_t ListStringCost(const VLIB_SZLIST *p, size_t len)
{
    bool onLastByte = len == 0 && p->offStrTop == static_cast<uint32_t>(p->cbTotal);
    return static_cast<int64_t>(len) + 1 + (onLastByte ? 1 : 0);
}
/* Copies the text below the string area; the caller has made room. Returns its offset. */
inline uint32_t ListPlaceString(VLIB_SZLIST *p, const char *sz, size_t len)
{
    p->offStrTop -= static_cast<uint32_t>(ListStringCost(p, len));
    std::memcpy(ListBase(p) + p->offStrTop, sz, len + 1);
    return p->offStrTop;
}

/* Doubles the block until cbFree >= cbNeed, storing each new block through ppList.
 * -1 (0x0200) leaves the last good block in place. */
int ListEnsureFree(PVLIB_SZLIST *ppList, int64_t cbNeed);

/* Byte (strcmp) or caseless collation comparison, -2 when the collation fails. */
int ListCompare(const char *a, const char *b, bool caseless);

/* Binary search: the index of an equal item, or the one's complement of the insertion
 * point (also at a failed collation comparison). */
int ListSearch(const VLIB_SZLIST *p, const char *szKey, bool caseless);

/* Linear scan over the non-empty items; -1 on a miss. */
int ListScan(const VLIB_SZLIST *p, const char *szKey, bool caseless);

/* Drops the empty items, giving their item slots back to the gap. */
void ListCompact(VLIB_SZLIST *p);

/* Reorders the items (stable) in byte or collation order. */
void ListSortItems(VLIB_SZLIST *p, bool caseless);

}  // namespace vlib::detail

#endif
