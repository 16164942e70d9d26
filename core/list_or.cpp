// Union of two lists without duplicates, in place or into a new list.
#include "szlist_setop.hpp"
#include "vlib/error.h"

using namespace vlib::detail;

namespace {

// State of one union. The caller picks one of four methods by which of the two lists is sorted;
// each returns false as soon as a push, removal or comparison fails.
struct OrRun {
    PVLIB_SZLIST *ppList;       // in place: the caller's address, kept current
    const VLIB_SZLIST *other;
    VLIB_SZLIST *result;        // new-list mode only, else null
    // Pushes made in place raise nItem, so loops over the list's original items stop at this fixed
    // count.
    int n0;                     // items the list held at the start

    bool InPlace() const { return result == nullptr; }
    VLIB_SZLIST *List() const { return *ppList; }
    // Pushing goes through an address because growth may move the block and must update the
    // pointer. For the same reason List() is read afresh each time rather than kept in a local.
    PVLIB_SZLIST *Target() { return InPlace() ? ppList : &result; }
    bool Push(const char *sz) { return VLIBCSzListPush(Target(), sz) >= 0; }
    /* Pushes an item of the list itself onto the new result (the list does not move). */
    bool PushOwn(int i) { return Push(ListItem(List(), i)); }

    // Keeps the list's items in their order and appends the items of other that a byte comparison
    // does not find. Quadratic, as neither side has an order to search by. Empty items of other
    // are skipped.
    bool BothUnsorted()
    {
        if (!InPlace()) {
            for (int i = 0; i < n0; ++i) {
                if (!ListIsEmptyItem(List(), i) && !Push(ListItem(List(), i)))
                    return false;
            }
        }
        for (int j = 0; j < other->nItem; ++j) {
            if (ListIsEmptyItem(other, j))
                continue;
            const char *sz = ListItem(other, j);
            int nScan = InPlace() ? List()->nItem : n0;
            bool seen = false;
            for (int i = 0; i < nScan && !seen; ++i)
                seen = !ListIsEmptyItem(List(), i) && std::strcmp(ListItem(List(), i), sz) == 0;
            if (!seen && !Push(sz))
                return false;
        }
        return true;
    }

    /* List unsorted, other sorted: all of other first, then the list's items it lacks. */
    bool OtherSorted()
    {
        // In place the list is unsorted, so these pushes land behind its n0 original items and
        // leave their indexes unchanged.
        for (int j = 0; j < other->nItem; ++j) {
            if (!ListIsEmptyItem(other, j) && !Push(ListItem(other, j)))
                return false;
        }
        // k counts the original items examined, while i is the current position, which stays put
        // after a removal because the next item slides into it. In place, list b, x with other a,
        // b becomes b, x, a, b after the pushes; b is then removed at 0, x is kept, and the result
        // is x, a, b.
        for (int k = 0, i = 0; k < n0; ++k) {
            if (ListIsEmptyItem(List(), i)) {
                ++i;
                continue;
            }
            bool found = OtherFind(other, ListItem(List(), i)) >= 0;
            if (InPlace() && found) {
                if (!VLIBCSzListRemove(List(), i))
                    return false;
                continue;
            }
            if (!InPlace() && !found && !Push(ListItem(List(), i)))
                return false;
            ++i;
        }
        return true;
    }

    /* List sorted, other unsorted: add what a scan of the result does not find. */
    bool ListSorted(int listFlags)
    {
        // A push into a list labelled as sorted searches for a place by that label. Clearing the
        // label moves no item and makes the pushes below append.
        if (InPlace()) {
            VLIBCSzListSort(List(), VLIB_SZLIST_SORT_NONE);
        } else {
            for (int i = 0; i < n0; ++i) {
                if (!ListIsEmptyItem(List(), i) && !Push(ListItem(List(), i)))
                    return false;
            }
        }
        bool caseless = listFlags == VLIB_SZLIST_SORT_CASE;
        for (int j = 0; j < other->nItem; ++j) {
            if (ListIsEmptyItem(other, j))
                continue;
            const char *sz = ListItem(other, j);
            // The scan covers items pushed earlier in this loop too, so a text repeated in other
            // is added once.
            if (ListScan(*Target(), sz, caseless) < 0 && !Push(sz))
                return false;
        }
        // The label was cleared above, so this call really sorts the list instead of finding it
        // already in order.
        if (InPlace())
            VLIBCSzListSort(List(), listFlags);
        return true;
    }

    // Merges the two lists in one pass. In place only the items missing from the list are
    // appended, and the final sort puts them where they belong. List a, c with other b, c steps
    // over a, pushes b, then matches c on both sides, giving a, c, b and after the sort a, b, c.
    bool BothSorted(int listFlags)
    {
        if (InPlace())
            VLIBCSzListSort(List(), VLIB_SZLIST_SORT_NONE);
        bool caseless = listFlags == VLIB_SZLIST_SORT_CASE;
        int i = 0, j = 0;
        while (i < n0 || j < other->nItem) {
            if (i >= n0) {
                if (!Push(ListItem(other, j++)))
                    return false;
                continue;
            }
            if (j >= other->nItem) {
                // In place the item is already in the list, so it is only stepped over.
                if (!InPlace() && !PushOwn(i))
                    return false;
                ++i;
                continue;
            }
            int c = ListCompare(ListItem(List(), i), ListItem(other, j), caseless);
            // -2 reports a failed comparison, not an order, and must be tested before the sign is
            // used.
            if (c == -2)
                return false;
            if (c > 0) {
                if (!Push(ListItem(other, j++)))
                    return false;
                continue;
            }
            if (!InPlace() && !PushOwn(i))
                return false;
            // On a tie both sides advance, so the list's own spelling is kept and the other's is
            // dropped.
            ++i;
            if (c == 0)
                ++j;
        }
        VLIBCSzListSort(*Target(), listFlags);
        return true;
    }
};

}  // namespace

PVLIB_SZLIST VLIBCSzListOr(PVLIB_SZLIST *ppList, const VLIB_SZLIST *pOther, int flags)
{
    if (!ppList || !SetOpArgsOk(*ppList, pOther)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    bool newList = (flags & VLIB_SZLIST_SET_NEW) != 0;
    // In place, a list joined with itself would change while it is being read as other, so other
    // is then replaced by a copy.
    ListHolder otherCopy = newList ? nullptr : CopyIfSame(*ppList, &pOther);
    // The two still being the same list means that the copy could not be made.
    if (!newList && pOther == *ppList) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    VLIB_SZLIST *result = nullptr;
    if (newList) {
        result = VLIBCSzListAlloc(ListUsed(*ppList) + ListUsed(pOther));
        if (!result)
            return nullptr;
    } else {
        ListCompact(*ppList);
    }
    // Read before the run, because the in-place methods for a sorted list clear the label while
    // they work.
    int listFlags = (*ppList)->sortFlags;
    OrRun run{ppList, pOther, result, (*ppList)->nItem};
    bool ok;
    bool listSorted = ListIsSorted(listFlags), otherSorted = ListIsSorted(pOther->sortFlags);
    if (!listSorted && !otherSorted)
        ok = run.BothUnsorted();
    else if (!listSorted)
        ok = run.OtherSorted();
    else if (!otherSorted)
        ok = run.ListSorted(listFlags);
    else
        ok = run.BothSorted(listFlags);
    if (!ok) {
        // Freed through run, whose pointer follows the block when a push moves it; the local
        // result may be stale. In place it is null, and the caller's list keeps whatever was
        // changed before the failure.
        VLIBCSzListFree(run.result);
        return nullptr;
    }
    return newList ? run.result : *ppList;
}
