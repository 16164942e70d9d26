/*
 * Exercises the string list, a single block with a header, an item array growing up and a string
 * area growing down towards it. Most tests build a list, change it and compare its texts, its
 * free-byte count and the layout sum, so the expected numbers follow from the cost of an item: 4
 * bytes of slot plus the text and its NUL. Calls that may grow the list take the address of the
 * caller's pointer, because growth can move the block. The sort label on a list decides where
 * pushes land and which searches are accepted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "strings_list_helpers.hpp"
#include "vlib/error.h"
#include "vlib/szlist.h"

using velmtest::ExpectLayoutHolds;
using velmtest::Items;
using velmtest::MakeList;
using Strs = std::vector<std::string>;

// Requests below 512, negative ones included, give 512 bytes; larger ones are taken as asked. The
// 24-byte header comes out of the total, so 4096 leaves 4072 free.
TEST(StringList, AllocKeepsTheMinimumSizeAndResetEmptiesInPlace)
{
    struct Case { int asked, total; } cases[] = {{0, 512}, {-5, 512}, {511, 512}, {4096, 4096}};
    for (const auto &c : cases) {
        PVLIB_SZLIST p = VLIBCSzListAlloc(c.asked);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->cbTotal, c.total);
        EXPECT_EQ(p->cbFree, c.total - 24);
        EXPECT_EQ(p->nItem, 0);
        ExpectLayoutHolds(p);
        VLIBCSzListFree(p);
    }
    PVLIB_SZLIST p = MakeList({"b", "a"}, VLIB_SZLIST_SORT_BYTE);
    VLIBCSzListReset(p);
    EXPECT_EQ(p->nItem, 0);
    // 512 - 24: the whole gap is back, while the sort label checked next survives the reset.
    EXPECT_EQ(p->cbFree, 488);
    EXPECT_EQ(p->sortFlags, VLIB_SZLIST_SORT_BYTE);
    ExpectLayoutHolds(p);
    VLIBCSzListFree(p);
    // Both calls must accept null.
    VLIBCSzListFree(nullptr);
    VLIBCSzListReset(nullptr);
}

TEST(StringList, GrowsByDoublingExactlyWhenTheGapIsShortAndDropsDeadBytes)
{
    PVLIB_SZLIST p = VLIBCSzListAlloc(0);
    // Each 7-byte string costs 8 bytes of text and 4 of item: 40 of them leave 8 bytes.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(VLIBCSzListPush(&p, ("item" + std::to_string(100 + i)).c_str()), i);
    // 40 items at 12 bytes use 480 of the 488, and no growth has happened yet.
    ASSERT_EQ(p->cbTotal, 512);
    ASSERT_EQ(p->cbFree, 8);
    ASSERT_STREQ(VLIBCSzListRemove(p, 0), "item100");  // 8 dead bytes, slot back to the gap
    EXPECT_EQ(p->cbFree, 12);
    // 39 items are left after the removal, so the new one gets index 39. A gap that fits exactly
    // must not cause growth.
    ASSERT_EQ(VLIBCSzListPush(&p, "1234567"), 39);  // needs exactly the 12 left
    EXPECT_EQ(p->cbTotal, 512);
    EXPECT_EQ(p->cbFree, 0);
    ExpectLayoutHolds(p);

    ASSERT_EQ(VLIBCSzListPush(&p, ""), 40);  // 5 bytes more than the gap
    // Growth doubles the block and copies only live strings, which is how the removed text's 8
    // bytes are recovered: 1024 - 24 - 164 - 321 leaves 515 free.
    EXPECT_EQ(p->cbTotal, 1024);
    // 41 items and their live strings (40 × 8 + 1); the dead "item100" is gone.
    EXPECT_EQ(p->cbFree, 1024 - 24 - 41 * 4 - (40 * 8 + 1));
    ExpectLayoutHolds(p);
    Strs items = Items(p);
    EXPECT_EQ(items.front(), "item101");
    EXPECT_EQ(items[38], "item139");
    EXPECT_EQ(items[39], "1234567");
    EXPECT_EQ(items[40], "");
    EXPECT_EQ(VLIBCSzListFind(p, ""), 40) << "a pushed empty text is a real item";

    // A push costs 27 + 4 bytes, so the block doubles twice on the way, through 2048. Ending at
    // exactly 4096 shows that no step was larger than a doubling.
    while (p->cbTotal < 4096)
        ASSERT_GE(VLIBCSzListPush(&p, "abcdefghijklmnopqrstuvwxyz"), 0);
    EXPECT_EQ(p->cbTotal, 4096);
    EXPECT_EQ(VLIBCSzListGet(p, 0), std::string("item101"));
    ExpectLayoutHolds(p);
    VLIBCSzListFree(p);
}

TEST(StringList, InsertPastTheEndPadsWithEmptyItems)
{
    PVLIB_SZLIST p = VLIBCSzListAlloc(0);
    // Index 3 of an empty list makes items 0 to 2 as padding.
    ASSERT_EQ(VLIBCSzListInsert(&p, 3, "x"), 3);
    EXPECT_EQ(Items(p), (Strs{"", "", "", "x"}));
    // The text takes 2 bytes and the four slots 16, so 470 are left. Padding costs no text because
    // it points at the block's last byte.
    EXPECT_EQ(p->cbFree, 488 - (2 + 4 + 3 * 4));
    // Padding is no real item, so neither search reports it.
    EXPECT_EQ(VLIBCSzListFind(p, ""), -1);
    EXPECT_EQ(VLIBCSzListCaseFind(p, ""), -1);
    ASSERT_EQ(VLIBCSzListUnshift(&p, "first"), 0);
    ASSERT_EQ(VLIBCSzListInsert(&p, 2, "mid"), 2);
    EXPECT_EQ(Items(p), (Strs{"first", "", "mid", "", "", "x"}));
    ExpectLayoutHolds(p);
    // The three padding items are dropped here, taking the list from six items to three.
    VLIBCSzListSort(p, VLIB_SZLIST_SORT_BYTE);  // sorting compacts
    EXPECT_EQ(Items(p), (Strs{"first", "mid", "x"}));
    ExpectLayoutHolds(p);

    VLIBCErrSet(0);
    // A negative index, a null text and a null list pointer are all refused with -1.
    EXPECT_EQ(VLIBCSzListInsert(&p, -1, "y"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCSzListInsert(&p, 0, nullptr), -1);
    EXPECT_EQ(VLIBCSzListPush(nullptr, "y"), -1);
    VLIBCSzListFree(p);
}

// Padding is told apart from a pushed empty text by its offset, so the pushed one needs a byte of
// its own that isn't the block's last.
TEST(StringList, AnEmptyTextPushedFirstStaysARealItem)
{
    PVLIB_SZLIST p = VLIBCSzListAlloc(0);
    ASSERT_EQ(VLIBCSzListPush(&p, ""), 0);
    // 4 bytes of slot and 2 of text. The item's NUL lands at offset 510, while 511 stays reserved
    // for padding.
    EXPECT_EQ(p->cbFree, 488 - 6) << "one byte more: the last byte stays the empty item's";
    ExpectLayoutHolds(p);
    EXPECT_EQ(VLIBCSzListFind(p, ""), 0);
    VLIBCSzListSort(p, VLIB_SZLIST_SORT_BYTE);  // compaction keeps it
    EXPECT_EQ(Items(p), (Strs{""}));
    // Stops at the first growth, when the strings are copied to a new block and the empty item
    // must not turn into padding.
    while (p->cbTotal == 512)
        ASSERT_GE(VLIBCSzListPush(&p, "grow-the-list"), 0);
    EXPECT_EQ(VLIBCSzListFind(p, ""), 0) << "and growth keeps it";
    ExpectLayoutHolds(p);
    VLIBCSzListFree(p);
}

// Byte order compares UTF-8 bytes, so "Zebra" comes before "apple", and Ö (C3 96) before é (C3
// A9). The collation order ignores case and puts accented letters beside their base letters.
TEST(StringList, SortedInsertPlacesEachStringInEitherOrder)
{
    struct Case { int flags; Strs pushed, expect; } cases[] = {
        {VLIB_SZLIST_SORT_BYTE, {"b", "a", "b"}, {"a", "b", "b"}},
        {VLIB_SZLIST_SORT_BYTE, {"éclair", "bar", "Zebra", "Ökonom", "apple"},
         {"Zebra", "apple", "bar", "Ökonom", "éclair"}},
        {VLIB_SZLIST_SORT_CASE, {"éclair", "bar", "Zebra", "Ökonom", "apple"},
         {"apple", "bar", "éclair", "Ökonom", "Zebra"}},
        {VLIB_SZLIST_SORT_CASE, {"b", "B", "a"}, {"a", "B", "b"}},  // equal: before
    };
    for (const auto &c : cases) {
        PVLIB_SZLIST p = VLIBCSzListAlloc(0);
        // Sorting the empty list just sets its label; from then on a push inserts at the sorted
        // place instead of appending.
        VLIBCSzListSort(p, c.flags);
        for (const auto &s : c.pushed)
            ASSERT_GE(VLIBCSzListPush(&p, s.c_str()), 0);
        EXPECT_EQ(Items(p), c.expect) << "flags " << c.flags;
        VLIBCSzListFree(p);
    }
}

TEST(StringList, CaseFindUsesCollationOrderWithNonAsciiText)
{
    // "STRASSE" has to match "straße", so the comparison can't be a byte-by-byte change of case.
    const Strs names = {"straße", "Éclair", "zoo", "Ökonom", "apple", "日本"};
    PVLIB_SZLIST sorted = MakeList(names, VLIB_SZLIST_SORT_CASE);
    PVLIB_SZLIST plain = MakeList(names);
    // An empty match marks a key that must not be found.
    struct Case { const char *key; std::string match; } cases[] = {
        {"STRASSE", "straße"}, {"éclair", "Éclair"}, {"ökonom", "Ökonom"},
        {"APPLE", "apple"},    {"日本", "日本"},      {"missing", ""},
    };
    for (const auto &c : cases) {
        // The same answers are expected from a collation-sorted list and from an unsorted one,
        // although the indexes differ.
        for (PVLIB_SZLIST p : {sorted, plain}) {
            int idx = VLIBCSzListCaseFind(p, c.key);
            if (c.match.empty())
                EXPECT_EQ(idx, -1) << c.key;
            else
                EXPECT_EQ(idx >= 0 ? VLIBCSzListGet(p, idx) : "", c.match) << c.key;
        }
    }
    EXPECT_EQ(VLIBCSzListFind(plain, "STRASSE"), -1);
    EXPECT_EQ(VLIBCSzListFind(plain, "straße"), 0);

    // The exact search refuses a collation-sorted list, and the case-blind search further down
    // refuses a byte-sorted one. Both return -1, as a miss does, so the error code is what tells a
    // refusal from a miss.
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCSzListFind(sorted, "zoo"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    PVLIB_SZLIST bytes = MakeList(names, VLIB_SZLIST_SORT_BYTE);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCSzListCaseFind(bytes, "zoo"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // Cleared again because the refused search above has just set it.
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCSzListFind(bytes, "nothere"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0) << "a miss is not an error";
    for (auto *p : {sorted, plain, bytes})
        VLIBCSzListFree(p);
}

TEST(StringList, SortReordersWhenTheListIsLabelledWithAnotherOrder)
{
    PVLIB_SZLIST p = MakeList({"apple", "Zebra", "Bar"}, VLIB_SZLIST_SORT_BYTE);
    EXPECT_EQ(Items(p), (Strs{"Bar", "Zebra", "apple"}));
    // The list carries the byte label, so it must be put in a new order and not merely relabelled.
    VLIBCSzListSort(p, VLIB_SZLIST_SORT_CASE);
    EXPECT_EQ(Items(p), (Strs{"apple", "Bar", "Zebra"}));
    EXPECT_EQ(p->sortFlags, VLIB_SZLIST_SORT_CASE);
    EXPECT_EQ(VLIBCSzListCaseFind(p, "ZEBRA"), 2);
    VLIBCSzListSort(p, VLIB_SZLIST_SORT_NONE);  // only the label changes
    EXPECT_EQ(Items(p), (Strs{"apple", "Bar", "Zebra"}));
    EXPECT_EQ(p->sortFlags, 0);
    // The label is now "none" while the items still stand in collation order, so this sort has to
    // move them: "apple" goes from first to last.
    VLIBCSzListSort(p, VLIB_SZLIST_SORT_BYTE);
    EXPECT_EQ(Items(p), (Strs{"Bar", "Zebra", "apple"}));
    EXPECT_EQ(VLIBCSzListFind(p, "apple"), 2);
    VLIBCSzListFree(p);
}

TEST(StringList, RemoveShiftPopAndGetRefuseBadIndexes)
{
    // Shift and pop leave "b" and "c", so removing index 1 yields "c". The returned texts are
    // compared at once, before another push could reuse or move the block.
    PVLIB_SZLIST p = MakeList({"a", "b", "c", "d"});
    EXPECT_STREQ(VLIBCSzListShift(p), "a");
    EXPECT_STREQ(VLIBCSzListPop(p), "d");
    EXPECT_STREQ(VLIBCSzListRemove(p, 1), "c");
    EXPECT_EQ(Items(p), (Strs{"b"}));
    ExpectLayoutHolds(p);
    VLIBCErrSet(0);
    // One item is left, so index 1 is the first one past the end.
    EXPECT_EQ(VLIBCSzListGet(p, 1), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_STREQ(VLIBCSzListPop(p), "b");
    VLIBCErrSet(0);
    // Index 0 is out of range as well once the list is empty.
    EXPECT_EQ(VLIBCSzListRemove(p, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCSzListShift(p), nullptr);
    EXPECT_EQ(VLIBCSzListPop(nullptr), nullptr);
    VLIBCSzListFree(p);
}

TEST(StringList, SetReplacesInPlaceOrGrowsBeforeCopying)
{
    PVLIB_SZLIST p = MakeList({"alpha", "beta"});
    int before = p->cbFree;
    // "al" fits where "alpha" stood, so the gap is untouched.
    ASSERT_EQ(VLIBCSzListSet(&p, 0, "al"), 0);
    EXPECT_EQ(p->cbFree, before);
    // "gamma-ray" is longer than "beta" and needs 10 new bytes of text. The slot is reused, so no
    // 4 bytes are added for it.
    ASSERT_EQ(VLIBCSzListSet(&p, 1, "gamma-ray"), 1);
    EXPECT_EQ(p->cbFree, before - 10);
    EXPECT_EQ(Items(p), (Strs{"al", "gamma-ray"}));

    // Fill the gap, then replace with a text longer than what is left.
    while (p->cbFree >= 12)
        ASSERT_GE(VLIBCSzListPush(&p, "filler7"), 0);
    // A filler costs 12 bytes, so the loop ended with fewer than 12 free and without growth.
    ASSERT_EQ(p->cbTotal, 512);
    std::string longText(300, 'L');
    // The 301 bytes can't fit in what is left, so the block doubles to 1024 first.
    ASSERT_EQ(VLIBCSzListSet(&p, 0, longText.c_str()), 0);
    EXPECT_EQ(p->cbTotal, 1024);
    EXPECT_EQ(VLIBCSzListGet(p, 0), longText);
    EXPECT_STREQ(VLIBCSzListGet(p, 1), "gamma-ray");
    ExpectLayoutHolds(p);
    // A replacement taken from the list itself survives the growth it causes.
    while (p->cbFree > 300)
        ASSERT_GE(VLIBCSzListPush(&p, "filler7"), 0);
    // The source points into the list's own block. At most 300 bytes are free and 301 are needed,
    // so the block is replaced while the text is still to be copied.
    ASSERT_EQ(VLIBCSzListSet(&p, 1, VLIBCSzListGet(p, 0)), 1);
    EXPECT_EQ(VLIBCSzListGet(p, 1), longText);

    VLIBCErrSet(0);
    // An index equal to nItem is refused; set doesn't append.
    EXPECT_EQ(VLIBCSzListSet(&p, p->nItem, "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    VLIBCSzListFree(p);

    // On a sorted list the replacement moves to its sorted place and the return value is the new
    // index. "echo" in place of "bravo" lands after "delta", at 1; "alpha" in place of "foxtrot"
    // goes from 2 to 0.
    struct Case { int flags; } sortedCases[] = {{VLIB_SZLIST_SORT_BYTE}, {VLIB_SZLIST_SORT_CASE}};
    for (const auto &c : sortedCases) {
        PVLIB_SZLIST s = MakeList({"bravo", "delta", "foxtrot"}, c.flags);
        EXPECT_EQ(VLIBCSzListSet(&s, 0, "echo"), 1);
        EXPECT_EQ(Items(s), (Strs{"delta", "echo", "foxtrot"}));
        EXPECT_EQ(VLIBCSzListSet(&s, 2, "alpha"), 0);
        EXPECT_EQ(Items(s), (Strs{"alpha", "delta", "echo"}));
        VLIBCSzListFree(s);
    }
}

TEST(StringList, PushOfItsOwnItemSurvivesGrowth)
{
    PVLIB_SZLIST p = MakeList({std::string(100, 'q')});
    // An item takes 101 + 4 bytes, so four fit in the 488 and the fifth push grows the block its
    // own source text lies in.
    while (p->cbTotal == 512)
        ASSERT_GE(VLIBCSzListPush(&p, VLIBCSzListGet(p, 0)), 0);
    for (const auto &s : Items(p))
        EXPECT_EQ(s, std::string(100, 'q'));
    VLIBCSzListFree(p);
}

TEST(StringList, JoinWritesItemsWithSeparatorsAndGrowsTheBuffer)
{
    velmtest::LogCapture log;
    PVLIB_SZLIST p = MakeList({"a", "b", "c"});
    // Deliberately too small, so join has to enlarge the malloc'd buffer and update both the
    // pointer and the size.
    int cb = 2;
    char *buf = static_cast<char *>(std::malloc(cb));
    // The result is the size reckoned with a separator for every item, the last included, plus the
    // NUL: 3 + 3 + 1. The text itself has 5 characters.
    EXPECT_EQ(VLIBCSzListJoin(p, ",", &buf, &cb), 7);
    EXPECT_STREQ(buf, "a,b,c");
    EXPECT_EQ(cb, 7);
    ASSERT_EQ(VLIBCSzListInsert(&p, 4, "e"), 4);  // one empty item at 3
    // 1 for the NUL, five separators of 3 bytes and four letters give 20. The empty item shows as
    // two separators in a row.
    EXPECT_EQ(VLIBCSzListJoin(p, " - ", &buf, &cb), 1 + 5 * 3 + 4);
    EXPECT_STREQ(buf, "a - b - c -  - e");

    PVLIB_SZLIST empty = VLIBCSzListAlloc(0);
    std::strcpy(buf, "kept");
    // An empty list returns 0 and leaves the buffer as it was, without even ending it at the
    // start.
    EXPECT_EQ(VLIBCSzListJoin(empty, ",", &buf, &cb), 0);
    EXPECT_STREQ(buf, "kept");
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCSzListJoin(p, nullptr, &buf, &cb), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_TRUE(log.Contains("Parameter error"));
    std::free(buf);
    VLIBCSzListFree(p);
    VLIBCSzListFree(empty);
}

// One row of the table below: two lists with their sort labels, the operation and its mode, and
// the items and label the result must have.
struct SetOpCase {
    const char *name;
    bool isUnion;
    int mode;
    Strs list;
    int listFlags;
    Strs other;
    int otherFlags;
    Strs expect;
    int expectFlags;
};

// GoogleTest finds this by overload and prints the row's name instead of its raw bytes.
void PrintTo(const SetOpCase &c, std::ostream *os) { *os << c.name; }

class StringListSetOps : public testing::TestWithParam<SetOpCase> {};

TEST_P(StringListSetOps, GivesTheDocumentedItemsAndOrder)
{
    const SetOpCase &c = GetParam();
    PVLIB_SZLIST list = MakeList(c.list, c.listFlags);
    PVLIB_SZLIST other = MakeList(c.other, c.otherFlags);
    // Union takes the address of the list because it may have to grow it; an in-place intersection
    // just removes items.
    PVLIB_SZLIST r = c.isUnion ? VLIBCSzListOr(&list, other, c.mode)
                               : VLIBCSzListAnd(list, other, c.mode);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Items(r), c.expect);
    EXPECT_EQ(r->sortFlags, c.expectFlags);
    // A new result is a separate list to be freed here. In place, the result is the list itself,
    // and freeing both would free it twice.
    if (c.mode == VLIB_SZLIST_SET_NEW) {
        EXPECT_NE(r, list);
        EXPECT_EQ(Items(list).size(), c.list.size()) << "the list itself stays";
        VLIBCSzListFree(r);
    } else {
        EXPECT_EQ(r, list);
    }
    VLIBCSzListFree(list);
    VLIBCSzListFree(other);
}

// Short names to keep the table rows readable.
constexpr int kIn = VLIB_SZLIST_SET_INPLACE, kNew = VLIB_SZLIST_SET_NEW;
constexpr int kB = VLIB_SZLIST_SORT_BYTE, kC = VLIB_SZLIST_SORT_CASE;

// The mode affects more than where the result goes. {"a","b"} or {"b","d","d"} adds "d" once in
// place but twice in a new list. With a sorted other, the in-place union of {"c","a","x"} and
// {"a","b"} drops the shared "a" and appends the other list, giving c x a b; the new list starts
// with the other, giving a b c x. When collation makes texts equal, in-place intersection keeps
// the list's own "Bar" and a new one takes "BAR".
INSTANTIATE_TEST_SUITE_P(
    Cases, StringListSetOps,
    testing::Values(
        SetOpCase{"AndPlainInPlace", false, kIn, {"a", "b", "c"}, 0, {"c", "a"}, 0, {"a", "c"}, 0},
        SetOpCase{"AndPlainNew", false, kNew, {"a", "b", "c"}, 0, {"c", "a", "a"}, 0,
                  {"a", "a", "c"}, 0},
        SetOpCase{"AndOtherSortedInPlace", false, kIn, {"d", "b", "a"}, 0, {"a", "b", "c"}, kB,
                  {"b", "a"}, 0},
        SetOpCase{"AndOtherSortedNew", false, kNew, {"d", "b", "a"}, 0, {"a", "b", "c"}, kB,
                  {"b", "a"}, 0},
        SetOpCase{"AndBothSortedInPlace", false, kIn, {"a", "b", "d", "e"}, kB,
                  {"b", "c", "e", "f"}, kB, {"b", "e"}, kB},
        SetOpCase{"AndBothSortedNew", false, kNew, {"a", "b", "d", "e"}, kB, {"b", "c", "e", "f"},
                  kB, {"b", "e"}, kB},
        SetOpCase{"AndCollationInPlaceKeepsOwnText", false, kIn, {"apple", "Bar", "cat"}, kC,
                  {"BAR", "dog"}, kC, {"Bar"}, kC},
        SetOpCase{"AndCollationNewTakesOthersText", false, kNew, {"apple", "Bar", "cat"}, kC,
                  {"BAR", "dog"}, kC, {"BAR"}, kC},
        SetOpCase{"OrPlainInPlace", true, kIn, {"a", "b"}, 0, {"b", "d", "d"}, 0, {"a", "b", "d"},
                  0},
        SetOpCase{"OrPlainNew", true, kNew, {"a", "b"}, 0, {"b", "d", "d"}, 0,
                  {"a", "b", "d", "d"}, 0},
        SetOpCase{"OrOtherSortedInPlace", true, kIn, {"c", "a", "x"}, 0, {"a", "b"}, kB,
                  {"c", "x", "a", "b"}, 0},
        SetOpCase{"OrOtherSortedNew", true, kNew, {"c", "a", "x"}, 0, {"a", "b"}, kB,
                  {"a", "b", "c", "x"}, 0},
        SetOpCase{"OrListSortedInPlace", true, kIn, {"a", "c"}, kB, {"d", "b", "a"}, 0,
                  {"a", "b", "c", "d"}, kB},
        SetOpCase{"OrListSortedNew", true, kNew, {"a", "c"}, kB, {"d", "b", "a"}, 0,
                  {"a", "c", "d", "b"}, 0},
        SetOpCase{"OrBothSortedInPlace", true, kIn, {"a", "c"}, kB, {"b", "c", "d"}, kB,
                  {"a", "b", "c", "d"}, kB},
        SetOpCase{"OrBothSortedNew", true, kNew, {"a", "c"}, kB, {"b", "c", "d"}, kB,
                  {"a", "b", "c", "d"}, kB},
        SetOpCase{"OrCollationBothSorted", true, kIn, {"apple", "Bar"}, kC, {"BAR", "cat"}, kC,
                  {"apple", "Bar", "cat"}, kC}),
    [](const testing::TestParamInfo<SetOpCase> &info) { return std::string(info.param.name); });

// Both lists hold the same single item, so it is the differing labels that cause the refusal. The
// lists still belong to the caller afterwards.
TEST(StringList, SetOpsRefuseListsSortedInDifferentOrders)
{
    PVLIB_SZLIST a = MakeList({"a"}, VLIB_SZLIST_SORT_BYTE);
    PVLIB_SZLIST b = MakeList({"a"}, VLIB_SZLIST_SORT_CASE);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCSzListAnd(a, b, kNew), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCSzListOr(&a, b, kIn), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCSzListAnd(nullptr, b, kIn), nullptr);
    VLIBCSzListFree(a);
    VLIBCSzListFree(b);
}

TEST(StringList, InPlaceUnionThatGrowsKeepsTheCallersPointerCurrent)
{
    PVLIB_SZLIST list = MakeList({"own"});
    Strs many;
    // These texts need about 1250 bytes with their slots, more than a 512-byte list can take.
    for (int i = 0; i < 60; ++i)
        many.push_back("member-number-" + std::to_string(i));
    // Given 8192 bytes at the start, so that the growth under test is the union's.
    PVLIB_SZLIST other = MakeList(many, 0, 8192);
    PVLIB_SZLIST r = VLIBCSzListOr(&list, other, kIn);
    // The union writes the moved block's address back through &list, so the returned pointer and
    // the caller's must agree.
    ASSERT_EQ(r, list);
    EXPECT_GT(list->cbTotal, 512);
    EXPECT_EQ(list->nItem, 61);
    EXPECT_STREQ(VLIBCSzListGet(list, 60), "member-number-59");
    // The union of a list with itself leaves it as it was.
    ASSERT_EQ(VLIBCSzListOr(&list, list, kIn), list);
    EXPECT_EQ(list->nItem, 61);
    VLIBCSzListFree(list);
    VLIBCSzListFree(other);
}

TEST(StringList, PackedFormIsAPlainCopyThatUnpacksToTheSameList)
{
    PVLIB_SZLIST p = MakeList({"zeta", "alpha", "mu"}, VLIB_SZLIST_SORT_BYTE);
    // Sorted, the list is alpha, mu, zeta; this takes out "mu" and leaves its text in the block.
    VLIBCSzListRemove(p, 1);  // dead bytes travel along
    ASSERT_GE(VLIBCSzListPush(&p, "omega"), 0);
    void *blob = VLIBCListDBPack(p, p->cbTotal);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(std::memcmp(blob, p, p->cbTotal), 0);
    PVLIB_SZLIST q = VLIBCListDBUnpack(blob, p->cbTotal);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Items(q), Items(p));
    EXPECT_EQ(q->sortFlags, VLIB_SZLIST_SORT_BYTE);
    EXPECT_EQ(q->cbFree, p->cbFree);
    EXPECT_EQ(q->cbTotal, p->cbTotal);
    EXPECT_EQ(VLIBCSzListFind(q, "omega"), 1);
    // "beta" must land between "alpha" and "omega", which shows that the unpacked list still sorts
    // its pushes.
    ASSERT_GE(VLIBCSzListPush(&q, "beta"), 0);
    EXPECT_EQ(Items(q), (Strs{"alpha", "beta", "omega", "zeta"}));

    // Forms that would lead reads outside the block are refused.
    struct Case { const char *what; void (*spoil)(VLIB_SZLIST *); } cases[] = {
        {"item offset", [](VLIB_SZLIST *b) { b->offItem[0] = b->cbTotal + 40; }},
        {"size", [](VLIB_SZLIST *b) { b->cbTotal *= 2; }},
        {"free count", [](VLIB_SZLIST *b) { b->cbFree += 4; }},
        {"last byte", [](VLIB_SZLIST *b) { reinterpret_cast<char *>(b)[b->cbTotal - 1] = 'x'; }},
    };
    for (const auto &c : cases) {
        // A fresh copy per row, so the good blob is kept and one fault is tried at a time. The
        // size passed in stays the real one, so the doubled cbTotal contradicts it.
        std::vector<char> copy(static_cast<const char *>(blob),
                               static_cast<const char *>(blob) + p->cbTotal);
        c.spoil(reinterpret_cast<VLIB_SZLIST *>(copy.data()));
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCListDBUnpack(copy.data(), p->cbTotal), nullptr) << c.what;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << c.what;
    }
    // The size must agree with the list's own total; one byte less is refused.
    EXPECT_EQ(VLIBCListDBPack(p, p->cbTotal - 1), nullptr);
    EXPECT_EQ(VLIBCListDBPack(nullptr, 512), nullptr);
    EXPECT_EQ(VLIBCListDBUnpack(nullptr, 512), nullptr);
    std::free(blob);
    VLIBCSzListFree(p);
    VLIBCSzListFree(q);
}
