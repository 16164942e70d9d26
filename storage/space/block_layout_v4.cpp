/*
 * Describes version 4 of the block as a table whose order is the order on disk.
 */
#include "block_int.hpp"

namespace {

// By BlockFixedSize the fields before the UUIDs take 1296 bytes; with the 68 of the header and 4
// for the UUID entry that makes 1368.
const velm::BlockField kFields[] = {
    VELM_BLOCK_FIELD(Space, Int, spaceType, 4),
    VELM_BLOCK_FIELD(Space, Text, szReference, 256),
    VELM_BLOCK_FIELD(Space, Text, szReuseSpaceId, 128),
    VELM_BLOCK_FIELD(Space, Text, szDescription, 512),
    VELM_BLOCK_FIELD(Space, Int, crossEBox, 4),
    VELM_BLOCK_FIELD(Lvm, Int, hasLVM, 4),
    VELM_BLOCK_FIELD(Lvm, Text, szVGPath, 128),
    VELM_BLOCK_FIELD(Lvm, Text, szVGUUID, 256),
    VELM_BLOCK_FIELD(Lvm, Int, designedPVCount, 4),
    VELM_BLOCK_FIELD(Raid, RaidUUIDs, pRaidUUIDs, velm::kBlockUUIDWidth),
};

}  // namespace

const velm::BlockLayout velm::kBlockLayoutV4 = {4, false, kFields, sizeof(kFields) / sizeof(kFields[0])};
