// The space super block: byte-exact images of every version read back, the writer's
// layouts, the byte-order rule of old blocks, and the bounds of the RAID UUID fields.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../storage/extdisk/extdisk_int.hpp"
#include "../readdir_fails.hpp"
#include "sandbox.hpp"
#include "velm/space.h"
#include "vlib/error.h"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// Byte offset of the block on a disk, shared by the helpers that plant an image and those that
// read one back.
constexpr size_t kAt = 20480;

// Bytes of a block image, built field by field.
struct Image {
    std::string bytes;
    // Appends the word with its high byte first, so 5 becomes 00 00 00 05. Returning the image
    // lets the fields be chained in disk order.
    Image &Be(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            bytes += (char)(v >> s);
        return *this;
    }
    // The same word with its low byte first: 3 becomes 03 00 00 00. It serves the old blocks
    // written in the other byte order.
    Image &Le(uint32_t v)
    {
        for (int s = 0; s <= 24; s += 8)
            bytes += (char)(v >> s);
        return *this;
    }
    // Pads with NULs to the field's width. The text must not be longer than the width: the
    // difference is unsigned and would wrap to a huge length.
    Image &Text(const std::string &t, size_t width)
    {
        bytes += t;
        bytes.append(width - t.size(), '\0');
        return *this;
    }
    Image &Magic() { return Text("VELMARIS_SUPER_BLOCK", 64); }
};

// Three disks of filler and one block record. /dev/sdd is not created, which the test of bad paths
// relies on.
class SpaceBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        velm::ExtDiskPortMasksReset();
        sb.Write("/etc.defaults/velminfo.conf", "internalportcfg=\"0xf\"\nusbportcfg=\"0x10\"\n");
        for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc"})
            sb.Write(disk, std::string(40000, '\xEE'));
        block = VELMSpaceBlockAlloc();
        ASSERT_NE(block, nullptr);
    }
    void TearDown() override
    {
        VELMSpaceBlockFree(block);
        velm::ExtDiskPortMasksReset();
    }
    // Replaces as many bytes as the image has, so the disk keeps its size. What an earlier, longer
    // image left behind the new one stays there; a reader that went too far would see it.
    void Put(const std::string &disk, const std::string &bytes)
    {
        std::string img = sb.Read(disk);
        img.replace(kAt, bytes.size(), bytes);
        sb.Write(disk, img);
    }
    std::string At(const std::string &disk, size_t len) { return sb.Read(disk).substr(kAt, len); }
    std::vector<std::string> UUIDs()
    {
        std::vector<std::string> out;
        for (int i = 0; i < block->pRaidUUIDs->nItem; ++i)
            out.push_back(VLIBCSzListGet(block->pRaidUUIDs, i));
        return out;
    }
    // The caller has to free the list.
    PVLIB_SZLIST List(std::initializer_list<const char *> items)
    {
        PVLIB_SZLIST l = VLIBCSzListAlloc(512);
        for (const char *s : items)
            VLIBCSzListPush(&l, s);
        return l;
    }

    Sandbox sb;
    VELM_BLOCK *block = nullptr;
};

// The two starting states differ: a new block has version 0 and a reset one version 5, both with
// an empty magic. A writer therefore has to set the magic itself.
TEST_F(SpaceBlock, AllocAndResetGiveTheirStartingState)
{
    EXPECT_EQ(block->version, 0u);
    EXPECT_STREQ(block->szMagic, "");
    EXPECT_EQ(block->cacheState, VELM_BLOCK_CACHE_NONE);
    EXPECT_EQ(block->pRaidUUIDs->nItem, 0);
    strcpy(block->szReference, "/volume1");
    block->hasLVM = 1;
    VLIBCSzListPush(&block->pRaidUUIDs, "u1");
    // Reset empties the UUID list in place. The pointer must stay the same, so that whoever holds
    // it is not left with a freed list.
    PVLIB_SZLIST kept = block->pRaidUUIDs;
    VELMSpaceBlockReset(block);
    EXPECT_EQ(block->version, 5u);
    EXPECT_STREQ(block->szReference, "");
    EXPECT_EQ(block->hasLVM, 0);
    EXPECT_EQ(block->cacheState, VELM_BLOCK_CACHE_NONE);
    EXPECT_EQ(block->pRaidUUIDs, kept);
    EXPECT_EQ(block->pRaidUUIDs->nItem, 0);
    VELMSpaceBlockReset(nullptr);
    VELMSpaceBlockFree(nullptr);
}

