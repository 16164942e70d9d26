/*
 * Checks a block that holds one int error code per item plus a plugin flag. Init sizes the block
 * for a count, fills the codes and clears the flag, while Expand only resizes it. Both return the
 * block to go on with, so the tests store that result and fetch the code array again before
 * reading codes after a resize. Refused calls are told apart by the error code: 0x0D00 for a bad
 * argument, 0x0200 for a size that overflows.
 */
#include <gtest/gtest.h>

#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/mresult.h"

TEST(MResult, InitGrowsOnlyPastSixteenItemsAndResetsEverything)
{
    VLIB_MRESULT *p = VLIBCMResultAlloc();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->cbAlloc, 80);
    EXPECT_EQ(p->nItems, 0);
    EXPECT_EQ(VLIBCMResultCoreErrorsGet(p), nullptr);
    EXPECT_EQ(VLIBCMResultPluginSuccess(p), 1);

    p = VLIBCMResultInit(p, 16, 0x0D00);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->cbAlloc, 80);
    ASSERT_EQ(VLIBCMResultSetPluginError(p), 0);
    EXPECT_EQ(VLIBCMResultPluginSuccess(p), 0);

    p = VLIBCMResultInit(p, 17, 0x2000);
    ASSERT_NE(p, nullptr);
    // 4 * 17 + 16 is 84, cut down to a multiple of 8 gives 80, and 8 more gives 88. Sixteen items
    // still fitted the first 80 bytes.
    EXPECT_EQ(p->cbAlloc, 88);
    EXPECT_EQ(p->nItems, 17);
    EXPECT_EQ(VLIBCMResultPluginSuccess(p), 1) << "Init clears the plugin flag";
    int *codes = VLIBCMResultCoreErrorsGet(p);
    ASSERT_NE(codes, nullptr);
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(codes[i], 0x2000);

    p = VLIBCMResultInit(p, 3, 0);
    ASSERT_EQ(VLIBCMResultSetCoreError(p, 2, 0x0900), 0);
    codes = VLIBCMResultCoreErrorsGet(p);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[2], 0x0900);

    p = VLIBCMResultInit(p, 300, 7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->cbAlloc, (4 * 300 + 16) / 8 * 8 + 8);
    EXPECT_EQ(VLIBCMResultCoreErrorsGet(p)[299], 7);
    VLIBCMResultFree(p);
}

TEST(MResult, IndexAndNullChecks)
{
    velmtest::LogCapture log;
    VLIB_MRESULT *p = VLIBCMResultInit(VLIBCMResultAlloc(), 2, 0);
    ASSERT_NE(p, nullptr);
    // With two items the valid indexes are 0 and 1, so 2 is the first one past the end and -1 the
    // first one before the start.
    for (int idx : {2, -1}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCMResultSetCoreError(p, idx, 5), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
    EXPECT_TRUE(log.Contains("Invaild Argument (idx < pMResult->nItems)=[0]"));
    EXPECT_EQ(VLIBCMResultCoreErrorsGet(p)[1], 0);
    VLIBCMResultFree(p);

    /* Counts whose block size overflows are refused, not written past the block. */
    for (int n : {0x40000000, 0x7FFFFFFF}) {
        VLIBCErrSet(0);
        // 0x40000000 * 4 is 2^32, which in 32 bits would wrap to 0 and pass for a tiny block.
        EXPECT_EQ(VLIBCMResultInit(VLIBCMResultAlloc(), n, 1), nullptr) << n;
        EXPECT_EQ(VLIBCErrGet(), 0x0200);
    }
    VLIBCErrSet(0);
    // Here the rounding alone overflows: 0x7FFFFFFC cut to a multiple of 8, plus 8, is 0x80000000,
    // one more than an int holds.
    EXPECT_EQ(VLIBCMResultExpand(VLIBCMResultAlloc(), 0x7FFFFFFC), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x0200);

    EXPECT_EQ(VLIBCMResultInit(nullptr, 1, 0), nullptr);
    EXPECT_EQ(VLIBCMResultSetCoreError(nullptr, 0, 0), -1);
    EXPECT_EQ(VLIBCMResultCoreErrorsGet(nullptr), nullptr);
    EXPECT_EQ(VLIBCMResultSetPluginError(nullptr), -1);
    EXPECT_EQ(VLIBCMResultPluginSuccess(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != pMResult)=[0]"));
    VLIBCMResultFree(nullptr);
}

// A block made smaller than its items take keeps its header and the codes that fit: no code
// is set or read past its end, and a later set of the last item that fits still works.
TEST(MResult, ShrinkingKeepsOnlyTheCodesThatFit)
{
    const struct {
        int cb, items; // the size asked, the items that fit then
    } cases[] = {{20, 3}, {8, 1}, {0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cb);
        VLIB_MRESULT *p = VLIBCMResultInit(VLIBCMResultAlloc(), 16, 4);
        ASSERT_NE(p, nullptr);
        p = VLIBCMResultExpand(p, c.cb);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->nItems, c.items);
        // Index 15 was valid for the 16 items set up above; after the resize it lies past the
        // count.
        EXPECT_EQ(VLIBCMResultSetCoreError(p, 15, 7), -1);
        EXPECT_EQ(VLIBCMResultSetCoreError(p, c.items - 1, 7), 0);
        EXPECT_EQ(VLIBCMResultCoreErrorsGet(p)[c.items - 1], 7);
        EXPECT_EQ(VLIBCMResultPluginSuccess(p), 1);
        VLIBCMResultFree(p);
    }
}
