// The on-disk layouts of the space super block, one table of fields per version.
#ifndef VELM_BLOCK_INT_HPP
#define VELM_BLOCK_INT_HPP

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "velm/space.h"

namespace velm {

/* The log message of a failed read or write names the group of the field. */
enum class BlockGroup { Space, Lvm, Raid };
enum class BlockKind { Int, Text, RaidUUIDs };

struct BlockField {
    BlockGroup group;
    BlockKind kind;
    size_t member;  /* offset of the field in VELM_BLOCK */
    size_t width;   /* bytes on disk; for RaidUUIDs the width of one UUID field */
};

#define VELM_BLOCK_FIELD(group, kind, member, width) \
    velm::BlockField { velm::BlockGroup::group, velm::BlockKind::kind, offsetof(VELM_BLOCK, member), width }

struct BlockLayout {
    uint32_t version;
    bool swapInts;  /* every integer under the byte-order rule, not only the version word */
    const BlockField *fields;
    size_t count;
};

/* Magic (64 bytes) and version word. */
constexpr size_t kBlockHeaderSize = 68;
constexpr size_t kBlockUUIDWidth = 64;
/* The block must end before sector 63, where partition 1 may begin. */
constexpr size_t kBlockRoom = 63 * 512 - VELM_BLOCK_OFFSET;

extern const BlockLayout kBlockLayoutV1;
extern const BlockLayout kBlockLayoutV2;
extern const BlockLayout kBlockLayoutV3;
extern const BlockLayout kBlockLayoutV4;
extern const BlockLayout kBlockLayoutV5;

/* The layout of a version (1 to 5), or null. */
const BlockLayout *BlockLayoutFor(uint32_t version);
/* Bytes of the layout from byte 0 of the block up to its RAID UUID fields (or its end). */
size_t BlockFixedSize(const BlockLayout &layout);
/* How many RAID UUIDs fit before sector 63. */
size_t BlockMaxUUIDs(const BlockLayout &layout);

/* A 32-bit word read big-endian; with swap, one whose top byte is set is taken
 * little-endian (old blocks written in the other byte order). */
uint32_t BlockWord(const unsigned char *bytes, bool swap);

/* The whole-disk device of a disk or partition path that may carry a block; false (logged,
 * 0x0D00) for a path of no port or of the boot device, which carries none. */
bool BlockDiskOf(const char *szPath, std::string &disk);
/* Opens the disk and seeks to the block; -1 (logged, 0x6C00) on failure. */
int BlockOpen(const std::string &disk, int flags);
/* read and write until len bytes or the end; the count done. */
ssize_t BlockReadFull(int fd, void *buf, size_t len);
ssize_t BlockWriteFull(int fd, const void *buf, size_t len);

/* The whole disks of a space in a new list (logged failures: null). */
PVLIB_SZLIST BlockSpaceDisks(const SPACE_INFO *pSpace);

}  // namespace velm

#endif
