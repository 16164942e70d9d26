// Array and member records, the array list with its shared reference count.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "raid_fixture.hpp"
#include "velm/raid.h"
#include "vlib/error.h"

namespace {

using raidtest::InfoPtr;

// Checks the array and member records and the two linked lists built from them, with records made
// by hand and no simulated system behind them. The helpers build the records, the tests push them
// into lists, and each push hands the record over, so freeing the array or the list frees its
// members too. The two lists grow differently: members go in at the head, arrays go in behind a
// head that stays. An array list also carries a reference count, which decides whether a free call
// really frees it.
RAID_DISK *Disk(const char *path, int status, int slot)
{
    RAID_DISK *d = VELMRaidDiskListAlloc();
    snprintf(d->szDevPath, sizeof(d->szDevPath), "%s", path);
    d->status = status;
    d->slot = slot;
    return d;
}

std::vector<std::string> Paths(const RAID_DISK *d)
{
    std::vector<std::string> out;
    for (; d; d = d->pNext)
        out.push_back(d->szDevPath);
    return out;
}

// Members are pushed in the order given, so the finished chain runs the other way round: {a, b, c}
// is stored as c, b, a.
InfoPtr Array(int n, std::vector<RAID_DISK *> members = {})
{
    InfoPtr p(VELMRaidInfoAlloc());
    p->mdNum = n;
    snprintf(p->szPath, sizeof(p->szPath), "/dev/md%d", n);
    for (RAID_DISK *d : members)
        VELMRaidDiskListPush(&p->pDisks, d);
    return p;
}

TEST(RaidRecords, AllocatedRecordsAreZeroed)
{
    InfoPtr info(VELMRaidInfoAlloc());
    ASSERT_TRUE(info);
    RAID_INFO zero;
    memset(&zero, 0, sizeof(zero));
    // Comparing the whole record as bytes also covers fields that are added later.
    EXPECT_EQ(memcmp(info.get(), &zero, sizeof(zero)), 0);
    RAID_DISK *disk = VELMRaidDiskListAlloc();
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->szDevPath[0], '\0');
    EXPECT_EQ(disk->pNext, nullptr);
    VELMRaidDiskListFree(disk);
    EXPECT_EQ(VELMRaidInfoFree(nullptr), nullptr);
}

TEST(RaidRecords, MembersPushToTheHeadAndDupReversesThem)
{
    InfoPtr info = Array(2, {Disk("/dev/sda3", 1, 0), Disk("/dev/sdb3", 8, 1), Disk("/dev/sdc3", 16, -1)});
    EXPECT_EQ(Paths(info->pDisks), (std::vector<std::string>{"/dev/sdc3", "/dev/sdb3", "/dev/sda3"}));
    info->level = RAID_LEVEL_5;
    info->ullSize = 123456789012ULL;
    strcpy(info->szUUID, "a:b:c:d");

    InfoPtr copy(VELMRaidInfoDup(info.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->mdNum, 2);
    EXPECT_STREQ(copy->szPath, "/dev/md2");
    EXPECT_STREQ(copy->szUUID, "a:b:c:d");
    EXPECT_EQ(copy->ullSize, 123456789012ULL);
    EXPECT_EQ(Paths(copy->pDisks), (std::vector<std::string>{"/dev/sda3", "/dev/sdb3", "/dev/sdc3"}));
    // A deep copy: the members are records of their own.
    EXPECT_NE(copy->pDisks, info->pDisks->pNext->pNext);
    // The copy is in reverse order, so its head, sda3, matches the third record of the original.
    // That is why the original is reached through two pNext steps here.
    copy->pDisks->status = 2;
    EXPECT_EQ(info->pDisks->pNext->pNext->status, 1);
}

TEST(RaidRecords, PushRefusesMissingArguments)
{
    RAID_DISK *list = nullptr;
    // Clearing the error first proves that the code read below was set by this call.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidDiskListPush(&list, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0200);
    RAID_LIST *arrays = nullptr;
    EXPECT_EQ(VELMRaidListPush(&arrays, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VELMRaidListCount(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    VLIBCErrSet(0);
    // A missing member list counts as 0 members, while a missing array list gives -1. Only the
    // error code tells a null member list from one without matches.
    EXPECT_EQ(VELMRaidDiskCount(nullptr, 0xff), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST(RaidRecords, ListKeepsItsHeadAndAddsBehindIt)
{
    RAID_LIST *list = nullptr;
    for (int n : {2, 3, 4})
        ASSERT_EQ(VELMRaidListPush(&list, Array(n).release()), 0);
    std::vector<int> order;
    for (RAID_LIST *node = list; node; node = node->pNext)
        order.push_back(node->pInfo->mdNum);
    // 2 stays the head, 3 goes behind it, then 4 goes between them. A caller's pointer to the head
    // stays good while the list grows.
    EXPECT_EQ(order, (std::vector<int>{2, 4, 3}));
    EXPECT_EQ(list->refCount, 1);
    EXPECT_EQ(VELMRaidListCount(list), 3);
    EXPECT_EQ(VELMRaidListFree(list), nullptr);
}

TEST(RaidRecords, SharedListIsFreedByItsLastOwner)
{
    RAID_LIST *list = nullptr;
    ASSERT_EQ(VELMRaidListPush(&list, Array(2, {Disk("/dev/sda3", 1, 0)}).release()), 0);
    ASSERT_EQ(VELMRaidListPush(&list, Array(3).release()), 0);
    // The count starts at 1 and is now 3, so the first two calls only lower it and return the
    // list; the third frees it and returns null.
    list->refCount += 2;  // two more owners
    EXPECT_EQ(VELMRaidListFree(list), list);
    EXPECT_EQ(list->refCount, 2);
    EXPECT_EQ(VELMRaidListCount(list), 2);
    EXPECT_EQ(VELMRaidListFree(list), list);
    EXPECT_EQ(list->refCount, 1);
    EXPECT_EQ(VELMRaidListFree(list), nullptr);  // the sanitizer sees any leak or double free
}

TEST(RaidRecords, DiskCountMatchesAnyBitOfTheMask)
{
    InfoPtr info = Array(2, {Disk("/dev/sda3", 1, 0), Disk("/dev/sdb3", 2, 1), Disk("/dev/sdc3", 8, 2),
                             Disk("/dev/sdd3", 16, -1), Disk("/dev/sde3", 1, 3)});
    EXPECT_EQ(VELMRaidDiskCount(info->pDisks, RAID_DISK_IN_SYNC), 2);
    EXPECT_EQ(VELMRaidDiskCount(info->pDisks, RAID_DISK_SPARE | RAID_DISK_SPARE_SLOT), 2);
    EXPECT_EQ(VELMRaidDiskCount(info->pDisks, RAID_DISK_ERROR), 0);
    // 0x1f covers the bits 1, 2, 4, 8 and 16, so each of the five members counts once.
    EXPECT_EQ(VELMRaidDiskCount(info->pDisks, 0x1f), 5);
}

TEST(RaidRecords, ReservedSizeIs64KiB)
{
    EXPECT_EQ(VELMRaidReservedSizeGet(), 65536u);
}

}  // namespace
