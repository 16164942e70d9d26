// The layer implementations, one row per layer from the bottom of the stack up. The rows'
// operations are not built yet: every slot stays empty, which the operation library treats
// as a layer that supports nothing.
#include "velm/vspace_op.h"
#include "vspace_op_int.hpp"

namespace {

const VSPACE_IMPLEMENT kVSpaceImplement[] = {
    {VSPACE_TYPE_HA, "HA", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {VSPACE_TYPE_SNAPSHOT_ORG, "SNAPSHOT_ORG", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {VSPACE_TYPE_FCACHE, "FCACHE", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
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