// A version 1 block may have its numbers in either byte order, and the version word tells which: 1
// read as 0x01000000 means that the other words need swapping as well.
TEST_F(SpaceBlock, Version1InEitherByteOrder)
{
    auto v1 = [](bool le) {
        Image i;
        i.Magic();
        auto w = [&](uint32_t v) { le ? i.Le(v) : i.Be(v); };
        w(1);
        w(4);
        i.Text("@storage_pool", 256);
        w(1);
        i.Text("/dev/vg1", 128).Text("VG-UUID", 256);
        w(2);
        return i.bytes;
    };
    for (bool le : {false, true}) {
        // 64 magic, 4 version, 4 type, 256 reference, 4 LVM flag, 128 group path, 256 group UUID
        // and 4 volume count make 720. There is no UUID list in this version.
        ASSERT_EQ(v1(le).size(), 720u);
        Put("/dev/sdb", v1(le));
        // A partition path reads the block of its whole disk.
        ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sdb3", block), 1) << le;
        EXPECT_EQ(block->version, 1u);
        EXPECT_EQ(block->spaceType, 4);
        EXPECT_STREQ(block->szReference, "@storage_pool");
        EXPECT_EQ(block->hasLVM, 1);
        EXPECT_STREQ(block->szVGPath, "/dev/vg1");
        EXPECT_STREQ(block->szVGUUID, "VG-UUID");
        EXPECT_EQ(block->designedPVCount, 2);
        // Version 1 has no field for these two, so the reader has to supply the starting values.
        EXPECT_EQ(block->cacheState, VELM_BLOCK_CACHE_NONE);
        EXPECT_EQ(block->pRaidUUIDs->nItem, 0);
    }
}

TEST_F(SpaceBlock, Version2And3SwapOnlyTheVersionWord)
{
    Image v2;
    v2.Magic().Be(2).Be(1).Text("/volume1", 256).Be(0).Text("", 128).Text("", 256).Be(0);
    v2.Be(2).Text("u-1", 64).Text("u-2", 64);
    // Version 1's 720 bytes and a UUID count of 4 make 724; the two UUID fields follow.
    ASSERT_EQ(v2.bytes.size(), 724u + 128u);
    Put("/dev/sda", v2.bytes);
    ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sda", block), 1);
    EXPECT_EQ(block->version, 2u);
    EXPECT_EQ(block->spaceType, 1);
    EXPECT_EQ(UUIDs(), (std::vector<std::string>{"u-1", "u-2"}));

    // Version word written little-endian; the space type word 0x01000000 stands as read.
    Image v3;
    // From version 2 on, swapping stops at the version word. The type is stored high byte first as
    // 0x01000000 and must come back as that number; swapped like a version 1 word it would read 1.
    v3.Magic().Le(3).Be(0x01000000).Text("/volume2", 256).Be(1).Be(0).Text("", 128);
    v3.Text("", 256).Be(0).Be(1).Text("u-3", 64);
    ASSERT_EQ(v3.bytes.size(), 728u + 64u);
    Put("/dev/sda", v3.bytes);
    ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sda", block), 1);
    EXPECT_EQ(block->version, 3u);
    EXPECT_EQ(block->spaceType, 0x01000000);
    EXPECT_EQ(block->crossEBox, 1);
    EXPECT_STREQ(block->szReference, "/volume2");
    EXPECT_EQ(UUIDs(), std::vector<std::string>{"u-3"});
}

