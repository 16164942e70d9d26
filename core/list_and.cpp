// Intersection of two lists, in place or into a new list.
#include "szlist_setop.hpp"
#include "vlib/error.h"

using namespace vlib::detail;

namespace {

// One run of the intersection. A null result selects in-place mode, where items without a match
// are removed from list; otherwise matches are appended to result and list is only read.
struct AndRun {
    VLIB_SZLIST *list;          // the list walked (changed in place mode)
    const VLIB_SZLIST *other;
    VLIB_SZLIST *result;        // new-list mode only, else null

    bool InPlace() const { return result == nullptr; }

    // The push may move the list, so result is updated here and the pointer it was set from may be
    // stale.
    bool PushResult(const char *sz)
    {
        return VLIBCSzListPush(&result, sz) >= 0;
    }

    /* Other unsorted: compare with every non-empty item of other. */
    bool OtherUnsorted()
    {
        // Empty items are stepped over: they stay in place mode and are not copied to a new list.
        for (int i = 0; i < list->nItem;) {
            if (ListIsEmptyItem(list, i)) {
                ++i;
                continue;
            }
            const char *sz = ListItem(list, i);
            bool hit = false;
            for (int j = 0; j < other->nItem; ++j) {
                if (ListIsEmptyItem(other, j) || std::strcmp(sz, ListItem(other, j)) != 0)
                    continue;
                // The scan goes on after a hit, so a new list gets one copy per match: "a" against
                // {a, a} gives {a, a}. In place, the item simply stays once.
                hit = true;
                if (!InPlace() && !PushResult(ListItem(other, j)))
                    return false;
            }
            if (InPlace() && !hit) {
                if (!VLIBCSzListRemove(list, i))
                    return false;
                // i stays, since the next item has moved into this position.
                continue;
            }
            ++i;
        }
        return true;
    }

    /* Other sorted, list unsorted: other's binary search decides. */
    bool OtherSorted()
    {
        for (int i = 0; i < list->nItem;) {
            if (ListIsEmptyItem(list, i)) {
                ++i;
                continue;
            }
            const char *sz = ListItem(list, i);
            bool hit = OtherFind(other, sz) >= 0;
            if (InPlace() && !hit) {
                if (!VLIBCSzListRemove(list, i))
                    return false;
                continue;
            }
            // The spelling pushed is that of list, while the other two walks push that of other.
            if (!InPlace() && hit && !PushResult(sz))
                return false;
            ++i;
        }
        return true;
    }

    /* Both sorted alike: merge walk. */
    bool BothSorted()
    {
        // Matches are used up in pairs: {a, a, b} with {a, b} gives {a, b}, because the second "a"
        // meets "b" and drops out.
        bool caseless = list->sortFlags == VLIB_SZLIST_SORT_CASE;
        int i = 0, j = 0;
        while (i < list->nItem) {
            if (j >= other->nItem) {
                if (!InPlace())
                    break;
                // Other is used up, so nothing from i on can match; removing from the end avoids
                // shifting items.
                while (list->nItem > i) {
                    if (!VLIBCSzListRemove(list, list->nItem - 1))
                        return false;
                }
                break;
            }
            int c = ListCompare(ListItem(list, i), ListItem(other, j), caseless);
            // -2 is a failed comparison and must be caught before the test for less-than.
            if (c == -2)
                return false;
            if (c < 0) {
                if (InPlace()) {
                    if (!VLIBCSzListRemove(list, i))
                        return false;
                } else {
                    ++i;
                }
            } else if (c == 0) {
                if (!InPlace() && !PushResult(ListItem(other, j)))
                    return false;
                ++i;
                ++j;
            } else {
                ++j;
            }
        }
        // Matches were appended in walking order, so the new list is sorted as list is.
        if (!InPlace())
            result->sortFlags = list->sortFlags;
        return true;
    }
};

}  // namespace

// Returns the new list, owned by the caller, or pList itself. After a failure in place, pList may
// already have lost items.
PVLIB_SZLIST VLIBCSzListAnd(PVLIB_SZLIST pList, const VLIB_SZLIST *pOther, int flags)
{
    if (!SetOpArgsOk(pList, pOther)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    bool newList = (flags & VLIB_SZLIST_SET_NEW) != 0;
    // A list intersected with itself in place would change under its own walk, so other becomes a
    // copy; if both pointers are still equal afterwards, the copy failed.
    ListHolder otherCopy = newList ? nullptr : CopyIfSame(pList, &pOther);
    if (!newList && pOther == pList) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    ListHolder result;
    if (newList) {
        result.reset(VLIBCSzListAlloc(ListUsed(pList)));
        if (!result)
            return nullptr;
    } else {
        ListCompact(pList);
    }
    AndRun run{pList, pOther, result.get()};
    bool ok;
    if (!ListIsSorted(pOther->sortFlags))
        ok = run.OtherUnsorted();
    else if (!ListIsSorted(pList->sortFlags))
        ok = run.OtherSorted();
    else
        ok = run.BothSorted();
    // The run's pointer is the current one after pushes, so the holder lets go of its own before
    // it could free a moved list.
    if (newList)
        (void)result.release();
    if (!ok) {
        if (newList)
            VLIBCSzListFree(run.result);
        return nullptr;
    }
    return newList ? run.result : pList;
}
