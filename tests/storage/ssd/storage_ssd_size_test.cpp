// How much SSD cache the memory allows: the library's figures, the free-memory and minimum
// checks, and the cache settings.
#include <gtest/gtest.h>

#include <string>

#include "case_name.hpp"
#include "ssd_fixture.hpp"

namespace {

constexpr uint64_t kGiB = 1ull << 30;
constexpr uint64_t kKiBPerGiB = 1ull << 20;
// 4 GiB of memory; with the stand-in's 16 bytes per 4096-byte block a quarter of it
// serves 256 GiB of cache.
constexpr uint64_t kTotalKiB = 4 * kKiBPerGiB;
// The default factor is 4, so the library is asked about 4 GiB / 4 = 1073741824 bytes; the 1024
// turns KiB into bytes.
constexpr uint64_t kQuarter = kTotalKiB * 1024 / 4;
constexpr uint64_t kAllowedGiB = 256;

struct SizeCase {
    const char *name;
    std::string settings;  // lines of /etc/velminfo.conf
    uint64_t usedKiB;      // cache in use
    uint64_t freeKiB, buffersKiB, cachedKiB;
    // Checked through the journal, so a wrong factor shows up even where the resulting size would
    // be 0 anyway.
    uint64_t memArg;       // what the library is asked about
    uint64_t bytes;
    int usable;
};

// GoogleTest finds this overload by argument-dependent look-up and prints the row's name in place
// of a dump of its bytes.
void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

// The value is passed as text so that rows can hold settings that are no valid number.
std::string Setting(const char *key, const char *value)
{
    return std::string(key) + "=\"" + value + "\"\n";
}

// Use is counted in half GiB so that 1.5 GiB left can be written: 2 * 256 - 3 = 509 halves are
// 254.5 GiB. Free memory is fixed at 1 GiB, above the default tenth of 4 GiB, so only a row that
// changes the threshold fails that check.
SizeCase Row(const char *name, std::string settings, uint64_t usedGiBx2, uint64_t bytes, int usable,
             uint64_t memArg = kQuarter)
{
    return {name, settings, usedGiBx2 * kKiBPerGiB / 2, kKiBPerGiB, 0, 0, memArg, bytes, usable};
}

// The minimum is inclusive and defaults to 10 GiB: 9 left is refused, 10 is taken. A factor that
// is 0, negative, empty, fractional or not a number falls back to the default 4, whereas one too
// large for 64 bits is honoured and leaves 0 bytes to ask about. With a threshold factor of 1 all
// 4 GiB would have to be free, and only 1 GiB is.
const SizeCase kSizeCases[] = {
    Row("defaults", "", 0, kAllowedGiB * kGiB, 1),
    Row("in_use_equals_allowed", "", 2 * kAllowedGiB, 0, 0),
    Row("in_use_above_allowed", "", 600, 0, 0),
    Row("min_2_refuses_1_5_left", Setting("min_cache_size_gb", "2"), 2 * kAllowedGiB - 3, 0, 0),
    Row("min_2_takes_3_left", Setting("min_cache_size_gb", "2"), 2 * (kAllowedGiB - 3), 3 * kGiB, 1),
    Row("default_min_refuses_9_left", "", 2 * (kAllowedGiB - 9), 0, 0),
    Row("default_min_takes_10_left", "", 2 * (kAllowedGiB - 10), 10 * kGiB, 1),
    Row("factor_8", Setting("mem_for_cache_factor", "8"), 0, 128 * kGiB, 1, kQuarter / 2),
    Row("factor_0_default", Setting("mem_for_cache_factor", "0"), 0, kAllowedGiB * kGiB, 1),
    Row("factor_negative_default", Setting("mem_for_cache_factor", "-2"), 0, kAllowedGiB * kGiB, 1),
    Row("factor_text_default", Setting("mem_for_cache_factor", "abc"), 0, kAllowedGiB * kGiB, 1),
    Row("factor_fraction_default", Setting("mem_for_cache_factor", "4.5"), 0, kAllowedGiB * kGiB, 1),
    Row("factor_empty_default", Setting("mem_for_cache_factor", ""), 0, kAllowedGiB * kGiB, 1),
    Row("factor_huge_gives_nothing", Setting("mem_for_cache_factor", "99999999999999999999"), 0, 0, 0, 0),
    // 2^34 + 1 GiB wraps to 1 GiB in 64 bits.
    Row("min_gib_never_wraps", Setting("min_cache_size_gb", "17179869185"), 2 * (kAllowedGiB - 3), 0, 0),
    Row("min_beyond_64_bits", Setting("min_cache_size_gb", "99999999999999999999"), 0, 0, 0),
    Row("threshold_1_wants_all_memory_free", Setting("free_mem_threshold_factor", "1"), 0, 0, 0),
};

class SsdSize : public ssdtest::SsdTest {
protected:
    void SetUp() override
    {
        ssdtest::SsdTest::SetUp();
        PlaceLibrary();
    }
    // Zero writes an empty state, meaning no cache at all, rather than a cache of size 0.
    void Used(uint64_t kib) const
    {
        State(kib ? "cache\t=/dev/mapper/cachedev_md2\t=/dev/md9\t=/dev/md2\t" + std::to_string(kib) + "\t1\t1\n"
                  : "");
    }
    // Both calls are expected in this order for refused rows too: neither the minimum nor the
    // free-memory check cuts the sequence short.
    std::vector<std::string> Asked(uint64_t memArg) const
    {
        return {"VELMFlashCacheCountByMemSize\t" + std::to_string(memArg) + "\t4096\t0",
                "VELMFlashCacheCacheSizeGet\t(null)"};
    }
};

class SsdSizeTable : public SsdSize, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SsdSizeTable, Evaluates)
{
    const SizeCase &c = GetParam();
    // The unrelated first line makes the reader pass over a key it was not asked for.
    sb.Write("/etc/velminfo.conf", "hostname=\"box\"\n" + c.settings);
    Memory(kTotalKiB, c.freeKiB, c.buffersKiB, c.cachedKiB);
    Used(c.usedKiB);
    // Neither start value is a possible result, so a refusal that leaves an output unwritten is
    // noticed.
    uint64_t bytes = 12345;
    int usable = 7;
    ASSERT_EQ(VELMSpaceSSDCacheSizeEvaluate(&bytes, &usable), 0);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(usable, c.usable);
    EXPECT_EQ(Journal(), Asked(c.memArg));
}

