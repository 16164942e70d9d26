/*
 * Looks up the layout of a version, works out its size and how many UUIDs it has room for, and
 * decodes its 32-bit words.
 */
#include "block_int.hpp"

namespace {

const velm::BlockLayout *const kLayouts[] = {&velm::kBlockLayoutV1, &velm::kBlockLayoutV2,
                                             &velm::kBlockLayoutV3, &velm::kBlockLayoutV4,
                                             &velm::kBlockLayoutV5};

}  // namespace

const velm::BlockLayout *velm::BlockLayoutFor(uint32_t version)
{
    for (const BlockLayout *layout : kLayouts)
        if (layout->version == version)
            return layout;
    return nullptr;
}

size_t velm::BlockFixedSize(const BlockLayout &layout)
{
    size_t size = kBlockHeaderSize;
    // The UUID entry counts 4 bytes here, not its width, which is that of a single UUID.
    for (size_t i = 0; i < layout.count; ++i)
        size += layout.fields[i].kind == BlockKind::RaidUUIDs ? 4 : layout.fields[i].width;
    return size;
}

size_t velm::BlockMaxUUIDs(const BlockLayout &layout)
{
    size_t fixed = BlockFixedSize(layout);
    // The test comes first because the unsigned subtraction would wrap to a huge count.
    return fixed >= kBlockRoom ? 0 : (kBlockRoom - fixed) / kBlockUUIDWidth;
}

uint32_t velm::BlockWord(const unsigned char *b, bool swap)
{
    uint32_t be = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    // With swap, 00 00 00 04 reads as 4 here, while 04 00 00 00 has its top byte set and gives 4
    // below.
    if (!swap || (be >> 24) == 0)
        return be;
    return (uint32_t)b[3] << 24 | (uint32_t)b[2] << 16 | (uint32_t)b[1] << 8 | b[0];
}
