// The layer implementations, one row per layer from the bottom of the stack up. An empty
// slot is an operation the layer does not have; a row with every slot empty is a layer
// that supports nothing.
#include "fcache_layer/fcache_layer.hpp"
#include "ha_layer/ha_layer.hpp"
#include "snaporigin/snap_origin_int.hpp"
#include "velm/vspace_op.h"
#include "vspace_op_int.hpp"

namespace {

const VSPACE_IMPLEMENT kVSpaceImplement[] = {
    {VSPACE_TYPE_HA, "HA", HA_Create, HA_Delete, HA_Load, HA_UnLoad, nullptr, HA_UpdateSize, HA_IsAlive,
     HA_Init, HA_CanDo, HA_IsSupport, HA_ConfSearch, HA_ConfGet, HA_ConfFree, nullptr},
    {VSPACE_TYPE_SNAPSHOT_ORG, "SNAPSHOT_ORG", SnapshotOrg_Create, SnapshotOrg_Delete, SnapshotOrg_Load,
     SnapshotOrg_UnLoad, nullptr, SnapshotOrg_UpdateSize, SnapshotOrg_IsAlive, SnapshotOrg_Init,
     SnapshotOrg_CanDo, SnapshotOrg_IsSupport, SnapshotOrg_ConfSearch, SnapshotOrg_ConfGet,
     SnapshotOrg_ConfFree, nullptr},
    {VSPACE_TYPE_FCACHE, "FCACHE", FlashCache_Create, FlashCache_Delete, FlashCache_Load, FlashCache_UnLoad,
     FlashCache_Change, nullptr, FlashCache_IsAlive, FlashCache_Init, FlashCache_CanDo, FlashCache_IsSupport,
     FlashCache_ConfSearch, FlashCache_ConfGet, FlashCache_ConfFree, FlashCache_Slot13},
    {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr},
};

const VSPACE_IMPLEMENT *g_pInstalled = nullptr;

}  // namespace

const VSPACE_IMPLEMENT *velm::VSpaceImplementTable()
{
    return g_pInstalled ? g_pInstalled : kVSpaceImplement;
}

void velm::VSpaceImplementInstall(const VSPACE_IMPLEMENT *pTable)
{
    g_pInstalled = pTable;
}
