// Shares on two real ext4 file systems (loop-mounted images as /volume1 and /volume2 of the
// sandbox): a share moved across them, and a delete whose background removal ends.
#include <string>
#include <vector>

#include "platform/clock.h"
#include "shareset_fixture.hpp"

namespace {

class ShareLoop : public velmtest::ShareSetBase {
protected:
    void SetUp() override
    {
        box.Mkdir("/images");
        std::string why;
        for (int n : {1, 2}) {
            const std::string vol = "/volume" + std::to_string(n);
            box.Mkdir(vol);
            if (!velmtest::MountExt4Image(box.Path("/images/v" + std::to_string(n) + ".img"), 64ull << 20,
                                          box.Path(vol), loops_[n - 1], why))
                GTEST_SKIP() << why;
        }
        Volumes();
    }
    velmtest::Loop loops_[2];
};

TEST_F(ShareLoop, AShareMovesToTheOtherFileSystemWhole)
{
    ASSERT_EQ(0, Create("docs", "/volume1/docs"));
    const std::string big(3 << 20, 'b');
    box.Write("/volume1/docs/big.bin", big);
    box.Write("/volume1/docs/sub/deeper/a.txt", "a");
    ASSERT_EQ(0, Change("docs", "docs", "/volume2/docs"));
    EXPECT_EQ(big, box.Read("/volume2/docs/big.bin"));
    EXPECT_EQ("a", box.Read("/volume2/docs/sub/deeper/a.txt"));
    EXPECT_FALSE(box.Exists("/volume1/docs"));
    EXPECT_FALSE(box.Exists("/volume2/@tmp/docs"));
    EXPECT_EQ("/volume2/docs", PathOf("docs"));
    EXPECT_TRUE(ConfHas("\tpath=/volume2/docs\n"));
}

TEST_F(ShareLoop, ADeletedSharesDataIsRemovedInTheBackground)
{
    ASSERT_EQ(0, Create("docs", "/volume2/docs"));
    for (int i = 0; i < 50; i++)
        box.Write("/volume2/docs/d" + std::to_string(i % 5) + "/f" + std::to_string(i), std::string(4096, 'x'));
    VLIB_MRESULT *result = VLIBCMResultAlloc();
    const char *names[] = {"docs"};
    EXPECT_EQ(0, VELMShareDelete(names, 1, 1, &result));
    EXPECT_EQ(0, VLIBCMResultCoreErrorsGet(result)[0]);
    VLIBCMResultFree(result);
    EXPECT_FALSE(box.Exists("/volume2/docs"));
    EXPECT_TRUE(RemovedInBackground("/volume2", "docs"));
    EXPECT_EQ("<none>", PathOf("docs"));
}

}  // namespace
