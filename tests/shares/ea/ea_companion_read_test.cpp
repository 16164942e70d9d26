// The stream companion an upgrade builds from a file's attribute files: a second name of
// another user's file, or a file of another owner than the file it belongs to, planted among
// them by a user of the share, is never read into it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ea_fixture.hpp"
#include "planted.hpp"
#include "planted_others.hpp"

namespace {

class EaCompanionRead : public velmtest::EaTest {
protected:
    void SetUp() override
    {
        sb.Mkdir("/simkernel");
        sb.Mkdir("/v/s");
        sb.Write("/v/s/f", "data", 0644);
        sb.Write("/v/s/@eaDir/f/user.own", "mine");
    }

    /* Plants at the per-file directory's entry name: a second name of another user's private
     * file, or (secondName false) that user's own file of one name. */
    void Plant(const std::string &name, bool secondName)
    {
        const std::string at = P("/v/s/@eaDir/f/" + name);
        if (secondName) {
            velmtest::PlantSecondNameOfOthersFile(at, P("/v/private"), "private\n");
            return;
        }
        sb.Write("/v/s/@eaDir/f/" + name, "private\n", 0600);
        ASSERT_EQ(chown(at.c_str(), velmtest::kOtherUser, velmtest::kOtherUser), 0);
    }
};

TEST_F(EaCompanionRead, AnUpgradeReadsOnlyTheFilesOwnAttributeFiles)
{
    for (bool secondName : {true, false}) {
        SCOPED_TRACE(secondName ? "a second name" : "another user's file");
        std::filesystem::remove_all(P("/v/s/@eaDir"));
        std::filesystem::remove_all(P("/v/private"));
        sb.Write("/v/s/@eaDir/f/user.own", "mine");
        Plant("user.theirs", secondName);
        velmtest::LogCapture log;
        ASSERT_GE(VELMEAUpgrade(P("/v/s/f").c_str(), VELM_EA_STREAM), 0) << log.All();
        const std::string stream = sb.Read("/v/s/@eaDir/f@VelmEAStream");
        EXPECT_NE(stream.find("mine"), std::string::npos);
        EXPECT_EQ(stream.find("private"), std::string::npos);
        EXPECT_TRUE(log.Contains("is not read")) << log.All();
    }
}

}  // namespace

namespace {

/* An old resource file planted in a file's per-file directory by a user of the share (a
 * second name of another user's private file, or their own file) would become the file's
 * resource companion and give it its flags: it is left where it is, and the file keeps its
 * mode. */
TEST_F(EaCompanionRead, AnUpgradeTakesOnlyTheFilesOwnResourceFile)
{
    // A read-only and hidden file's AFP information, and a fork.
    const std::string old = velmtest::AdHeader(VELM_AD_VERSION2, {{14, 50, 4}, {2, 54, 7}})
                                .PadTo(50)
                                .U16(0)
                                .U16(0x0021)
                                .Raw("private")
                                .Str();
    for (bool secondName : {true, false}) {
        SCOPED_TRACE(secondName ? "a second name" : "another user's file");
        std::filesystem::remove_all(P("/v/s/@eaDir"));
        std::filesystem::remove_all(P("/v/private"));
        sb.Mkdir("/v/s/@eaDir/f");
        if (secondName) {
            velmtest::PlantSecondNameOfOthersFile(P("/v/s/@eaDir/f/VELM:Resource"), P("/v/private"), old);
        } else {
            sb.Write("/v/s/@eaDir/f/VELM:Resource", old, 0600);
            ASSERT_EQ(chown(P("/v/s/@eaDir/f/VELM:Resource").c_str(), velmtest::kOtherUser, velmtest::kOtherUser), 0);
        }
        const auto before = velmtest::StateOf(P("/v/s/@eaDir/f/VELM:Resource"));
        velmtest::LogCapture log;
        EXPECT_EQ(VELMEAUpgrade(P("/v/s/f").c_str(), VELM_EA_RESOURCE), 2) << log.All();
        EXPECT_FALSE(sb.Exists("/v/s/@eaDir/f@VelmResource"));
        EXPECT_EQ(velmtest::StateOf(P("/v/s/@eaDir/f/VELM:Resource")), before);
        EXPECT_EQ(velmtest::StateOf(P("/v/s/f")).mode & 07777, 0644u);
        EXPECT_TRUE(log.Contains("is not read")) << log.All();
    }
}

}  // namespace
