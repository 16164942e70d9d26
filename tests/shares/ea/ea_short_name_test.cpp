// Companions at a shortened name that another file of the folder shortens to as well: no
// road takes, reads, moves or removes them for the file that did not write them.
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ea_fixture.hpp"
#include "fakes.hpp"

namespace {

const std::string kHead(241, 'h');
const std::string kTail(10, 'z');  // 253 bytes: within a file name's 255
// 'a' + 'b' == 'b' + 'a': the check character of both is the same.
const std::string kAnn = kHead + "ab" + kTail;
const std::string kBob = kHead + "ba" + kTail;

/* A road for ann's file; refused: it fails (a copy leaves out what it may not take). */
struct Road {
    const char *what;
    std::function<int(const std::string &from, const std::string &to)> run;
    bool fails = true;
};

std::vector<Road> Roads()
{
    return {
        {"remove", [](const std::string &from, const std::string &) { return VELMEARemove(from.c_str(), -1, nullptr); }},
        {"rename",
         [](const std::string &from, const std::string &to) {
             // The file is renamed first, in its folder; its companions follow.
             const std::string inPlace = from.substr(0, from.rfind('/') + 1) + to.substr(to.rfind('/') + 1);
             if (rename(from.c_str(), inPlace.c_str()) != 0)
                 return 1;
             return VELMEARename(from.c_str(), inPlace.c_str(), -1, nullptr);
         }},
        {"copy", [](const std::string &from, const std::string &to) { return VELMEACopy(from.c_str(), to.c_str(), 0, 1, -1, -1, 0, 0); }, false},
        {"move", [](const std::string &from, const std::string &to) { return VELMEACopy(from.c_str(), to.c_str(), 1, 1, -1, -1, 0, 0); }},
        {"open",
         [](const std::string &from, const std::string &) {
             int fd = VELMEAOpen(VELM_EA_TYPE_EADIR, from.c_str(), VELM_EA_STREAM, O_RDWR, VELM_EA_KIND_COMPANION);
             if (fd >= 0)
                 close(fd);
             return fd;
         }},
        {"upgrade", [](const std::string &from, const std::string &) { return VELMEAUpgrade(from.c_str(), VELM_EA_RESOURCE); }},
    };
}

class EaShortName : public velmtest::EaTest {
protected:
    velmtest::FakePrograms fakes{sb};
    void SetUp() override
    {
        fakes.Install(VELM_EA_ACLTOOL);
        sb.Mkdir("/simkernel");
        sb.Mkdir("/v/t");
    }
    // The shortened name, as in a folder of no other file.
    std::string Short(const std::string &name) const
    {
        char buf[4096];
        EXPECT_EQ(0, VELMEAPath(VELM_EA_TYPE_EADIR, P("/none/" + name).c_str(), VELM_EA_STREAM, buf, sizeof(buf)));
        std::string path = buf;
        return path.substr(path.rfind('/') + 1, path.size() - path.rfind('/') - 1 - strlen("@" VELM_EA_STREAM));
    }
};

TEST_F(EaShortName, ACompanionNameTwoFilesShortenToIsNeitherFilesToActOn)
{
    const std::string shared = Short(kAnn);
    ASSERT_EQ(shared, Short(kBob));
    ASSERT_EQ(242u, shared.size());
    // Bob's companions beside ann's file; the other of the pair is bob's, or a file whose
    // whole name is the shortened one.
    for (const std::string &other : {kBob, shared})
        for (const Road &road : Roads()) {
            SCOPED_TRACE(std::string(road.what) + (other == kBob ? ", a permuted name" : ", the short name itself"));
            std::filesystem::remove_all(P("/v/s"));
            std::filesystem::remove_all(P("/v/t"));
            sb.Mkdir("/v/t");
            sb.Write("/v/s/" + kAnn, "ann");
            sb.Write("/v/s/" + other, "bob");
            sb.Write("/v/s/@eaDir/" + shared + "@" VELM_EA_STREAM, "bob's stream");
            sb.Write("/v/s/@eaDir/" + kAnn + "/VELM:Resource", "old fork");
            const int rc = road.run(P("/v/s/" + kAnn), P("/v/t/new"));
            EXPECT_EQ(road.fails, rc < 0) << rc;
            EXPECT_EQ("bob's stream", sb.Read("/v/s/@eaDir/" + shared + "@" VELM_EA_STREAM));
            EXPECT_FALSE(sb.Exists("/v/s/@eaDir/" + shared + "@" VELM_EA_RESOURCE));
            EXPECT_FALSE(sb.Exists("/v/t/@eaDir/new@" VELM_EA_STREAM));
            EXPECT_FALSE(sb.Exists("/v/s/@eaDir/new@" VELM_EA_STREAM));
        }
}

TEST_F(EaShortName, AFileIsRefusedTheCompanionsOfAnotherAtItsDestination)
{
    // Ann's file alone at its source; at the destination bob's file has the short name.
    sb.Write("/v/s/" + kAnn, "ann");
    sb.Write("/v/s/@eaDir/" + Short(kAnn) + "@" VELM_EA_STREAM, "ann's stream");
    sb.Write("/v/t/" + kAnn, "ann");
    sb.Write("/v/t/" + kBob, "bob");
    sb.Write("/v/t/@eaDir/" + Short(kBob) + "@" VELM_EA_STREAM, "bob's stream");
    EXPECT_EQ(-1, VELMEACopy(P("/v/s/" + kAnn).c_str(), P("/v/t/" + kAnn).c_str(), 1, 1, -1, -1, 0, 0));
    EXPECT_EQ("bob's stream", sb.Read("/v/t/@eaDir/" + Short(kBob) + "@" VELM_EA_STREAM));
    EXPECT_EQ("ann's stream", sb.Read("/v/s/@eaDir/" + Short(kAnn) + "@" VELM_EA_STREAM)) << "the move kept its source";

    // A name that shortens alone is its companions' own on every road.
    std::filesystem::remove(P("/v/t/" + kBob));
    std::filesystem::remove(P("/v/t/@eaDir/" + Short(kBob) + "@" VELM_EA_STREAM));
    ASSERT_EQ(0, VELMEACopy(P("/v/s/" + kAnn).c_str(), P("/v/t/" + kAnn).c_str(), 1, 1, -1, -1, 0, 0));
    EXPECT_EQ("ann's stream", sb.Read("/v/t/@eaDir/" + Short(kAnn) + "@" VELM_EA_STREAM));
    EXPECT_FALSE(sb.Exists("/v/s/@eaDir/" + Short(kAnn) + "@" VELM_EA_STREAM));
}

}  // namespace
