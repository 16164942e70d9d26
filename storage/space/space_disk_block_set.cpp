/*
 * Writes one velm-block to the disks of a list. SetBlocks encodes the block once, before a disk is
 * opened, so a block that cannot be encoded changes nothing. For each path it then passes over
 * members of high-numbered arrays, finds the disk behind the path, and WriteDisk writes the
 * encoded groups in order and syncs them. The first failure ends the call, and disks already
 * written keep the new block.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "block_int.hpp"
#include "velm/space.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Versions 3 and 5 keep their layout, a cleared block (0) and version 4 take version 4's.
// Blocks read from version 1 or 2 copies are written as version 5: their fields all have
// a place there, and no disk shows a layout under another version's number.
const velm::BlockLayout *WriteLayout(uint32_t version)
{
    switch (version) {
    case 0:
    case 4:
        return &velm::kBlockLayoutV4;
    case 3:
        return &velm::kBlockLayoutV3;
    case 1:
    case 2:
    case 5:
        return &velm::kBlockLayoutV5;
    default:
        return nullptr;
    }
}

// Puts the most significant byte first whatever the host's byte order: 258 becomes 0, 0, 1, 2.
void PutWord(Bytes &out, uint32_t v)
{
    out.push_back((unsigned char)(v >> 24));
    out.push_back((unsigned char)(v >> 16));
    out.push_back((unsigned char)(v >> 8));
    out.push_back((unsigned char)v);
}

// Adds exactly width bytes and at least one NUL. In a field of 8, "md2" becomes 3 characters and 5
// NULs, and longer text is cut to 7 characters. The width must not be 0, as width - 1 would wrap
// around.
void PutText(Bytes &out, const char *text, size_t width)
{
    size_t n = strnlen(text, width - 1);
    out.insert(out.end(), text, text + n);
    out.insert(out.end(), width - n, 0);
}

void PutField(Bytes &out, const velm::BlockField &f, const VELM_BLOCK *pBlock)
{
    const char *member = (const char *)pBlock + f.member;
    if (f.kind == velm::BlockKind::Int) {
        int32_t value;
        memcpy(&value, member, sizeof(value));
        PutWord(out, (uint32_t)value);
    } else if (f.kind == velm::BlockKind::Text) {
        PutText(out, member, f.width);
    } else {
        // A null list is written as a count of 0. The count followed by fixed-width fields is the
        // form ReadUUIDs expects, so both sides must change together.
        int n = pBlock->pRaidUUIDs ? pBlock->pRaidUUIDs->nItem : 0;
        PutWord(out, (uint32_t)n);
        for (int i = 0; i < n; ++i)
            PutText(out, VLIBCSzListGet(pBlock->pRaidUUIDs, i), velm::kBlockUUIDWidth);
    }
}

// The groups are kept apart so that WriteDisk can log which part of the block failed.
struct Encoded {
    Bytes header, space, lvm, raid;
};

// The block as bytes, group by group; false when it cannot be written whole: a UUID that
// does not fit its field, or more UUIDs than fit before partition 1.
bool Encode(const VELM_BLOCK *pBlock, Encoded &enc)
{
    const velm::BlockLayout *layout = WriteLayout(pBlock->version);
    if (!layout) {
        VLOG_ERR("bad velmblock version %d", (int)pBlock->version);
        return false;
    }
    int n = pBlock->pRaidUUIDs ? pBlock->pRaidUUIDs->nItem : 0;
    if ((size_t)n > velm::BlockMaxUUIDs(*layout)) {
        VLOG_ERR("velmblock with %d RAID UUIDs does not fit before partition 1", n);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        // PutText would cut a longer UUID without a word, and the disk would then name an array
        // that does not exist. With 64-byte fields, 63 characters are the most that pass.
        if (strlen(VLIBCSzListGet(pBlock->pRaidUUIDs, i)) >= velm::kBlockUUIDWidth) {
            VLOG_ERR("RAID UUID too long: %s", VLIBCSzListGet(pBlock->pRaidUUIDs, i));
            return false;
        }
    }
    PutText(enc.header, pBlock->szMagic, sizeof(pBlock->szMagic));
    // A cleared block has version 4's fields but carries 0, which the reader takes as no block.
    // Otherwise the layout's number is written and not the block's own, so a block read as version
    // 2 goes out as 5.
    PutWord(enc.header, pBlock->version == 0 ? 0 : layout->version);
    for (size_t i = 0; i < layout->count; ++i) {
        const velm::BlockField &f = layout->fields[i];
        // Any group other than Space and Lvm lands in raid. The reader takes fields in table order
        // and ignores groups, so a layout table has to list Space first, then Lvm, then the rest.
        Bytes &out = f.group == velm::BlockGroup::Space ? enc.space
                     : f.group == velm::BlockGroup::Lvm ? enc.lvm
                                                        : enc.raid;
        PutField(out, f, pBlock);
    }
    return true;
}

bool WriteGroup(int fd, const Bytes &bytes, const char *szGroupMessage)
{
    ssize_t n = velm::BlockWriteFull(fd, bytes.data(), bytes.size());
    if (n == (ssize_t)bytes.size())
        return true;
    VLOG_ERR("Failed to write string: ret = %d(total should be %d), errno=%m", (int)n,
             (int)bytes.size());
    if (szGroupMessage)
        VLOG_ERR("%s", szGroupMessage);
    return false;
}

int WriteDisk(const std::string &disk, const Encoded &enc)
{
    int fd = velm::BlockOpen(disk, O_WRONLY);
    if (fd < 0)
        return -1;
    // The groups follow one another from the descriptor's position, so the order here is the order
    // on disk, and && stops at the first short write.
    bool ok = WriteGroup(fd, enc.header, nullptr) &&
              WriteGroup(fd, enc.space, "failed to write space info into disk velmblock") &&
              WriteGroup(fd, enc.lvm, "failed to write LVM info into disk velmblock") &&
              WriteGroup(fd, enc.raid, "failed to write RAID info into disk velmblock");
    // A write may only have reached the page cache. Without the sync, a device error could come up
    // after success was reported.
    if (ok && fsync(fd) != 0) {
        VLOG_ERR("Failed to sync %s, errno=%m", disk.c_str());
        ok = false;
    }
    close(fd);
    if (!ok) {
        VLOG_ERR("failed to write velmblock into %s", disk.c_str());
        return -1;
    }
    return 0;
}

// A member of an array numbered above 100 keeps what that array wrote there: 1, 0, or -1
// when that cannot be told, the arrays listed only part way too (the block would be written
// over the array's data).
int MemberOfHighArray(const char *szPath)
{
    // sysfs lists array members by bare device name, such as dev-sda3 for /dev/sda3, so the prefix
    // is dropped.
    const char *name = strncmp(szPath, "/dev/", 5) == 0 ? szPath + 5 : szPath;
    std::string sysBlock = vlib::rooted("/sys/block");
    DIR *dir = opendir(sysBlock.c_str());
    if (!dir) {
        // With no such directory there are no arrays to look through, so the path counts as no
        // member.
        if (errno == ENOENT)
            return 0;
        VLOG_ERR("Failed to list %s, errno=%m", "/sys/block");
        VLIB_ERR(VELM_ERR_MD_REQUEST);
        return -1;
    }
    int member = 0;
    struct dirent *ent;
    // errno is cleared before each readdir, since the failed stat64 of the previous round would
    // otherwise look like a listing error after the loop.
    while ((errno = 0, ent = readdir(dir)) != nullptr) {
        // md101 is looked at, md100 is not. A name with no digits after "md" gives 0 and is passed
        // over.
        if (strncmp(ent->d_name, "md", 2) != 0 || atoi(ent->d_name + 2) <= 100)
            continue;
        struct stat64 st;
        std::string dev = sysBlock + "/" + ent->d_name + "/md/dev-" + name;
        if (stat64(dev.c_str(), &st) == 0) {
            member = 1;
            break;
        }
        // ENOENT only says that the device is not in this array. Any other error leaves the
        // question open, so the search ends with -1.
        if (errno != ENOENT) {
            member = -1;
            break;
        }
    }
    // A listing that failed part way may have left the array out.
    if (member == 0 && errno != 0)
        member = -1;
    closedir(dir);
    if (member < 0) {
        VLOG_ERR("Cannot tell whether %s is a member of a high array, errno=%m", szPath);
        VLIB_ERR(VELM_ERR_MD_REQUEST);
    }
    return member;
}

int SetBlocks(const VLIB_SZLIST *pPaths, const VELM_BLOCK *pBlock)
{
    Encoded enc;
    if (!Encode(pBlock, enc))
        return -1;
    for (int i = 0; i < pPaths->nItem; ++i) {
        const char *path = VLIBCSzListGet(pPaths, i);
        if (!path) {
            VLOG_ERR("BAD PARAMETERS");
            continue;
        }
        // The path is looked up as listed, before it is resolved to its disk. A member of a high
        // array is skipped without failing the call, while an unclear answer stops it before this
        // disk is written.
        int member = MemberOfHighArray(path);
        if (member < 0)
            return -1;
        if (member)
            continue;
        std::string disk;
        if (!velm::BlockDiskOf(path, disk) || WriteDisk(disk, enc) != 0)
            return -1;
    }
    return 0;
}

}  // namespace

int VELMSpaceDiskBlockSet(const VLIB_SZLIST *pPaths, const VELM_BLOCK *pBlock)
{
    if (!pPaths || !pBlock) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    try {
        return SetBlocks(pPaths, pBlock);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