INSTANTIATE_TEST_SUITE_P(Cases, SsdSizeTable, ::testing::ValuesIn(kSizeCases),
                         [](const auto &info) { return velmtest::CaseName(info.param.name); });

TEST_F(SsdSize, FreeMemoryIsFreeBuffersAndCachedAgainstATenth)
{
    // A tenth of 4 GiB is 429496729 bytes.
    const struct {
        // The split rows add up to 419431 and 419430 KiB, just either side of the limit, so
        // leaving out buffers or cached memory would fail the first of them. A factor of 0 falls
        // back to 10, and 20 halves the limit to 214748364 bytes.
        const char *settings;
        uint64_t freeKiB, buffersKiB, cachedKiB;
        int usable;
    } cases[] = {
        {"", 419430, 0, 0, 0},   // 429496320 bytes
        {"", 419431, 0, 0, 1},   // 429497344 bytes
        {"", 200000, 150000, 69431, 1},
        {"", 200000, 150000, 69430, 0},
        {"free_mem_threshold_factor=\"0\"\n", 419430, 0, 0, 0},
        {"free_mem_threshold_factor=\"20\"\n", 419430, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.settings) + std::to_string(c.freeKiB + c.buffersKiB + c.cachedKiB));
        sb.Write("/etc/velminfo.conf", c.settings);
        Memory(kTotalKiB, c.freeKiB, c.buffersKiB, c.cachedKiB);
        uint64_t bytes = 1;
        int usable = -1;
        ASSERT_EQ(VELMSpaceSSDCacheSizeEvaluate(&bytes, &usable), 0);
        EXPECT_EQ(usable, c.usable);
        // Too little free memory also sets the size to 0, although the cache itself would be
        // allowed 256 GiB.
        EXPECT_EQ(bytes, c.usable ? kAllowedGiB * kGiB : 0);
    }
}

