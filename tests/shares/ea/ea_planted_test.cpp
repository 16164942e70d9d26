// Companion folders in a share are never followed: an "@eaDir" (or a per-file directory
// or companion below it) that another user made a link to a folder outside the share is
// refused on every road, and nothing outside is read, moved, emptied or deleted.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ea_fixture.hpp"
#include "ea/ea_int.hpp"
#include "fakes.hpp"
#include "velm/fs.h"

using velmtest::LogCapture;

namespace {

// Sets up a share under /v and a folder /secret outside it, then takes a snapshot of /secret. A
// test plants links to it, runs the calls and compares Tree("/secret") with before, so an added,
// changed or removed entry shows.
class EaPlanted : public velmtest::EaTest {
protected:
    velmtest::FakePrograms fakes{sb};
    void SetUp() override
    {
        fakes.Install(VELM_EA_ACLTOOL);
        for (const char *tool : {"cp", "mv", "rm"})
            sb.LinkTool(std::string("/bin/") + tool, tool);
        sb.Mkdir("/simkernel");
        sb.Write("/simfs/kinds", "");
        // Root's folder outside the share, shaped like a companion folder of "f".
        sb.Write("/secret/f/key", "private key", 0600);
        // Through a link at /v/s/@eaDir the stream companion of f resolves to this very file, so a
        // refusal cannot be put down to a missing entry.
        sb.Write("/secret/f@VelmEAStream", "root stream", 0600);
        sb.Write("/secret/f@VelmResource", "root resource", 0600);
        chmod(P("/secret/f").c_str(), 0700);
        sb.Write("/v/s/f", "data");
        sb.Write("/v/d/f", "data");
        sb.Write("/v/d/g", "data");
        // Taken last: the snapshot holds modes, so the chmod above must already be done.
        before = Tree("/secret");
    }
    /* Every entry below a folder with its mode and content. */
    std::map<std::string, std::string> Tree(const std::string &abs)
    {
        std::map<std::string, std::string> out;
        for (const std::string &name : sb.List(abs)) {
            std::string at = abs + "/" + name;
            struct stat st;
            // lstat looks at the link itself. A planted "@eaDir" is no directory here, so the walk
            // does not step through it and report the secret as lying under /v.
            if (lstat(P(at).c_str(), &st) != 0)
                continue;
            // st_mode carries the file type with the permission bits, so a chmod or a file swapped
            // for a link changes the text even when the content stays the same.
            out[at] = std::to_string(st.st_mode) + (S_ISDIR(st.st_mode) ? "" : ":" + sb.Read(at));
            if (S_ISDIR(st.st_mode))
                for (const auto &[k, v] : Tree(at))
                    out[k] = v;
        }
        return out;
    }
    void PlantEaDir(const std::string &folder) { ASSERT_EQ(symlink(P("/secret").c_str(), P(folder + "/@eaDir").c_str()), 0); }
    std::map<std::string, std::string> before;
};

struct Road {
    const char *name;
    const char *planted;  // the folder whose "@eaDir" is the link
    // Gets the sandbox as an argument, since the table is built before any fixture exists. A
    // negative result counts as refused.
    std::function<int(const velmtest::Sandbox &)> run;
};

const Road kRoads[] = {
    {"remove", "/v/s", [](const velmtest::Sandbox &sb) { return VELMEARemove(sb.Path("/v/s/f").c_str(), FS_TYPE_EXT3, nullptr); }},
    {"rename from", "/v/s",
     [](const velmtest::Sandbox &sb) { return VELMEARename(sb.Path("/v/s/f").c_str(), sb.Path("/v/s/g").c_str(), FS_TYPE_EXT3, nullptr); }},
    {"rename into", "/v/d",
     [](const velmtest::Sandbox &sb) {
         // Gives the source a real per-file entry, so there is something to carry into the linked
         // folder of /v/d.
         sb.Write("/v/s/@eaDir/f/VELM_THUMB", "mine");
         return VELMEARename(sb.Path("/v/s/f").c_str(), sb.Path("/v/d/f").c_str(), FS_TYPE_EXT3, nullptr);
     }},
    {"open to read", "/v/s",
     [](const velmtest::Sandbox &sb) {
         return VELMEAOpen(VELM_EA_TYPE_EADIR, sb.Path("/v/s/f").c_str(), VELM_EA_STREAM, O_RDONLY,
                           VELM_EA_KIND_COMPANION);
     }},
    {"open to create", "/v/s",
     [](const velmtest::Sandbox &sb) {
         // /secret/f has no entry of this name, so a followed link would create one there and
         // change the snapshot.
         return VELMEAOpen(VELM_EA_TYPE_FILEDIR, sb.Path("/v/s/f").c_str(), "VELM@thumb", O_RDWR | O_CREAT,
                           VELM_EA_KIND_COMPANION);
     }},
    {"upgrade stream", "/v/s", [](const velmtest::Sandbox &sb) { return VELMEAUpgrade(sb.Path("/v/s/f").c_str(), VELM_EA_STREAM); }},
    {"upgrade resource", "/v/s", [](const velmtest::Sandbox &sb) { return VELMEAUpgrade(sb.Path("/v/s/f").c_str(), VELM_EA_RESOURCE); }},
    {"copy into per-file directory", "/v/d",
     [](const velmtest::Sandbox &sb) {
         sb.Write("/v/s/@eaDir/f/VELM_THUMB", "mine");
         return VELMEACopy(sb.Path("/v/s/f").c_str(), sb.Path("/v/d/f").c_str(), 0, 1, FS_TYPE_EXT3, FS_TYPE_EXT3, 0, 0);
     }},
    {"move out of per-file directory", "/v/s",
     [](const velmtest::Sandbox &sb) {
         // Here the link is on the source side: if followed, "private key" would turn up below
         // /v/d or vanish from /secret.
         return VELMEACopy(sb.Path("/v/s/f").c_str(), sb.Path("/v/d/f").c_str(), 1, 1, FS_TYPE_EXT3, FS_TYPE_EXT3, 0, 0);
     }},
    {"copy companion file", "/v/s",
     [](const velmtest::Sandbox &sb) {
         return EACopyCompanionFile(sb.Path("/v/s/f").c_str(), sb.Path("/v/d/g").c_str(), VELM_EA_RESOURCE, 1);
     }},
    {"prepare per-file directory", "/v/d",
     [](const velmtest::Sandbox &sb) {
         char dir[4096];
         return EACopyPrepareEADir(VELM_EA_TYPE_FILEDIR, sb.Path("/v/d/f").c_str(), dir, sizeof(dir));
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Road.
// Failures then show the name and not raw bytes.
void PrintTo(const Road &road, std::ostream *os)
{
    *os << road.name;
}

class EaPlantedRoad : public EaPlanted, public ::testing::WithParamInterface<Road> {};

}  // namespace

TEST_P(EaPlantedRoad, ALinkedEaDirIsRefusedAndNothingOutsideIsTouched)
{
    PlantEaDir(GetParam().planted);
    LogCapture log;
    EXPECT_LT(GetParam().run(sb), 0) << log.All();
    // Ties the refusal to the link: a call that failed for another reason could also return a
    // negative value.
    EXPECT_TRUE(log.Contains("is not a folder")) << log.All();
    EXPECT_EQ(Tree("/secret"), before);
    for (const char *folder : {"/v/s", "/v/d"})
        for (const auto &[path, what] : Tree(folder))
            EXPECT_EQ(what.find("private key"), std::string::npos) << path;
}

INSTANTIATE_TEST_SUITE_P(Roads, EaPlantedRoad, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road> &i) {
                             // GoogleTest wants unique names of letters, digits and underscores:
                             // "copy into per-file directory" becomes
                             // "copy_into_per_file_directory".
                             std::string n = i.param.name;
                             for (char &c : n)
                                 if (c == ' ' || c == '-')
                                     c = '_';
                             return n;
                         });

// Below a real "@eaDir", a per-file directory or a companion planted as a link is not
// followed either: the copy refuses it and the source outside stays whole.
TEST_F(EaPlanted, LinksBelowARealEaDirAreNotFollowed)
{
    // A real folder here puts the links one level down, at the per-file directory and at the
    // resource companion.
    sb.Mkdir("/v/s/@eaDir");
    ASSERT_EQ(symlink(P("/secret/f").c_str(), P("/v/s/@eaDir/f").c_str()), 0);
    ASSERT_EQ(symlink(P("/secret/f@VelmResource").c_str(), P("/v/s/@eaDir/f@VelmResource").c_str()), 0);
    EXPECT_EQ(VELMEAUpgrade(P("/v/s/f").c_str(), VELM_EA_STREAM), -1);
    EXPECT_EQ(EACopyCompanionFile(P("/v/s/f").c_str(), P("/v/d/g").c_str(), VELM_EA_RESOURCE, 1), -1);
    EXPECT_EQ(VELMEACopy(P("/v/s/f").c_str(), P("/v/d/f").c_str(), 1, 1, FS_TYPE_EXT3, FS_TYPE_EXT3, 0, 0), -1);
    EXPECT_EQ(Tree("/secret"), before);
    // "root" occurs in the text of both companions under /secret and not in the "data" of f and g,
    // so a hit means copied content.
    for (const auto &[path, what] : Tree("/v/d"))
        EXPECT_EQ(what.find("root"), std::string::npos) << path;
}
