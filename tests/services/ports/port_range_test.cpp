/*
 * Tests the port range set, a sorted list of ranges that are merged as they are added. Small cases
 * pin the merging, the overlap of two sets and the import from text; a seeded random test compares
 * adding, overlapping and joining with bitmaps of the same ports. The Set helper creates and frees
 * the library's set, fills it, prints it as text and checks its order after the operations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <random>
#include <string>
#include <vector>

#include "velm/portconflict.h"
#include "vlib/error.h"

namespace {

struct Set {
    VLIB_PORT_RANGE *p = VLIBPortRangeCreate();
    ~Set() { VLIBPortRangeFree(p); }
    void Add(int begin, int end)
    {
        // The node is a local, so the set has to keep its own copy of it. A swapped pair such as
        // 30 and 25 also counts as a range.
        VELM_SERVICE_CONF_PORT n{};
        n.begin = begin;
        n.end = end;
        n.isRange = begin != end;
        ASSERT_EQ(VLIBPortRangeAdd(p, &n), 0);
    }
    std::string Text() const
    {
        std::string out;
        for (const VELM_SERVICE_CONF_PORT *n = p->pList; n; n = n->pNext)
            out += (out.empty() ? "" : ",") + std::to_string(n->begin) +
                   (n->isRange ? "-" + std::to_string(n->end) : "");
        return out;
    }
    /* The set's invariant: ascending, apart by more than one, isRange exactly for ranges. */
    void ExpectSound() const
    {
        int count = 0;
        const VELM_SERVICE_CONF_PORT *prev = nullptr;
        for (const VELM_SERVICE_CONF_PORT *n = p->pList; n; n = n->pNext, count++) {
            EXPECT_LE(n->begin, n->end);
            EXPECT_EQ(n->isRange, n->begin != n->end ? 1 : 0);
            if (prev) {
                // 5 and 6 touch and must have been merged; 5 and 7 may stand apart.
                EXPECT_GT(n->begin, prev->end + 1);
            }
            prev = n;
        }
        EXPECT_EQ(count, p->count);
    }
};

TEST(PortRange, AddMergesTouchingAndOverlappingRangesInAnyOrder)
{
    std::vector<std::pair<int, int>> parts = {{1, 5}, {10, 12}, {6, 9}};
    // next_permutation runs through all six orders only from the sorted one. Whichever range comes
    // last, 6-9 bridges 1-5 and 10-12.
    std::sort(parts.begin(), parts.end());
    do {
        Set s;
        for (auto [b, e] : parts)
            s.Add(b, e);
        EXPECT_EQ(s.Text(), "1-12");
        s.ExpectSound();
    } while (std::next_permutation(parts.begin(), parts.end()));

    Set s;
    s.Add(20, 20);
    s.Add(5, 5);
    s.Add(7, 8);
    s.Add(30, 25);
    EXPECT_EQ(s.Text(), "5,7-8,20,25-30");
    // 6 closes the gap between 5 and 7-8, so the pieces become 5-8.
    s.Add(6, 6);
    EXPECT_EQ(s.Text(), "5-8,20,25-30");
    s.Add(0, 100);
    EXPECT_EQ(s.Text(), "0-100");
    s.ExpectSound();

    VELM_SERVICE_CONF_PORT single{};
    single.begin = 443;
    // isRange is 0, so the 9 is ignored; the call writes the corrected end into the caller's node.
    single.end = 9;
    ASSERT_EQ(VLIBPortRangeAdd(s.p, &single), 0);
    EXPECT_EQ(single.end, 443) << "a single port gets end = begin";
    EXPECT_EQ(VLIBPortRangeAdd(nullptr, &single), -1);
    EXPECT_EQ(VLIBPortRangeAdd(s.p, nullptr), -1);
}

TEST(PortRange, SeededAddsAndOverlapsMatchABitmap)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 200; round++) {
        Set a, b, out;
        std::bitset<128> ma, mb;
        for (int i = 0; i < 6; i++) {
            int x = rng() % 128, y = rng() % 128;
            // About two of three pairs become single ports.
            if (rng() % 3)
                y = x;
            a.Add(x, y);
            for (int k = std::min(x, y); k <= std::max(x, y); k++)
                ma.set(k);
        }
        for (int i = 0; i < 6; i++) {
            int x = rng() % 128, y = rng() % 128;
            b.Add(std::min(x, y), std::max(x, y));
            for (int k = std::min(x, y); k <= std::max(x, y); k++)
                mb.set(k);
        }
        ASSERT_EQ(VLIBPortRangeOverlap(a.p, b.p, out.p), 0);
        std::bitset<128> got;
        for (const VELM_SERVICE_CONF_PORT *n = out.p->pList; n; n = n->pNext)
            for (int k = n->begin; k <= n->end; k++)
                got.set(k);
        EXPECT_EQ(got, ma & mb) << "round " << round;
        a.ExpectSound();
        b.ExpectSound();
        out.ExpectSound();
        // Comes last because the join changes its first set, which the overlap above still needed.
        ASSERT_EQ(VLIBPortRangeJoin(a.p, b.p), 0);
        std::bitset<128> joined;
        for (const VELM_SERVICE_CONF_PORT *n = a.p->pList; n; n = n->pNext)
            for (int k = n->begin; k <= n->end; k++)
                joined.set(k);
        EXPECT_EQ(joined, ma | mb);
        a.ExpectSound();
    }
}

TEST(PortRange, OverlapOfTheDocumentedSets)
{
    Set a, b, out;
    a.Add(1, 10);
    a.Add(20, 30);
    b.Add(5, 25);
    ASSERT_EQ(VLIBPortRangeOverlap(a.p, b.p, out.p), 0);
    EXPECT_EQ(out.Text(), "5-10,20-25");
    EXPECT_EQ(VLIBPortRangeOverlap(a.p, nullptr, out.p), -1);
    EXPECT_EQ(VLIBPortRangeJoin(nullptr, a.p), -1);
}

TEST(PortRange, ImportTakesPortsAndAscendingRangesOnly)
{
    Set s;
    // 20:10 is turned into 10-20, and 443 and 444 touch, so they become one range.
    ASSERT_EQ(VLIBPortRangeImport(s.p, " 80 ,20:10,443, 444"), 0);
    EXPECT_EQ(s.Text(), "10-20,80,443-444");
    s.ExpectSound();
    // One bad item fails the import: "80," ends in an empty item, and 70000 is above 65535.
    for (const char *bad : {"8a", "70000", "1:70000", "", "80,", ":5", "5:", "-3",
                            "99999999999999999999"}) {
        Set t;
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBPortRangeImport(t.p, bad), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << bad;
    }
    EXPECT_EQ(VLIBPortRangeImport(nullptr, "80"), -1);
    EXPECT_EQ(VLIBPortRangeImport(s.p, nullptr), -1);
    VLIBPortRangeFree(nullptr);
}

}  // namespace
