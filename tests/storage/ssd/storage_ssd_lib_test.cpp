// The loader of the flash-cache library: one handle per operation, opened by the first
// look-up, never kept when that look-up fails.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ssd_fixture.hpp"

namespace {

using ssdtest::SsdTest;

// Exercises VELMSpaceDlSymGet, which opens the library when the caller's handle is null and
// otherwise looks the symbol up in the open one. A failed look-up closes only a handle it opened
// itself. The fixture adds no SetUp, so the tests place the library themselves, and one can begin
// without it.
class SsdLib : public SsdTest {};

TEST_F(SsdLib, FirstLookupOpensAndLaterOnesReuseTheHandle)
{
    PlaceLibrary();
    void *h = nullptr;
    auto *count = reinterpret_cast<FCACHE_COUNT_BY_MEM_SIZE_FN *>(
        VELMSpaceDlSymGet(&h, FCACHE_LIB_PATH, FCACHE_SYM_COUNT_BY_MEM_SIZE));
    ASSERT_NE(count, nullptr);
    ASSERT_NE(h, nullptr);
    void *first = h;
    // With a handle already open the library path is not needed, so null is accepted here.
    auto *size = reinterpret_cast<FCACHE_CACHE_SIZE_GET_FN *>(VELMSpaceDlSymGet(&h, nullptr, FCACHE_SYM_CACHE_SIZE_GET));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(h, first);
    uint64_t out = 0;
    EXPECT_EQ(count(1 << 20, 4096, 0, &out), 0);
    // 1048576 / 16 gives 65536 blocks, times 4096 bytes is 268435456, or 256 MiB.
    EXPECT_EQ(out, (uint64_t)(1 << 20) / 16 * 4096);
    // Only the call through the pointer is journalled; looking symbols up leaves no trace.
    EXPECT_EQ(Journal(), std::vector<std::string>{"VELMFlashCacheCountByMemSize\t1048576\t4096\t0"});
    VELMSpaceDlClose(h);
    // Closing a null handle must be accepted, since callers may reach their clean-up without
    // having opened anything.
    VELMSpaceDlClose(nullptr);
}

TEST_F(SsdLib, FailuresLeaveNoHandle)
{
    velmtest::LogCapture log;
    void *h = nullptr;
    EXPECT_EQ(VELMSpaceDlSymGet(&h, FCACHE_LIB_PATH, FCACHE_SYM_STAT_GET), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    EXPECT_TRUE(log.Contains("Failed to dlopen [/lib/libvelmflashcache.so], errno=")) << log.All();
    EXPECT_EQ(h, nullptr);

    // Now the library opens but lacks the wanted symbol, so the error code differs and the new
    // handle must be given up again.
    PlaceLibrary(true);
    EXPECT_EQ(VELMSpaceDlSymGet(&h, FCACHE_LIB_PATH, FCACHE_SYM_STAT_FREE), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x8000);
    EXPECT_TRUE(log.Contains("Failed to dlsym, errno=")) << log.All();
    EXPECT_EQ(h, nullptr);

    // A handle the caller holds already stays its own after a failed look-up.
    ASSERT_NE(VELMSpaceDlSymGet(&h, FCACHE_LIB_PATH, FCACHE_SYM_STAT_GET), nullptr);
    void *held = h;
    EXPECT_EQ(VELMSpaceDlSymGet(&h, FCACHE_LIB_PATH, FCACHE_SYM_CACHE_SIZE_GET), nullptr);
    EXPECT_EQ(h, held);
    // Shows that the held handle is still usable after the failure, not merely unchanged in value.
    EXPECT_NE(VELMSpaceDlSymGet(&h, FCACHE_LIB_PATH, FCACHE_SYM_CONFIG_GET), nullptr);
    VELMSpaceDlClose(h);
}

TEST_F(SsdLib, BadArguments)
{
    PlaceLibrary();
    void *h = nullptr;
    // The last row has no library path and no open handle, so there is nothing to search; the same
    // null path is fine once a handle exists.
    const struct {
        void **handle;
        const char *lib, *sym;
    } cases[] = {{nullptr, FCACHE_LIB_PATH, FCACHE_SYM_LOAD},
                 {&h, FCACHE_LIB_PATH, nullptr},
                 {&h, nullptr, FCACHE_SYM_LOAD}};
    for (const auto &c : cases) {
        // Cleared so that the code checked below comes from this row and not from the one before.
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSpaceDlSymGet(c.handle, c.lib, c.sym), nullptr);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        EXPECT_EQ(h, nullptr);
    }
}

}  // namespace
