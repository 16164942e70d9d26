// The stand-in flash-cache library keeps the contract the storage code relies on: caches
// made, unloaded, loaded again from their SSD and destroyed; configurations stored, found
// and deleted by their keys; queries whose unused words are not 0 refused; outputs never
// cut; a chosen entry point failing without a change.
#include <gtest/gtest.h>

#include <string>

#include "ssd_fixture.hpp"

namespace {

class SsdStandin : public ssdtest::SsdTest {
protected:
    void SetUp() override
    {
        SsdTest::SetUp();
        PlaceLibrary();
    }
    void TearDown() override
    {
        VELMSpaceDlClose(handle);
        SsdTest::TearDown();
    }
    // The caller names the function type, and nothing checks it against the symbol, so the type
    // and the name must be paired by hand.
    template <typename Fn>
    Fn *Sym(const char *name)
    {
        Fn *fp = reinterpret_cast<Fn *>(VELMSpaceDlSymGet(&handle, FCACHE_LIB_PATH, name));
        EXPECT_NE(fp, nullptr) << name;
        return fp;
    }
    // Returns the library's result: the number of matching caches, 0 if none is loaded, or a
    // negative value on failure. Unused words and the second key stay empty because the query is
    // refused otherwise.
    int Stats(const char *dev, FCACHE_STAT **out)
    {
        FCACHE_QUERY q = {FCACHE_QUERY_DEVICE, {0, 0}, const_cast<char *>(dev), nullptr};
        return Sym<FCACHE_STAT_GET_FN>(FCACHE_SYM_STAT_GET)(&q, out);
    }
    void StatsFree(FCACHE_STAT **list) { Sym<FCACHE_STAT_FREE_FN>(FCACHE_SYM_STAT_FREE)(list); }
    uint64_t InUse()
    {
        uint64_t out = 0;
        EXPECT_EQ(Sym<FCACHE_CACHE_SIZE_GET_FN>(FCACHE_SYM_CACHE_SIZE_GET)(nullptr, &out), 0);
        return out;
    }
    void *handle = nullptr;
};

TEST_F(SsdStandin, CachesLiveOnTheirSsdUntilDestroyed)
{
    char ssd[] = "/dev/md5", backing[] = "/dev/md4", out[128] = "";
    FCACHE_CREATE_PARAM p = {ssd, backing, {0, 0}, 2048, FCACHE_MODE_LOAD, 7, 8, 9};
    ASSERT_EQ(Sym<FCACHE_CREATE_FN>(FCACHE_SYM_CREATE)(&p, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/mapper/cachedev_md4");
    // The size is given in KiB but reported in bytes: 2048 KiB are 2097152 bytes.
    EXPECT_EQ(InUse(), 2048u * 1024);
    EXPECT_EQ(Sym<FCACHE_CREATE_FN>(FCACHE_SYM_CREATE)(&p, out, sizeof(out)), -1);  // the SSD is taken

    FCACHE_STAT *st = nullptr;
    ASSERT_EQ(Stats("/dev/md4", &st), 1);  // by the backing device as by the cache's own
    ASSERT_NE(st, nullptr);
    EXPECT_STREQ(st->szSsdDevice, "/dev/md5");
    EXPECT_EQ(st->mode, FCACHE_MODE_LOAD);
    StatsFree(&st);
    EXPECT_EQ(st, nullptr);

    char dev[] = "/dev/mapper/cachedev_md4";
    EXPECT_EQ(Sym<FCACHE_DO_SYSCTLS_FN>(FCACHE_SYM_DO_SYSCTLS)(FCACHE_SYSCTL_FAST_REMOVE, 0, ssd, backing), 0);
    // Read from the state file directly: size 2048, then 1, then the 0 that was passed for fast
    // remove.
    EXPECT_NE(sb.Read("/.fcache/state").find("\t2048\t1\t0\n"), std::string::npos);
    EXPECT_EQ(Sym<FCACHE_DESTROY_FN>(FCACHE_SYM_DESTROY)(ssd), -1);  // still loaded
    EXPECT_EQ(Sym<FCACHE_UNLOAD_FN>(FCACHE_SYM_UNLOAD)(dev), 0);
    EXPECT_EQ(Sym<FCACHE_UNLOAD_FN>(FCACHE_SYM_UNLOAD)(dev), -1);
    // An unloaded cache disappears from the statistics and from the size in use, yet it can still
    // be loaded from its SSD below.
    EXPECT_EQ(Stats(dev, &st), 0);
    EXPECT_EQ(InUse(), 0u);

    // The device path has 24 characters and needs 25 bytes with its terminator, so 16 must be
    // refused. The load that follows succeeds, which shows that the refusal left the cache
    // unloaded.
    char small[16];
    EXPECT_EQ(Sym<FCACHE_LOAD_FN>(FCACHE_SYM_LOAD)(ssd, backing, small, sizeof(small)), -1);
    ASSERT_EQ(Sym<FCACHE_LOAD_FN>(FCACHE_SYM_LOAD)(ssd, backing, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/mapper/cachedev_md4");
    EXPECT_EQ(InUse(), 2048u * 1024);
    EXPECT_EQ(Sym<FCACHE_UNLOAD_FN>(FCACHE_SYM_UNLOAD)(dev), 0);
    EXPECT_EQ(Sym<FCACHE_DESTROY_FN>(FCACHE_SYM_DESTROY)(ssd), 0);
    // Destroying removed what the SSD held, so there is nothing left to load.
    EXPECT_EQ(Sym<FCACHE_LOAD_FN>(FCACHE_SYM_LOAD)(ssd, backing, out, sizeof(out)), -1);
}

TEST_F(SsdStandin, ConfigurationsByRaidUuidAndReference)
{
    char uuid[] = "ssd-uuid", cache[] = "/dev/md5", raid[] = "raid-1", raid2[] = "raid-2", backing[] = "/dev/md4",
         ref[] = "/volume2", name[] = "ssd_1", disks[] = "0-3,0-4";
    FCACHE_CONF c = {uuid, cache, raid, backing, ref, 1, 2, 3, 4, nullptr, name, disks, {0, 0}, 1};
    auto *set = Sym<FCACHE_CONFIG_SET_FN>(FCACHE_SYM_CONFIG_SET);
    auto *get = Sym<FCACHE_CONFIG_GET_FN>(FCACHE_SYM_CONFIG_GET);
    auto *search = Sym<FCACHE_CONF_SEARCH_FN>(FCACHE_SYM_CONF_SEARCH);
    auto *del = Sym<FCACHE_CONFIG_DELETE_FN>(FCACHE_SYM_CONFIG_DELETE);
    auto *release = Sym<FCACHE_CONFIG_FREE_FN>(FCACHE_SYM_CONFIG_FREE);
    ASSERT_EQ(set(&c), 0);
    c.healthy = 0;
    ASSERT_EQ(set(&c), 0);  // the same RAID UUID: replaced
    // Only the RAID UUID changes, which makes this a second entry with the same reference; three
    // calls to set therefore leave two configurations.
    c.szRaidUUID = raid2;
    ASSERT_EQ(set(&c), 0);

    FCACHE_CONF *list = nullptr;
    ASSERT_EQ(get(nullptr, &list), 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->pNext, nullptr);
    EXPECT_EQ(list->pNext->pNext, nullptr);
    EXPECT_STREQ(list->szRaidUUID, "raid-1");
    EXPECT_EQ(list->healthy, 0);
    EXPECT_STREQ(list->szDiskList, "0-3,0-4");
    EXPECT_EQ(list->param3, 4);

    FCACHE_QUERY byRef = {FCACHE_QUERY_REFERENCE, {0, 0}, nullptr, ref};
    FCACHE_CONF *found = nullptr;
    EXPECT_EQ(search(&byRef, list, &found), 1);
    // The search returns a pointer into the caller's list, not a copy, so releasing the list is
    // enough and found must not be used afterwards.
    EXPECT_EQ(found, list);
    release(list);

    // The same deletion with one unused word set to 1. It must be refused and leave the entry for
    // the clean query that follows.
    FCACHE_QUERY dirty = {FCACHE_QUERY_RAID_UUID, {0, 1}, raid, nullptr};
    EXPECT_EQ(del(&dirty), -1);
    FCACHE_QUERY byRaid = {FCACHE_QUERY_RAID_UUID, {0, 0}, raid, nullptr};
    ASSERT_EQ(del(&byRaid), 0);
    list = nullptr;
    ASSERT_EQ(get(nullptr, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->szRaidUUID, "raid-2");
    release(list);
    // Deletes by reference this time, removing the raid-2 entry that the deletion by RAID UUID
    // left behind.
    ASSERT_EQ(del(&byRef), 0);
    list = nullptr;
    ASSERT_EQ(get(nullptr, &list), 0);
    // Having no configurations is a success with a null list, not an error.
    EXPECT_EQ(list, nullptr);
}

TEST_F(SsdStandin, RequestedFailureChangesNothingAndEveryCallIsJournalled)
{
    char ssd[] = "/dev/md5", backing[] = "/dev/md4", out[128] = "";
    FCACHE_CREATE_PARAM p = {ssd, backing, {0, 0}, 64, 0, 0, 0, 0};
    // The number after the name is the result to return; -7 differs from the ordinary -1, so the
    // failure is known to be the requested one.
    sb.Write("/.fcache/fail", "VELMFlashCacheCreate -7\n");
    EXPECT_EQ(Sym<FCACHE_CREATE_FN>(FCACHE_SYM_CREATE)(&p, out, sizeof(out)), -7);
    EXPECT_FALSE(sb.Exists("/.fcache/state"));
    FCACHE_STAT *st = nullptr;
    // A device query uses only the first key, so filling the second one as well gets it refused.
    FCACHE_QUERY withKey4 = {FCACHE_QUERY_DEVICE, {0, 0}, ssd, backing};
    EXPECT_EQ(Sym<FCACHE_STAT_GET_FN>(FCACHE_SYM_STAT_GET)(&withKey4, &st), -1);
    // Both failed calls appear with their full arguments; the 128 is the size of the output
    // buffer.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"VELMFlashCacheCreate\t{/dev/md5,/dev/md4,0,0,64,0,0,0,0}\t128",
                                                   "VELMFlashCacheStatGet\t{6,0,0,/dev/md5,/dev/md4}"}));
}

}  // namespace
