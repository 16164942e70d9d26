/*
 * Reads the velm-block of one disk into a VELM_BLOCK. VELMSpaceDiskBlockGet finds the disk behind
 * the path, resets the block and opens the disk; ReadBlock checks magic and version, then walks
 * the layout table for that version, whose entries give each field's kind, width and place in the
 * struct. Reads continue from the descriptor's position, so fields must be taken in table order.
 * The result is 1 for a block, 0 for none or a cleared one, and -1 for an error.
 */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "block_int.hpp"
#include "velm/space.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

const char *GroupMessage(velm::BlockGroup group)
{
    switch (group) {
    case velm::BlockGroup::Space:
        return "failed to read space info from disk velmblock";
    case velm::BlockGroup::Lvm:
        return "failed to read LVM info into disk velmblock";
    default:
        return "failed to read RAID Count from disk velmblock";
    }
}

bool ReadText(int fd, char *field, size_t width)
{
    ssize_t n = velm::BlockReadFull(fd, field, width);
    if (n != (ssize_t)width) {
        VLOG_ERR("Failed to velm-block string: ret = %d(total should be %d), errno=%m", (int)n,
                 (int)width);
        VLIB_ERR(VELM_ERR_DISK_IO);
        return false;
    }
    // Text that fills its whole width has no NUL on disk, so the last byte is given up to end the
    // string.
    field[width - 1] = '\0';
    return true;
}

bool ReadWord(int fd, bool swap, uint32_t &value)
{
    unsigned char b[4];
    ssize_t n = velm::BlockReadFull(fd, b, sizeof(b));
    if (n != (ssize_t)sizeof(b)) {
        VLOG_ERR("Failed to velm-block int: ret = %d(total should be %d), errno=%m", (int)n,
                 (int)sizeof(b));
        VLIB_ERR(VELM_ERR_DISK_IO);
        return false;
    }
    value = velm::BlockWord(b, swap);
    return true;
}

// The RAID count, bounded by the room before sector 63, then one 64-byte field per UUID;
// each text ends at its first NUL and never runs past its field.
bool ReadUUIDs(int fd, const velm::BlockLayout &layout, VELM_BLOCK *pBlock)
{
    uint32_t count = 0;
    if (!ReadWord(fd, layout.swapInts, count))
        return false;
    // The count comes from the disk and drives the loop below, so it is tested before any UUID is
    // read or stored.
    if (count > velm::BlockMaxUUIDs(layout)) {
        VLOG_ERR("bad RAID count %u of velmblock", count);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        char field[velm::kBlockUUIDWidth];
        ssize_t n = velm::BlockReadFull(fd, field, sizeof(field));
        if (n != (ssize_t)sizeof(field)) {
            VLOG_ERR("Failed to velm-block string: ret = %d(total should be %d), errno=%m", (int)n,
                     (int)sizeof(field));
            VLIB_ERR(VELM_ERR_DISK_IO);
            return false;
        }
        // strnlen stops at the field's end when there is no NUL, and the copy adds the terminator
        // the push needs.
        std::string uuid(field, strnlen(field, sizeof(field)));
        if (VLIBCSzListPush(&pBlock->pRaidUUIDs, uuid.c_str()) < 0)
            return false;
    }
    return true;
}

bool ReadField(int fd, const velm::BlockLayout &layout, const velm::BlockField &f,
               VELM_BLOCK *pBlock)
{
    // f.member is a byte offset into VELM_BLOCK. The table must therefore name a member of at
    // least 4 bytes for an Int and of at least f.width bytes for a Text, or the read runs into its
    // neighbour.
    char *member = (char *)pBlock + f.member;
    switch (f.kind) {
    case velm::BlockKind::Int: {
        uint32_t value = 0;
        if (!ReadWord(fd, layout.swapInts, value))
            return false;
        memcpy(member, &value, sizeof(value));
        return true;
    }
    case velm::BlockKind::Text:
        return ReadText(fd, member, f.width);
    default:
        return ReadUUIDs(fd, layout, pBlock);
    }
}

int ReadBlock(int fd, const std::string &disk, VELM_BLOCK *pBlock)
{
    if (!ReadText(fd, pBlock->szMagic, sizeof(pBlock->szMagic))) {
        VLOG_ERR("failed to read velmblock into %s", disk.c_str());
        return -1;
    }
    // The magic text and its NUL, nothing else.
    if (memcmp(pBlock->szMagic, VELM_BLOCK_MAGIC, sizeof(VELM_BLOCK_MAGIC)) != 0)
        return 0;
    uint32_t version = 0;
    // The byte order is fixed for this word, because the layout that holds swapInts can only be
    // chosen once the version is known.
    if (!ReadWord(fd, true, version)) {
        VLOG_ERR("failed to write velmblock into %s", disk.c_str());
        return -1;
    }
    // A cleared block may still carry the magic, so version 0 is answered as no block and not as a
    // bad version.
    if (version == 0)
        return 0;
    const velm::BlockLayout *layout = velm::BlockLayoutFor(version);
    if (!layout) {
        VLOG_ERR("bad velmblock version %d of %s", (int)version, disk.c_str());
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    pBlock->version = version;
    for (size_t i = 0; i < layout->count; ++i) {
        if (!ReadField(fd, *layout, layout->fields[i], pBlock)) {
            VLOG_ERR("%s", GroupMessage(layout->fields[i].group));
            VLOG_ERR("failed to read velmblock from %s", disk.c_str());
            return -1;
        }
    }
    return 1;
}

}  // namespace

int VELMSpaceDiskBlockGet(const char *szPath, VELM_BLOCK *pBlock)
{
    if (!szPath || !pBlock) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    try {
        std::string disk;
        if (!velm::BlockDiskOf(szPath, disk))
            return -1;
        // ReadUUIDs only appends, so without the reset the UUIDs of an earlier read would stay in
        // the list. From here on the block's former content is gone, even if the disk cannot be
        // opened.
        VELMSpaceBlockReset(pBlock);
        int fd = velm::BlockOpen(disk, O_RDONLY);
        if (fd < 0)
            return -1;
        // With 0 or -1 the block may hold the fields read up to that point; only 1 means it is
        // filled.
        int rc = ReadBlock(fd, disk, pBlock);
        close(fd);
        return rc;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