TEST_F(SpaceBlock, Version4AndItsFieldsAtTheirOffsets)
{
    Image v4;
    v4.Magic().Be(4).Be(2).Text("iqn.lun", 256).Text("reuse_7", 128).Text("my pool", 512).Be(1);
    v4.Be(1).Text("/dev/vg2", 128).Text("VG-2", 256).Be(3).Be(1).Text("u-4", 64);
    // Version 3's 728 bytes plus 128 for the reuse identifier and 512 for the description make
    // 1368. Both sit between the reference and the crossEBox word, so everything after them moves.
    ASSERT_EQ(v4.bytes.size(), 1368u + 64u);
    Put("/dev/sdc", v4.bytes);
    ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sdc", block), 1);
    EXPECT_EQ(block->version, 4u);
    EXPECT_EQ(block->spaceType, 2);
    EXPECT_STREQ(block->szReuseSpaceId, "reuse_7");
    EXPECT_STREQ(block->szDescription, "my pool");
    EXPECT_EQ(block->crossEBox, 1);
    EXPECT_EQ(block->hasLVM, 1);
    EXPECT_STREQ(block->szVGPath, "/dev/vg2");
    EXPECT_EQ(block->designedPVCount, 3);
    EXPECT_EQ(block->cacheState, VELM_BLOCK_CACHE_NONE);
    EXPECT_EQ(UUIDs(), std::vector<std::string>{"u-4"});
}

// Fixes the version 5 layout from the writer's side with distinct values, then reads it into a
// second record, so nothing can match just because it was still in the first.
TEST_F(SpaceBlock, Version5WrittenByteExactAndReadBack)
{
    strcpy(block->szMagic, VELM_BLOCK_MAGIC);
    block->version = 5;
    block->spaceType = 4;
    strcpy(block->szReference, "@storage_pool");
    strcpy(block->szReuseSpaceId, "r1");
    strcpy(block->szDescription, "desc");
    block->cacheState = 1;
    strcpy(block->szCacheReference, "ssd_1");
    block->hasLVM = 1;
    strcpy(block->szVGPath, "/dev/vg1");
    strcpy(block->szVGUUID, "VGU");
    block->designedPVCount = 3;
    for (const char *u : {"aaaa:1", "bbbb:2", "cccc:3"})
        VLIBCSzListPush(&block->pRaidUUIDs, u);
    PVLIB_SZLIST disks = List({"/dev/sda3", "/dev/sdb"});
    ASSERT_EQ(VELMSpaceDiskBlockSet(disks, block), 0);
    VLIBCSzListFree(disks);

    Image want;
    want.Magic().Be(5).Be(4).Text("@storage_pool", 256).Text("r1", 128).Text("desc", 512).Be(0);
    want.Be(1).Text("ssd_1", 256).Be(1).Text("/dev/vg1", 128).Text("VGU", 256).Be(3).Be(3);
    want.Text("aaaa:1", 64).Text("bbbb:2", 64).Text("cccc:3", 64);
    // Version 4's 1368 bytes plus a cache state word and a 256-byte cache reference make 1628,
    // with both placed before the LVM flag. Three UUIDs add 192.
    ASSERT_EQ(want.bytes.size(), 1628u + 192u);
    for (const char *disk : {"/dev/sda", "/dev/sdb"}) {
        EXPECT_EQ(At(disk, want.bytes.size()), want.bytes) << disk;
        // Nothing beyond the block and nothing before it is touched.
        EXPECT_EQ(sb.Read(disk)[kAt + want.bytes.size()], '\xEE');
        EXPECT_EQ(sb.Read(disk)[kAt - 1], '\xEE');
    }
    EXPECT_EQ(sb.Read("/dev/sdc"), std::string(40000, '\xEE'));

    VELM_BLOCK *back = VELMSpaceBlockAlloc();
    ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sdb1", back), 1);
    EXPECT_EQ(back->version, 5u);
    EXPECT_EQ(back->cacheState, 1);
    EXPECT_STREQ(back->szCacheReference, "ssd_1");
    EXPECT_STREQ(back->szVGUUID, "VGU");
    std::vector<std::string> uuids;
    for (int i = 0; i < back->pRaidUUIDs->nItem; ++i)
        uuids.push_back(VLIBCSzListGet(back->pRaidUUIDs, i));
    EXPECT_EQ(uuids, (std::vector<std::string>{"aaaa:1", "bbbb:2", "cccc:3"}));
    VELMSpaceBlockFree(back);
}

