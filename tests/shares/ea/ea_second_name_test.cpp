// A second name in a share of another user's private file elsewhere: every road that writes
// or changes the file's attributes, fork or mode through its path refuses it, and the file
// outside keeps its bytes, mode, owner and change time.
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "ea_fixture.hpp"
#include "planted.hpp"
#include "planted_others.hpp"
#include "velm/copy.h"

namespace {

struct SecondNameRoad {
    const char *name;
    const char *kind;  // the file-system kind declared for the share
    int (*run)(const char *szPath);
    int code = VLIB_ERR_ACCESS;  // the error record the road leaves
};

void PrintTo(const SecondNameRoad &r, std::ostream *os) { *os << r.name; }

const SecondNameRoad kRoads[] = {
    {"ForkRead", "hfsplus",
     [](const char *p) {
         char buf[16];
         return VELMEAXattrGet(p, VELM_EA_XATTR_RFORK, buf, sizeof(buf));
     }},
    {"ForkWrite", "hfsplus", [](const char *p) { return VELMEAXattrSet(p, VELM_EA_XATTR_RFORK, "fork", 4, 0); }},
    {"AttributeWrite", "hfsplus", [](const char *p) { return VELMEAXattrSet(p, "com.apple.FinderInfo", "i", 1, 0); }},
    {"ArchiveBitSet", "vfat", [](const char *p) { return VELMEAArchiveBitSet(p); }},
    {"ArchiveBitClear", "vfat", [](const char *p) { return VELMBackupCleanFileArchiveBit(p); }, VLIB_ERR_OPEN},
};

class EaSecondName : public velmtest::EaTest, public ::testing::WithParamInterface<SecondNameRoad> {
protected:
    void SetUp() override
    {
        sb.Mkdir("/v/s");
        sb.Mkdir("/simkernel");
        chmod(P("/v/s").c_str(), 0777);
        sb.Write("/simfs/kinds", std::string(GetParam().kind) + " /v/s\n");
        outside = P("/v/private");
        velmtest::PlantSecondNameOfOthersFile(P("/v/s/hl"), outside, "private\n");
    }
    struct timespec ChangeTime() const
    {
        struct stat st = {};
        EXPECT_EQ(lstat(outside.c_str(), &st), 0);
        return st.st_ctim;
    }
    std::string outside;
};

}  // namespace

TEST_P(EaSecondName, IsRefusedAndTheFileOutsideIsNotTouched)
{
    const velmtest::HostFileState before = velmtest::StateOf(outside);
    const struct timespec changed = ChangeTime();
    usleep(10000);  // a change now would show in the change time
    velmtest::LogCapture log;
    errno = 0;
    EXPECT_EQ(GetParam().run(P("/v/s/hl").c_str()), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(VLIBCErrGet(), GetParam().code);
    EXPECT_TRUE(log.Contains("refused")) << log.All();
    EXPECT_EQ(velmtest::StateOf(outside), before);
    const struct timespec now = ChangeTime();
    EXPECT_TRUE(now.tv_sec == changed.tv_sec && now.tv_nsec == changed.tv_nsec)
        << "the mode or an attribute of the file outside was changed, even if only for a while";
}

INSTANTIATE_TEST_SUITE_P(Share, EaSecondName, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<SecondNameRoad> &i) { return std::string(i.param.name); });

using EaForkOfTwoNames = velmtest::EaTest;

TEST_F(EaForkOfTwoNames, AForkOfAFileOfTwoNamesIsReadWhenNoModeChangeIsNeeded)
{
    sb.Mkdir("/v/s");
    sb.Write("/simfs/kinds", "hfsplus /v/s\n");
    sb.Write("/v/s/f", "data", 0755);
    ASSERT_EQ(VELMEAXattrSet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, "fork", 4, 0), 0);
    // A share user's own file, given a second name (root's file of two names is never read).
    ASSERT_EQ(chown(P("/v/s/f").c_str(), velmtest::kOtherUser, velmtest::kOtherUser), 0);
    ASSERT_EQ(link(P("/v/s/f").c_str(), P("/v/s/g").c_str()), 0);
    char buf[16];
    // The stand-in keeps a fork by name: the first name's fork is read through it.
    EXPECT_EQ(VELMEAXattrGet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, buf, sizeof(buf)), 4);
    EXPECT_EQ(std::string(buf, 4), "fork");
    EXPECT_EQ(VELMEAXattrSet(P("/v/s/f").c_str(), VELM_EA_XATTR_RFORK, "new!", 4, 0), -1)
        << "writing the fork of a file of two names changes it under both";
}
