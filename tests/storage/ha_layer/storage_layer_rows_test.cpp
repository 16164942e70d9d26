// The rows of the layer implementation table: each slot holds that layer's operation, and
// the slots a layer has no operation for stay empty.
#include <gtest/gtest.h>

#include <string>

#include "fcache_layer/fcache_layer.hpp"
#include "ha_layer/ha_layer.hpp"
#include "snaporigin/snap_origin_int.hpp"
#include "velm/vspace_op.h"

namespace {

/* The fourteen slots of a row as plain addresses, in table order. */
std::vector<const void *> Slots(const VSPACE_IMPLEMENT &r)
{
    // The casts drop the signatures, which differ between slots, so one loop can compare them all;
    // POSIX allows a function address to be held in a void pointer. The order must stay that of
    // kSlotNames, whose entries are read with the same index.
    return {(const void *)r.pfnCreate,     (const void *)r.pfnDelete,     (const void *)r.pfnLoad,
            (const void *)r.pfnUnLoad,     (const void *)r.pfnChange,     (const void *)r.pfnUpdateSize,
            (const void *)r.pfnIsAlive,    (const void *)r.pfnInit,       (const void *)r.pfnCanDo,
            (const void *)r.pfnIsSupport,  (const void *)r.pfnConfSearch, (const void *)r.pfnConfGet,
            (const void *)r.pfnConfFree,   (const void *)r.pfnReserved};
}

const char *const kSlotNames[] = {"Create", "Delete",   "Load",    "UnLoad",     "Change",  "UpdateSize", "IsAlive",
                                  "Init",   "CanDo",    "IsSupport", "ConfSearch", "ConfGet", "ConfFree", "slot 13"};

// Finds the row by type, then compares slot by slot, so a wrong entry is reported by layer and
// slot name.
void ExpectRow(int type, const char *name, const VSPACE_IMPLEMENT &expected)
{
    const VSPACE_IMPLEMENT *row = VSpaceImplementFind(type);
    // Ends this helper before a null row is read; the calling test goes on.
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->type, type);
    EXPECT_STREQ(row->szName, name);
    std::vector<const void *> got = Slots(*row), want = Slots(expected);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << name << " " << kSlotNames[i];
}

TEST(LayerRows, HighAvailabilityRowHasTwelveOperationsAndNoChange)
{
    // The expected row is filled by position, so the nullptr in the place of Change has to be
    // written out to keep the later operations in their slots.
    ExpectRow(VSPACE_TYPE_HA, "HA",
              {VSPACE_TYPE_HA, "HA", HA_Create, HA_Delete, HA_Load, HA_UnLoad, nullptr, HA_UpdateSize, HA_IsAlive,
               HA_Init, HA_CanDo, HA_IsSupport, HA_ConfSearch, HA_ConfGet, HA_ConfFree, nullptr});
}

TEST(LayerRows, SnapshotOriginRowHasTwelveOperationsAndNoChange)
{
    ExpectRow(VSPACE_TYPE_SNAPSHOT_ORG, "SNAPSHOT_ORG",
              {VSPACE_TYPE_SNAPSHOT_ORG, "SNAPSHOT_ORG", SnapshotOrg_Create, SnapshotOrg_Delete, SnapshotOrg_Load,
               SnapshotOrg_UnLoad, nullptr, SnapshotOrg_UpdateSize, SnapshotOrg_IsAlive, SnapshotOrg_Init,
               SnapshotOrg_CanDo, SnapshotOrg_IsSupport, SnapshotOrg_ConfSearch, SnapshotOrg_ConfGet,
               SnapshotOrg_ConfFree, nullptr});
}

TEST(LayerRows, FlashCacheRowHasChangeAndSlot13ButNoSizeUpdate)
{
    // The reverse of the other two rows: Change is filled and UpdateSize is null. Slot 13 holds a
    // function as well, which makes thirteen.
    ExpectRow(VSPACE_TYPE_FCACHE, "FCACHE",
              {VSPACE_TYPE_FCACHE, "FCACHE", FlashCache_Create, FlashCache_Delete, FlashCache_Load, FlashCache_UnLoad,
               FlashCache_Change, nullptr, FlashCache_IsAlive, FlashCache_Init, FlashCache_CanDo, FlashCache_IsSupport,
               FlashCache_ConfSearch, FlashCache_ConfGet, FlashCache_ConfFree, FlashCache_Slot13});
}

TEST(LayerRows, OnlyTheLowerTwoLayersTakeASizeUpdate)
{
    // The argument is a mask, so both layers can be asked about at once. The 0 for the flash cache
    // agrees with the null UpdateSize slot in its row.
    EXPECT_EQ(VSpaceCanUpdateSize(VSPACE_TYPE_HA | VSPACE_TYPE_SNAPSHOT_ORG), 1);
    EXPECT_EQ(VSpaceCanUpdateSize(VSPACE_TYPE_FCACHE), 0);
}

TEST(LayerRows, TheTableEndsAfterThreeRowsBottomUp)
{
    // Neither value is the type of a row, so the lookup must return null and not some nearby row.
    EXPECT_EQ(VSpaceImplementFind(0), nullptr);
    EXPECT_EQ(VSpaceImplementFind(VSPACE_TYPE_ALL), nullptr);
}

}  // namespace