TEST_F(SpaceBlock, WriterLayoutPerVersion)
{
    strcpy(block->szMagic, VELM_BLOCK_MAGIC);
    strcpy(block->szReference, "/volume1");
    block->spaceType = 1;
    block->crossEBox = 1;
    VLIBCSzListPush(&block->pRaidUUIDs, "u");
    PVLIB_SZLIST disks = List({"/dev/sda"});
    // Each size is the fixed part of the written version plus one UUID field of 64 bytes.
    const struct {
        uint32_t version, written;
        size_t size;
    } cases[] = {{3, 3, 728 + 64}, {4, 4, 1368 + 64}, {5, 5, 1628 + 64},
                 // Old versions go to disk as version 5, so no layout shows another's number.
                 {1, 5, 1628 + 64}, {2, 5, 1628 + 64}};
    for (const auto &c : cases) {
        // The disk is filled again on each pass. Otherwise a longer block from the pass before
        // could hide one that ends too early or too late.
        sb.Write("/dev/sda", std::string(40000, '\xEE'));
        block->version = c.version;
        ASSERT_EQ(VELMSpaceDiskBlockSet(disks, block), 0) << c.version;
        std::string img = sb.Read("/dev/sda");
        EXPECT_EQ(img.substr(kAt + 64, 4), Image().Be(c.written).bytes) << c.version;
        // The last byte of the block is padding of the UUID field and so NUL, while the one after
        // it is still filler. Together the two checks fix the exact length.
        EXPECT_NE(img[kAt + c.size - 1], '\xEE') << c.version;
        EXPECT_EQ(img[kAt + c.size], '\xEE') << c.version;
        VELM_BLOCK *back = VELMSpaceBlockAlloc();
        ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sda", back), 1);
        EXPECT_EQ(back->version, c.written);
        EXPECT_STREQ(back->szReference, "/volume1");
        // Versions 1 and 2 have no place for this value. It survives because they go out as
        // version 5.
        EXPECT_EQ(back->crossEBox, 1);
        EXPECT_EQ(back->pRaidUUIDs->nItem, 1);
        VELMSpaceBlockFree(back);
    }
    block->version = 6;
    EXPECT_EQ(VELMSpaceDiskBlockSet(disks, block), -1);
    VLIBCSzListFree(disks);
}

// Tells "no block" from "broken block". A magic that merely begins with the right text, another
// magic, or version 0 gives 0. A right magic with an unknown version gives -1 and a message;
// 0xFFFFFFFF reads the same in either byte order, so swapping cannot rescue it.
TEST_F(SpaceBlock, NoBlockAndBadVersions)
{
    const struct {
        std::string bytes;
        int result;
        const char *log;
    } cases[] = {
        {Image().Text("VELMARIS_SUPER_BLOCKX", 64).Be(5).bytes, 0, nullptr},
        {Image().Text("OTHER", 64).Be(5).bytes, 0, nullptr},
        {Image().Magic().Be(0).bytes, 0, nullptr},
        {Image().Magic().Be(6).bytes, -1, "bad velmblock version 6 of /dev/sda"},
        {Image().Magic().Be(0xFFFFFFFF).bytes, -1, "bad velmblock version"},
    };
    for (const auto &c : cases) {
        Put("/dev/sda", c.bytes);
        LogCapture log;
        EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sda", block), c.result);
        if (c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << log.All();
        }
    }
}