TEST_F(SsdSize, MissingSettingsFileTakesTheDefaults)
{
    velmtest::LogCapture log;
    Memory(kTotalKiB, kKiBPerGiB, 0, 0);
    uint64_t bytes = 0;
    int usable = 0;
    ASSERT_EQ(VELMSpaceSSDCacheSizeEvaluate(&bytes, &usable), 0);
    EXPECT_EQ(bytes, kAllowedGiB * kGiB);
    EXPECT_EQ(usable, 1);
    // The missing file is reported in the log but does not fail the call.
    EXPECT_TRUE(log.Contains("Fail to get [mem_for_cache_factor] from [/etc/velminfo.conf]")) << log.All();
}

TEST_F(SsdSize, Failures)
{
    uint64_t bytes = 0;
    int usable = 0;
    EXPECT_EQ(VELMSpaceSSDCacheSizeEvaluate(nullptr, &usable), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSpaceSSDCacheSizeEvaluate(&bytes, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);

    // Settings now exist but no memory figures do, so the evaluation must stop before it reaches
    // the library.
    sb.Write("/etc/velminfo.conf", "");
    {
        velmtest::LogCapture log;
        EXPECT_EQ(VELMSpaceSSDCacheSizeEvaluate(&bytes, &usable), -1);
        EXPECT_TRUE(log.Contains("Fail to get system momory info")) << log.All();
        EXPECT_TRUE(Journal().empty());
    }
    Memory(kTotalKiB, kKiBPerGiB, 0, 0);
    const struct {
        const char *fail;
        const char *message;
        // The failing call is journalled as well: 1 when the first one fails, 2 when the first
        // succeeds and the second fails.
        size_t calls;
    } cases[] = {
        {"VELMFlashCacheCountByMemSize", "VELMFlashCacheCountByMemSize fail", 1},
        {"VELMFlashCacheCacheSizeGet", "Fail to get total cache size", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fail);
        sb.Write("/.fcache/journal", "");
        Fail(c.fail);
        velmtest::LogCapture log;
        EXPECT_EQ(VELMSpaceSSDCacheSizeEvaluate(&bytes, &usable), -1);
        EXPECT_TRUE(log.Contains(c.message)) << log.All();
        EXPECT_EQ(Journal().size(), c.calls);
    }
}

TEST_F(SsdSize, MissingLibraryOrSymbolFails)
{
    sb.Write("/etc/velminfo.conf", "");
    Memory(kTotalKiB, kKiBPerGiB, 0, 0);
    uint64_t bytes = 0;
    int usable = 0;
    unlink(sb.Path(FCACHE_LIB_PATH).c_str());
    {
        velmtest::LogCapture log;
        EXPECT_EQ(VELMSpaceSSDCacheSizeEvaluate(&bytes, &usable), -1);
        EXPECT_TRUE(log.Contains("Failed to dlopen [VELMFlashCacheCountByMemSize] of [/lib/libvelmflashcache.so]"))
            << log.All();
    }
    // This variant has the first function but not the second, so the evaluation fails only at its
    // second look-up.
    PlaceLibrary(true);
    velmtest::LogCapture log;
    EXPECT_EQ(VELMSpaceSSDCacheSizeEvaluate(&bytes, &usable), -1);
    EXPECT_TRUE(log.Contains("Failed to dlopen [VELMFlashCacheCacheSizeGet] of [/lib/libvelmflashcache.so]"))
        << log.All();
}

}  // namespace
