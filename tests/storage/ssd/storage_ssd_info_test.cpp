// The SSD cache space of a cached volume: from the layer status file through the
// library's statistics to the space enumeration, or from the SSD path alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ssd_fixture.hpp"

namespace {

const char *kLayerFile = "/tmp/vspace_layer.status";
const char *kCacheDev = "/dev/mapper/cachedev_md4";

// The caller supplies the children of the inner reference element; an empty refs leaves that
// element empty, as for the SSD space, which carries no volume.
std::string MdSpace(const char *path, const char *reference, const char *uuid, const std::string &refs)
{
    return std::string("<space path=\"") + path + "\" reference=\"" + reference + "\" >\n<device>\n<raid path=\"" +
           path + "\" uuid=\"" + uuid + "\" level=\"raid1\" version=\"1.2\">\n</raid>\n</device>\n<reference>\n" +
           refs + "</reference>\n</space>\n";
}

// Lets unique_ptr release a record through the library's own free function; unique_ptr does not
// call it for a null pointer, so a failed look-up needs no special case.
struct ListFree {
    void operator()(SPACE_INFO *p) const { VELMSpaceInfoListFree(p); }
};

class SsdInfo : public ssdtest::SsdTest {
protected:
    void SetUp() override
    {
        SsdTest::SetUp();
        PlaceLibrary();
        Healthy(4, 1, {"sda3", "sdb3"});
        Healthy(5, 1, {"sdc1", "sdd1"});
        // The SSD space is tied to its volume's space by UUID: the bb:04 inside its reference is
        // the UUID given to /dev/md4.
        sb.Write("/tmp/space/space_mapping.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n" +
                     MdSpace("/dev/md4", "/volume2", "bb:04", "<volume path=\"/volume2\" dev_path=\"/dev/md4\">\n</volume>\n") +
                     MdSpace("/dev/md5", "@ssd_cache:bb:04", "cc:05", "") + "</spaces>\n");
        // The /volume3 line carries an overlong device on purpose: 12 characters of /dev/mapper/
        // plus 120 make 132. It serves only the buffer-length row of Failures.
        sb.Write(kLayerFile, std::string("u-4=\"SPACE:/dev/md4,FCACHE:") + kCacheDev + ",REFERENCE:/volume2\"\n" +
                                 "u-3=\"SPACE:/dev/md3,FCACHE:/dev/mapper/" + std::string(120, 'c') +
                                 ",REFERENCE:/volume3\"\n");
        State(std::string("cache\t=") + kCacheDev + "\t=/dev/md5\t=/dev/md4\t1048576\t1\t1\n");
    }
    int Get(const char *reference, const char *spacePath, const char *ssdPath)
    {
        SSD_CACHE_QUERY q = {const_cast<char *>(reference), const_cast<char *>(spacePath),
                             const_cast<char *>(ssdPath)};
        SPACE_INFO *out = nullptr;
        int rc = VELMSpaceSSDCacheInfoGet(&q, &out);
        // Taken over even on failure, so the previous record is dropped and a test can check that
        // a failed call left the output null.
        space.reset(out);
        return rc;
    }
    // The 6 is FCACHE_QUERY_DEVICE, followed by the two unused words and the two keys. The list
    // that was fetched must also be freed, hence the second entry.
    std::vector<std::string> StatCalls() const
    {
        return {std::string("VELMFlashCacheStatGet\t{6,0,0,") + kCacheDev + ",(null)}", "VELMFlashCacheStatFree"};
    }
    std::unique_ptr<SPACE_INFO, ListFree> space;
};

TEST_F(SsdInfo, ByReferenceOrSpacePathThroughTheCacheStatistics)
{
    // In the last row /dev/md9 is in no layer line, yet the reference alone is enough to find the
    // cache.
    const struct {
        const char *reference, *spacePath;
    } cases[] = {{"/volume2", nullptr}, {nullptr, "/dev/md4"}, {"/volume2", "/dev/md9"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.reference ? c.reference : "-") + " " + (c.spacePath ? c.spacePath : "-"));
        sb.Write("/.fcache/journal", "");
        // The SSD path given here is deliberately not the answer: with a reference or space path
        // present it is disregarded, and /dev/md5 still comes out.
        ASSERT_EQ(Get(c.reference, c.spacePath, "/dev/md4"), 0);
        ASSERT_NE(space, nullptr);
        EXPECT_STREQ(space->szPath, "/dev/md5");
        EXPECT_EQ(space->spaceType, SPACE_TYPE_SSD_CACHE);
        EXPECT_EQ(space->pNext, nullptr);
        EXPECT_EQ(Journal(), StatCalls());
    }
}