TEST_F(SpaceBlock, RaidCountIsBoundedByTheRoomBeforePartition1)
{
    // Version 5: (32256 - 20480 - 1628) / 64 = 158 UUIDs fit.
    Image head;
    // The image stops at 1624 bytes, just before the UUID count, so that each case below can add
    // its own count to a copy.
    head.Magic().Be(5).Be(1).Text("", 256).Text("", 128).Text("", 512).Be(0).Be(3).Text("", 256);
    head.Be(0).Text("", 128).Text("", 256).Be(0);
    // One more than fits. The count has to be refused before any UUID is read, as the reader would
    // otherwise run on into the first partition.
    Put("/dev/sda", Image(head).Be(159).bytes);
    LogCapture log;
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sda", block), -1);
    EXPECT_TRUE(log.Contains("failed to read RAID Count from disk velmblock"));
    Image full = head;
    full.Be(158);
    for (int i = 0; i < 158; ++i)
        full.Text("u" + std::to_string(i), 64);
    Put("/dev/sda", full.bytes);
    ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sda", block), 1);
    EXPECT_EQ(block->pRaidUUIDs->nItem, 158);

    // A UUID field with no NUL gives its 64 characters, never more.
    Image noNul = head;
    // The second UUID follows the 64 characters directly, so reading the first as an ordinary
    // NUL-ended string would give "xxx…next". The 60 NULs complete the second field.
    noNul.Be(2).bytes += std::string(64, 'x') + "next";
    noNul.bytes.append(60, '\0');
    Put("/dev/sda", noNul.bytes);
    ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sda", block), 1);
    EXPECT_EQ(UUIDs(), (std::vector<std::string>{std::string(64, 'x'), "next"}));

    // The writer refuses what would run into partition 1, and a UUID its field cannot hold.
    sb.Write("/dev/sdb", std::string(40000, '\xEE'));
    // Drops the UUIDs read above and sets version 5, but also clears the magic, which has to be
    // put back before writing.
    VELMSpaceBlockReset(block);
    strcpy(block->szMagic, VELM_BLOCK_MAGIC);
    for (int i = 0; i < 159; ++i)
        VLIBCSzListPush(&block->pRaidUUIDs, "u");
    PVLIB_SZLIST disks = List({"/dev/sdb"});
    EXPECT_EQ(VELMSpaceDiskBlockSet(disks, block), -1);
    VLIBCSzListReset(block->pRaidUUIDs);
    // 64 characters leave no room for the closing NUL, so the writer refuses them, although the
    // reader accepts such a field. 63 is the longest that can be written.
    VLIBCSzListPush(&block->pRaidUUIDs, std::string(64, 'y').c_str());
    EXPECT_EQ(VELMSpaceDiskBlockSet(disks, block), -1);
    // Checked after both refusals: the tests come before the first write, so a refused block
    // leaves no partial data.
    EXPECT_EQ(sb.Read("/dev/sdb"), std::string(40000, '\xEE'));
    VLIBCSzListReset(block->pRaidUUIDs);
    VLIBCSzListPush(&block->pRaidUUIDs, std::string(63, 'y').c_str());
    EXPECT_EQ(VELMSpaceDiskBlockSet(disks, block), 0);
    VLIBCSzListFree(disks);
}

// Removal takes partition or disk paths just as writing does. It clears the magic with the rest,
// so a later read answers 0 and not an error, and it stays inside the version 5 fixed part.
TEST_F(SpaceBlock, RemoveClearsTheBlock)
{
    strcpy(block->szMagic, VELM_BLOCK_MAGIC);
    block->version = 5;
    PVLIB_SZLIST disks = List({"/dev/sda3", "/dev/sdb"});
    ASSERT_EQ(VELMSpaceDiskBlockSet(disks, block), 0);
    ASSERT_EQ(VELMSpaceDiskBlockGet("/dev/sda", block), 1);
    ASSERT_EQ(VELMSpaceDiskBlockRemove(disks), 0);
    VLIBCSzListFree(disks);
    for (const char *disk : {"/dev/sda", "/dev/sdb"}) {
        EXPECT_EQ(At(disk, 1368), std::string(1368, '\0')) << disk;
        EXPECT_EQ(sb.Read(disk)[kAt + 1628], '\xEE') << disk;  // past the version 5 block
        EXPECT_EQ(VELMSpaceDiskBlockGet(disk, block), 0) << disk;
    }
}

