// Helpers shared by the intersection and the union of string lists.
#ifndef VLIB_CORE_SZLIST_SETOP_HPP
#define VLIB_CORE_SZLIST_SETOP_HPP

#include <cstdlib>
#include <memory>

#include "szlist_internal.hpp"

namespace vlib::detail {

struct ListFree {
    void operator()(VLIB_SZLIST *p) const { VLIBCSzListFree(p); }
};
using ListHolder = std::unique_ptr<VLIB_SZLIST, ListFree>;

/* Both lists present, and not sorted in two different orders. */
inline bool SetOpArgsOk(const VLIB_SZLIST *a, const VLIB_SZLIST *b)
{
    return a && b && !(ListIsSorted(a->sortFlags) && ListIsSorted(b->sortFlags) &&
                       a->sortFlags != b->sortFlags);
}
inline int ListUsed(const VLIB_SZLIST *p) { return p->cbTotal - p->cbFree; }

/* A private copy of other when it is the list being changed in place. */
inline ListHolder CopyIfSame(const VLIB_SZLIST *pList, const VLIB_SZLIST **ppOther)
{
    if (*ppOther != pList)
        return nullptr;
    auto *copy = static_cast<VLIB_SZLIST *>(std::malloc(static_cast<size_t>(pList->cbTotal)));
    if (copy) {
        std::memcpy(copy, pList, static_cast<size_t>(pList->cbTotal));
        *ppOther = copy;
    }
    return ListHolder(copy);
}

/* Other's own search: binary for a sorted list, linear otherwise. */
inline int OtherFind(const VLIB_SZLIST *pOther, const char *sz)
{
    return pOther->sortFlags == VLIB_SZLIST_SORT_CASE ? VLIBCSzListCaseFind(pOther, sz)
                                                      : VLIBCSzListFind(pOther, sz);
}

}  // namespace vlib::detail

#endif