TEST_F(SsdInfo, BySsdPathAloneNeedsNoLayerLineNorLibrary)
{
    unlink(sb.Path(kLayerFile).c_str());
    unlink(sb.Path(FCACHE_LIB_PATH).c_str());
    ASSERT_EQ(Get(nullptr, nullptr, "/dev/md5"), 0);
    EXPECT_STREQ(space->szPath, "/dev/md5");
    EXPECT_TRUE(Journal().empty());
    // A reference makes the layer file necessary again. The call fails instead of falling back to
    // the SSD path, which was enough three lines earlier.
    EXPECT_EQ(Get("/volume2", nullptr, "/dev/md5"), -1);
}

TEST_F(SsdInfo, Failures)
{
    // The expected calls show how far a look-up got: none before the layer line is found, the
    // statistics query alone when it yields nothing to free, and both calls once an entry came
    // back. An empty state keeps whatever the file already holds, so a new row placed after one
    // that sets it inherits that state.
    const struct {
        const char *name;
        const char *reference, *ssdPath;
        std::string state, fail;
        const char *message;
        std::vector<std::string> calls;
    } cases[] = {
        {"no layer line", "/volume9", nullptr, "", "", "failed to get layer path of [/volume9] or []", {}},
        {"statistics fail", "/volume2", nullptr, "", "VELMFlashCacheStatGet",
         "failed to get status of flashcache [/dev/mapper/cachedev_md4][0x8000",
         {"VELMFlashCacheStatGet\t{6,0,0,/dev/mapper/cachedev_md4,(null)}"}},
        {"no statistics", "/volume2", nullptr, "cache\t=/dev/mapper/other\t=/dev/md5\t=/dev/md7\t1\t1\t1\n", "",
         "failed to get status of flashcache [/dev/mapper/cachedev_md4][0x0600",
         {"VELMFlashCacheStatGet\t{6,0,0,/dev/mapper/cachedev_md4,(null)}"}},
        {"cache on no known space", "/volume2", nullptr,
         "cache\t=/dev/mapper/cachedev_md4\t=/dev/md6\t=/dev/md4\t1\t1\t1\n", "",
         "failed to get SSD space [/dev/md6] of flashcache, ret=0",
         {"VELMFlashCacheStatGet\t{6,0,0,/dev/mapper/cachedev_md4,(null)}", "VELMFlashCacheStatFree"}},
        // A cut device would name the cache of the first 127 characters.
        {"cache device longer than its buffer", "/volume3", nullptr,
         "cache\t=/dev/mapper/" + std::string(115, 'c') + "\t=/dev/md5\t=/dev/md3\t1\t1\t1\n", "",
         "failed to get layer path of [/volume3] or [][0x0100", {}},
        {"no such SSD space", nullptr, "/dev/md6", "", "", "failed to get SSD space [/dev/md6] of flashcache, ret=0",
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sb.Write("/.fcache/journal", "");
        if (!c.state.empty())
            State(c.state);
        // Written for all rows, because an empty text is what clears the failure requested by an
        // earlier one.
        sb.Write("/.fcache/fail", c.fail);
        velmtest::LogCapture log;
        EXPECT_EQ(Get(c.reference, nullptr, c.ssdPath), -1);
        EXPECT_EQ(space, nullptr);
        EXPECT_TRUE(log.Contains(c.message)) << log.All();
        EXPECT_EQ(Journal(), c.calls);
    }
}

TEST_F(SsdInfo, StatisticsFreeMissingIsOnlyLogged)
{
    // This variant of the library lacks the statistics free function but still has the query, so
    // the SSD path is found and the look-up succeeds.
    PlaceLibrary(true);
    velmtest::LogCapture log;
    ASSERT_EQ(Get("/volume2", nullptr, nullptr), 0);
    EXPECT_STREQ(space->szPath, "/dev/md5");
    EXPECT_TRUE(log.Contains("Failed to dlopen [VELMFlashCacheStatFree] of [/lib/libvelmflashcache.so]")) << log.All();
}

TEST_F(SsdInfo, BadArguments)
{
    SSD_CACHE_QUERY none = {nullptr, nullptr, nullptr};
    // A valid query, so that the null output pointer is the only thing wrong in the second call.
    SSD_CACHE_QUERY some = {nullptr, nullptr, const_cast<char *>("/dev/md5")};
    SPACE_INFO *out = nullptr;
    velmtest::LogCapture log;
    EXPECT_EQ(VELMSpaceSSDCacheInfoGet(nullptr, &out), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSpaceSSDCacheInfoGet(&some, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSpaceSSDCacheInfoGet(&none, &out), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_TRUE(log.Contains("bad parameters"));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(Journal().empty());
}

}  // namespace