TEST_F(SpaceBlock, MembersOfHighArraysAreSkipped)
{
    // The same kind of membership under two array numbers: sdc belongs to md101 and is passed
    // over, sda3 belongs to md2 and is written. The call still returns 0, so a skipped disk is not
    // a failure.
    sb.Mkdir("/sys/block/md101/md/dev-sdc");
    sb.Mkdir("/sys/block/md2/md/dev-sda3");
    strcpy(block->szMagic, VELM_BLOCK_MAGIC);
    block->version = 5;
    PVLIB_SZLIST disks = List({"/dev/sdc", "/dev/sda3"});
    ASSERT_EQ(VELMSpaceDiskBlockSet(disks, block), 0);
    VLIBCSzListFree(disks);
    EXPECT_EQ(sb.Read("/dev/sdc"), std::string(40000, '\xEE'));
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sda", block), 1);

    // A membership that cannot be looked at writes nothing: the disk may be a member.
    sb.Write("/sys/block/md102/md", "not a folder");
    disks = List({"/dev/sdb", "/dev/sdc"});
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceDiskBlockSet(disks, block), -1);
    EXPECT_NE(VLIBCErrGet(), 0);
    VLIBCSzListFree(disks);
    EXPECT_EQ(sb.Read("/dev/sdb"), std::string(40000, '\xEE'));

    // Nor does a listing of the arrays that fails part way: the high array may be past it.
    std::filesystem::remove(sb.Path("/sys/block/md102/md"));
    gReaddirFailsIn = sb.Path("/sys/block");
    disks = List({"/dev/sdc"});
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceDiskBlockSet(disks, block), -1);
    // The setting is global and would make later listings fail too. It is cleared right after the
    // call, before the results are checked.
    gReaddirFailsIn.clear();
    EXPECT_NE(VLIBCErrGet(), 0);
    VLIBCSzListFree(disks);
    // Compared as a truth value, which keeps two strings of 40000 bytes out of a failure message.
    EXPECT_TRUE(sb.Read("/dev/sdc") == std::string(40000, '\xEE')) << "the high array's member was written";
}

TEST_F(SpaceBlock, BadPathsAndShortDisks)
{
    LogCapture log;
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/md2", block), -1);
    EXPECT_TRUE(log.Contains("bad paramters: disk path: /dev/md2"));
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/velmboot1", block), -1);
    EXPECT_EQ(VELMSpaceDiskBlockGet(nullptr, block), -1);
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sda", nullptr), -1);
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sdd", block), -1);
    EXPECT_TRUE(log.Contains("Failed to open path: /dev/sdd"));
    // Only 30 of the magic's 64 bytes exist, so the very first read comes up short. That is an
    // error, unlike a full read of 64 zeros, which would mean "no block".
    sb.Write("/dev/sdd", std::string(kAt + 30, '\0'));
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sdd", block), -1);
    EXPECT_TRUE(log.Contains("failed to read velmblock into /dev/sdd"));
    // A block cut short in its LVM fields.
    sb.Write("/dev/sdd", std::string(kAt, '\0') + Image().Magic().Be(3).Be(1).Text("", 256).Be(0).Be(1).bytes);
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sdd", block), -1);
    EXPECT_TRUE(log.Contains("failed to read LVM info into disk velmblock"));
    // One path that is not a disk fails the call, even though the other is good.
    PVLIB_SZLIST disks = List({"/dev/sda", "/dev/md3"});
    EXPECT_EQ(VELMSpaceDiskBlockSet(disks, block), -1);
    VLIBCSzListFree(disks);
    EXPECT_EQ(VELMSpaceDiskBlockSet(nullptr, block), -1);
    EXPECT_EQ(VELMSpaceDiskBlockRemove(nullptr), -1);
}

}  // namespace
